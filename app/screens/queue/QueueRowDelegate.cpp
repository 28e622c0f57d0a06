/*
 * Paints queue rows from the model's roles with fixed vertical geometry: a header band as tall as
 * a button, then an area holding either the waiting text or a bar with captions. The constants
 * below feed sizeHint, buttonBand and paint alike, so a change to the layout has to keep the three
 * in step. paint hands the lower area to paintProgress, which relies on the caption font already
 * being set on the painter.
 */
#include "QueueRowDelegate.h"

#include "QueueListModel.h"

#include "i18n/Localization.h"
#include "look/SemanticColors.h"
#include "look/SemanticFonts.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPadding = 6;   // above and below the row's lines
constexpr int kSpacing = 6;   // between the lines
constexpr int kHeaderHeight = RowActionsDelegate::buttonSize;
constexpr int kBarHeight = 6;

} // namespace

QueueRowDelegate::QueueRowDelegate(QObject *parent)
    : RowActionsDelegate(parent)
{
}

// Has the same top and height as the header rectangle in paint, which keeps the title level with
// this band.
QRect QueueRowDelegate::buttonBand(const QRect &rowRect) const
{
    return QRect(rowRect.left(), rowRect.top() + kPadding, rowRect.width(), kHeaderHeight);
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int caption = QFontMetrics(SemanticFonts::caption(option.font)).height();
    // The constants add up to 30, so a caption line of 14 gives buttonSize + 44. The index is
    // ignored: waiting and running rows are equally tall.
    return {200, kPadding + kHeaderHeight + kSpacing + kBarHeight + kSpacing + caption + kPadding};
}

void QueueRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Pen, brush, font and antialiasing are all changed below and must not leak into the next row.
    painter->save();
    paintBackground(painter, option);
    const int buttons = int(actionsOf(index).size());
    // Fewer buttons leave more width for the title, which is elided to what remains.
    const QRect content = contentRect(option.rect, buttons);
    const QRect header(content.left(), option.rect.top() + kPadding, content.width(), kHeaderHeight);
    painter->setFont(option.font);
    painter->setPen(SemanticColors::primary(option.palette));
    painter->drawText(header, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, header.width()));
    paintButtons(painter, option, index);

    // QRect::bottom() is the last pixel inside, hence the + 1. With the height from sizeHint, this
    // area is the caption height + 12: bar, gap and caption line. The right margin serves as the
    // left inset too.
    const QRect below(option.rect.left() + RowActionsDelegate::rightMargin, header.bottom() + 1 + kSpacing,
                      option.rect.width() - 2 * RowActionsDelegate::rightMargin,
                      option.rect.bottom() - header.bottom() - kSpacing - kPadding);
    painter->setFont(SemanticFonts::caption(option.font));
    painter->setPen(SemanticColors::secondary(option.palette));
    if (index.data(QueueListModel::WaitingRole).toBool())
        painter->drawText(below, Qt::AlignTop | Qt::AlignLeft, t(u"queue.waiting"));
    else
        paintProgress(painter, option, index, below);
    painter->restore();
}

void QueueRowDelegate::paintProgress(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                     const QRect &area) const
{
    const QRectF track(area.left(), area.top(), area.width(), kBarHeight);
    const qreal radius = kBarHeight / 2.0;
    QColor trackColor = SemanticColors::secondary(option.palette);
    trackColor.setAlphaF(0.25f);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(trackColor);
    painter->drawRoundedRect(track, radius, radius);
    painter->setBrush(option.palette.color(QPalette::Highlight));
    const QVariant value = index.data(QueueListModel::BarValueRole);
    if (value.isValid()) {
        QRectF filled = track;
        // A track 200 wide at 42.5 percent is filled for 85.
        filled.setWidth(track.width() * value.toDouble() / 100.0);
        if (filled.width() > 0)
            painter->drawRoundedRect(filled, radius, radius);
    } else {
        // No number to show: a short segment in the middle says "working" without a value.
        const QRectF segment(track.center().x() - track.width() / 8, track.top(), track.width() / 4, kBarHeight);
        painter->drawRoundedRect(segment, radius, radius);
    }

    // QRectF::bottom() is top plus height, unlike QRect's, so the + 1 is needed in the height here
    // and not in the top.
    const QRect captions(area.left(), int(track.bottom()) + kSpacing, area.width(),
                         area.bottom() - int(track.bottom()) - kSpacing + 1);
    const QFontMetrics metrics(painter->font());
    const auto text = [&](int role) { return index.data(role).toString(); };
    // The bar was drawn with no pen, and text drawn that way would be invisible.
    painter->setPen(SemanticColors::secondary(option.palette));
    painter->drawText(captions, Qt::AlignVCenter | Qt::AlignLeft, text(QueueListModel::PercentTextRole));
    painter->drawText(captions, Qt::AlignVCenter | Qt::AlignHCenter, text(QueueListModel::SpeedTextRole));
    // The remaining time may take a third of the width, 100 of 300, and loses its beginning first
    // when it is longer.
    painter->drawText(captions, Qt::AlignVCenter | Qt::AlignRight,
                      metrics.elidedText(text(QueueListModel::EtaTextRole), Qt::ElideLeft, captions.width() / 3));
}
