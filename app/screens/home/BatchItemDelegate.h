#pragma once

#include <QStyledItemDelegate>

// A batch row: its status mark (hollow circle, spinner, green check or red cross), then the
// item's message or link on one line, cut with an ellipsis.
class BatchItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchItemDelegate)

public:
    static constexpr int rowHeight = 28;

    explicit BatchItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
