/*
 * Computes where a row's buttons lie and uses that one computation for painting, hit-testing and
 * tooltips, so what is seen and what reacts cannot drift apart. Nothing is stored per row: the
 * actions are read from the model at each call and the rectangles derived from the row's
 * rectangle. The keyboard's focus is read from the RowActionListView being painted, and its ring
 * is drawn either by paintBackground() around the row or by paintButtons() around one button.
 */
#include "RowActionsDelegate.h"

#include "RowActionListView.h"

#include "look/IconSet.h"
#include "look/SemanticColors.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

RowActionsDelegate::RowActionsDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QList<RowAction> RowActionsDelegate::actionsOf(const QModelIndex &index)
{
    return index.data(RowAction::role).value<QList<RowAction>>();
}

QList<QRect> RowActionsDelegate::buttonRects(const QRect &rowRect, int count) const
{
    const QRect band = buttonBand(rowRect);
    // QRect::center() rounds down, hence the 1. In a band from 0 to 39 the centre is 19 and the
    // top 7, which leaves 7 pixels above and below the button.
    const int top = band.center().y() - buttonSize / 2 + 1;
    // right() is the last pixel inside, hence the 1. A row 400 wide from 0 with two buttons gives
    // 400 - 12 - 52 - 2 = 334; the buttons start at 334 and 362, and 12 pixels stay free at the
    // end.
    int left = rowRect.right() + 1 - rightMargin - count * buttonSize - std::max(0, count - 1) * buttonSpacing;
    QList<QRect> rects;
    for (int i = 0; i < count; ++i) {
        rects.append(QRect(left, top, buttonSize, buttonSize));
        left += buttonSize + buttonSpacing;
    }
    return rects;
}

QRect RowActionsDelegate::contentRect(const QRect &rowRect, int count) const
{
    // Two buttons reserve 12 + 56 + 4 = 72, so in a row 400 wide the content ends at 327, six
    // pixels before the first button. Without buttons both sides keep the plain margin.
    const int reserved = count > 0 ? rightMargin + count * (buttonSize + buttonSpacing) + 4 : rightMargin;
    return rowRect.adjusted(rightMargin, 0, -reserved, 0);
}

// Has to come before the rest of the row is painted, as the fill would cover it.
void RowActionsDelegate::paintBackground(QPainter *painter, const QStyleOptionViewItem &option) const
{
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    if (option.state.testFlag(QStyle::State_Selected)) {
        // Over the view's own selection fill, which is the saturated highlight: on that, the
        // captions, badges, progress and the red error line could not be read.
        const bool listFocused = option.widget && option.widget->hasFocus();
        painter->fillRect(option.rect, SemanticColors::selectedRow(option.palette, listFocused));
    }
    // The keyboard's place: the row, or one of its buttons (drawn with the buttons).
    if (focused && focusedButton(option) < 0)
        paintFocusRing(painter, option.rect.adjusted(2, 1, -2, -1), option.palette);
}

int RowActionsDelegate::focusedButton(const QStyleOptionViewItem &option)
{
    const auto *view = qobject_cast<const RowActionListView *>(option.widget);
    // The view knows one focused button, that of its current row; the focus state keeps it from
    // showing in the others.
    return view && option.state.testFlag(QStyle::State_HasFocus) ? view->focusedAction() : -1;
}

void RowActionsDelegate::paintFocusRing(QPainter *painter, const QRect &rect, const QPalette &palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // Drawn in by half the pen's width of 2, so the stroke stays inside `rect`.
    painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 5, 5);
    painter->restore();
}

void RowActionsDelegate::paintButtons(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const QList<RowAction> actions = actionsOf(index);
    const QList<QRect> rects = buttonRects(option.rect, int(actions.size()));
    const QColor color = SemanticColors::secondary(option.palette);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int focused = focusedButton(option);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i == focused)
            paintFocusRing(painter, rects.at(i), option.palette);
        const QPixmap symbol = IconSet::pixmap(actions.at(i).icon, color, iconSize, ratio);
        // A button from 334 to 359 has its centre at 346, so the symbol covers 339 to 354 with
        // five pixels free on either side.
        const QRect target(rects.at(i).center() - QPoint(iconSize / 2 - 1, iconSize / 2 - 1), QSize(iconSize, iconSize));
        painter->drawPixmap(target, symbol);
    }
}

// `rowRect` and `point` must share one coordinate system. The gaps between buttons belong to the
// row and give -1.
int RowActionsDelegate::buttonAt(const QRect &rowRect, const QModelIndex &index, const QPoint &point) const
{
    const QList<RowAction> actions = actionsOf(index);
    const QList<QRect> rects = buttonRects(rowRect, int(actions.size()));
    for (qsizetype i = 0; i < rects.size(); ++i)
        if (rects.at(i).contains(point))
            return int(i);
    return -1;
}

bool RowActionsDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip) {
        const int hit = buttonAt(option.rect, index, event->pos());
        if (hit >= 0) {
            // The symbols carry no text, so the tooltip is where the pointer finds a button's
            // label.
            QToolTip::showText(event->globalPos(), actionsOf(index).at(hit).label, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
