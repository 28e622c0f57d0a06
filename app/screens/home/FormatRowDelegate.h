#pragma once

#include <QStyledItemDelegate>

// Draws a format row: selection circle, the table's symbol, quality, frame rate, codec, audio
// and size, in fixed columns; alternate rows lightly shaded and a faint divider under every
// row but the last.
class FormatRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormatRowDelegate)

public:
    static constexpr int rowHeight = 44;

    FormatRowDelegate(QString iconName, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The selection circle: a ring, filled at its centre when selected.
    static void paintRadio(QPainter *painter, const QRectF &rect, bool selected, const QPalette &palette);

private:
    QString m_iconName;
};
