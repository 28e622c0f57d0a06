/*
 * Paints a sidebar row in layers: the tint, the focus ring, the symbol, then the title. Painting
 * and sizeHint share the same margins, so a change to the layout in one must be made in the other.
 * The symbol comes from the model already tinted, and the tints here are mixed from the palette's
 * text colour.
 */
#include "SidebarItemDelegate.h"

#include "SidebarModel.h"

#include <QIcon>
#include <QPainter>

namespace {

constexpr int kOuterMargin = 8;   // between the list's edges and the highlight
constexpr int kInnerPadding = 10; // between the highlight's edge and the symbol
constexpr int kSpacing = 10;      // between the symbol and the title
constexpr qreal kRadius = 6.0;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

SidebarItemDelegate::SidebarItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void SidebarItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view uses one painter for its rows, so pen, brush, font and render hint must be put back
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QPalette &palette = option.palette;
    const QColor text = palette.color(QPalette::WindowText);
    // One pixel off the top and the bottom leaves a gap of two between the highlights of
    // neighbouring rows.
    const QRectF highlight = QRectF(option.rect).adjusted(kOuterMargin, 1, -kOuterMargin, -1);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    if (selected) {
        painter->setPen(Qt::NoPen);
        // A see-through text colour darkens a light theme and lightens a dark one.
        painter->setBrush(withAlpha(text, focused ? 0.13 : 0.09));
        painter->drawRoundedRect(highlight, kRadius, kRadius);
    } else if (option.state.testFlag(QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(text, 0.05));
        painter->drawRoundedRect(highlight, kRadius, kRadius);
    }
    if (focused) {
        // Where the keyboard is: a tint alone is too faint to find.
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        // A pen 2 wide is centred on its path, so an inset of 1 keeps the ring inside the
        // highlight.
        painter->drawRoundedRect(highlight.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }

    const int iconSize = SidebarModel::iconSize;
    // QRect::center rounds down: in a row from 0 to 31 it is 15, and the added 1 centres the
    // symbol on 16.
    const QRect iconRect(static_cast<int>(highlight.left()) + kInnerPadding,
                         option.rect.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    icon.paint(painter, iconRect);

    // QRect::right() is left + width - 1, so the + 1 starts from the first column past the symbol.
    const QRect textRect(iconRect.right() + 1 + kSpacing, option.rect.top(),
                         static_cast<int>(highlight.right()) - iconRect.right() - kSpacing - kInnerPadding,
                         option.rect.height());
    const QString label = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        textRect.width());
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, label);
    painter->restore();
}

QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString label = index.data(Qt::DisplayRole).toString();
    const int width = 2 * kOuterMargin + 2 * kInnerPadding + SidebarModel::iconSize + kSpacing
                      + option.fontMetrics.horizontalAdvance(label);
    // A large font makes the row taller: a font height of 24 gives 36, while 16 gives only 28 and
    // the row stays at 32.
    return {width, qMax(rowHeight, option.fontMetrics.height() + 12)};
}
