#pragma once

#include <QStyledItemDelegate>

// Draws a format row: selection circle, the table's symbol, quality, frame rate, codec, audio
// and size, in columns shared by every row of the table; alternate rows lightly shaded and a
// faint divider under every row but the last.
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

    // Widens the quality and audio columns to the widest text of the model's rows, so that
    // "120kbps" or a longer language's "no audio" is never cut; they are never narrower than
    // their usual 64 and 90. Call again when the rows, their texts or the font change.
    void fitColumns(const QAbstractItemModel &model, const QFont &font);
    int qualityWidth() const { return m_qualityWidth; }
    int audioWidth() const { return m_audioWidth; }

    // The selection circle: a ring, filled at its centre when selected.
    static void paintRadio(QPainter *painter, const QRectF &rect, bool selected, const QPalette &palette);

private:
    QString m_iconName;
    int m_qualityWidth = minimumQualityWidth;
    int m_audioWidth = minimumAudioWidth;

    static constexpr int minimumQualityWidth = 64;
    static constexpr int minimumAudioWidth = 90;
};
