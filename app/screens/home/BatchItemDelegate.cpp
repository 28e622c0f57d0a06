/*
 * Paints one row of the batch list from its index alone: StatusRole picks the mark at the left,
 * the display role gives the text. Nothing is remembered between calls and no timer is started
 * here, so a working row's spinner turns only as long as the owner of the view keeps repainting
 * it.
 */
#include "BatchItemDelegate.h"

#include "BatchItem.h"
#include "BatchItemsModel.h"
#include "HomeStyle.h"
#include "screens/shared/SpinnerIndicator.h"

#include "look/IconSet.h"
#include "look/SemanticColors.h"

#include <QPainter>

using namespace Qt::StringLiterals;

BatchItemDelegate::BatchItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize BatchItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only the height counts, since the list view stretches its rows to the viewport.
    // BatchSection::listHeightFor() relies on the same rowHeight.
    return {0, rowHeight};
}

void BatchItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(8, 0, -8, 0);
    const QColor foreground = SemanticColors::primary(option.palette);
    const QRectF mark(row.left(), row.center().y() - 8, 16, 16);
    // Icons are requested at the device's pixel ratio so that a mark of 16 units stays sharp on a
    // dense screen.
    const qreal ratio = painter->device()->devicePixelRatioF();
    switch (BatchItem::Status(index.data(BatchItemsModel::StatusRole).toInt())) {
    case BatchItem::Status::pending:
        painter->setPen(QPen(foreground, 1));
        // A circle of 10 by 10 centred in the 16 by 16 mark; the half-unit inset keeps the pen's
        // full width inside those bounds.
        painter->drawEllipse(QRectF(mark.center() - QPointF(5, 5), QSizeF(10, 10)).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case BatchItem::Status::working:
        SpinnerIndicator::paintFrame(*painter, mark.adjusted(1, 1, -1, -1), SemanticColors::secondary(option.palette));
        break;
    case BatchItem::Status::done:
        painter->drawPixmap(mark.topLeft(), IconSet::pixmap(u"checkmark.circle.fill"_s, HomeStyle::green(), 16, ratio));
        break;
    case BatchItem::Status::error:
        painter->drawPixmap(mark.topLeft(), IconSet::pixmap(u"xmark.circle.fill"_s, HomeStyle::red(), 16, ratio));
        break;
    }
    // The text begins 24 from the row's left edge: 16 for the mark and 8 as a gap.
    const QRect text = row.adjusted(24, 0, 0, 0);
    painter->setPen(foreground);
    painter->setFont(option.font);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(HomeStyle::withAlpha(HomeStyle::accent(option.palette), 0.7), 1));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
    painter->restore();
}
