#pragma once

#include "screens/shared/RowActionsDelegate.h"

// Draws a Queue row: the title with its pause or continue and cancel buttons, then either the
// waiting line or the progress bar above the percent, speed and remaining time. Every row has
// the same height, so that the list lays out only what is in sight.
class QueueRowDelegate final : public RowActionsDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueueRowDelegate)

public:
    explicit QueueRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    QRect buttonBand(const QRect &rowRect) const override;

private:
    void paintProgress(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                       const QRect &area) const;
};
