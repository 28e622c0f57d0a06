/*
 * Paints a library row from the model's roles: background and buttons first, then the status badge
 * at the right of the remaining space, then up to three lines of text in what is left. Each step
 * narrows the area for the next, so the order matters. The texts are elided to the final width,
 * and the row height is the same with or without an error line.
 */
#include "LibraryRowDelegate.h"

#include "look/SemanticColors.h"
#include "look/SemanticFonts.h"

#include <QPainter>

namespace {

constexpr int kPadding = 6;     // above and below the row
constexpr int kLineSpacing = 2; // between the title and its captions
constexpr int kItemSpacing = 10;

} // namespace

LibraryRowDelegate::LibraryRowDelegate(QObject *parent)
    : RowActionsDelegate(parent)
{
}

QColor LibraryRowDelegate::toneColor(Tone tone, const QPalette &palette)
{
    switch (tone) {
    case Tone::success:
        return SemanticColors::success(palette);
    case Tone::failure:
        return SemanticColors::failure(palette);
    case Tone::secondary:
        break;
    }
    // Also reached by a number that matches no Tone, as the badge's tone is cast from a plain int.
    return SemanticColors::secondary(palette);
}

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Room for the longest row (title, date, error line), so that all rows are alike.
    const int caption = QFontMetrics(SemanticFonts::caption(option.font)).height();
    // With a title 20 px high and captions of 16 px this gives 6 + 20 + 2 × (2 + 16) + 6 = 68.
    return {200, kPadding + option.fontMetrics.height() + 2 * (kLineSpacing + caption) + kPadding};
}

void LibraryRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    paintBackground(painter, option);
    paintButtons(painter, option, index);
    QRect content = contentRect(option.rect, int(actionsOf(index).size()));
    // The badge reports the width it used including its gap, or 0 when there is none, and the text
    // then keeps the full width.
    content.setRight(content.right() - paintBadge(painter, option, index, content));

    const QFont caption = SemanticFonts::caption(option.font);
    const QFontMetrics captionMetrics(caption);
    const QString errorLine = index.data(ErrorLineRole).toString();
    // Only the lines present are counted, so that a row without an error is centred as a block: 38
    // px instead of 56 for heights of 20 and 16.
    const int lines = option.fontMetrics.height() + kLineSpacing + captionMetrics.height()
                      + (errorLine.isEmpty() ? 0 : kLineSpacing + captionMetrics.height());
    QRect line(content.left(), option.rect.center().y() - lines / 2, content.width(), option.fontMetrics.height());

    painter->setFont(option.font);
    painter->setPen(SemanticColors::primary(option.palette));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, line.width()));
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1 before the
    // spacing.
    line = QRect(line.left(), line.bottom() + 1 + kLineSpacing, line.width(), captionMetrics.height());
    painter->setFont(caption);
    painter->setPen(SemanticColors::secondary(option.palette));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(CaptionRole).toString(), Qt::ElideRight, line.width()));
    if (!errorLine.isEmpty()) {
        line.translate(0, line.height() + kLineSpacing);
        painter->setPen(toneColor(Tone::failure, option.palette));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(errorLine, Qt::ElideRight, line.width()));
    }
    painter->restore();
}

// Draws the status capsule against the right edge of `content` and returns the width to take off
// it. Leaves the painter's font, pen, brush and antialiasing changed; paint() restores them at its
// end.
int LibraryRowDelegate::paintBadge(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                   const QRect &content) const
{
    const QString text = index.data(BadgeTextRole).toString();
    if (text.isEmpty())
        return 0;
    QFont font = SemanticFonts::caption(option.font);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // 8 px either side of the text and 3 px above and below it.
    const QSize size(metrics.horizontalAdvance(text) + 16, metrics.height() + 6);
    const QRect badge(content.right() + 1 - size.width(), option.rect.center().y() - size.height() / 2, size.width(),
                      size.height());
    QColor color = toneColor(Tone(index.data(BadgeToneRole).toInt()), option.palette);
    QColor fill = color;
    fill.setAlphaF(0.15f);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(badge, size.height() / 2.0, size.height() / 2.0);
    // The capsule takes a little of the text's contrast: the text goes toward the palette's
    // text colour until it reads on the capsule as laid over the selected row.
    const QColor row = option.state.testFlag(QStyle::State_Selected) ? SemanticColors::selectedRow(option.palette, true)
                                                                     : option.palette.color(QPalette::Base);
    // The opaque colour that the translucent fill gives over the row, needed to measure contrast.
    // Its 0.15 must match the fill's alpha: a channel of 0 over a row at 1 gives 0.85.
    const QColor capsule = QColor::fromRgbF(row.redF() + (color.redF() - row.redF()) * 0.15f,
                                            row.greenF() + (color.greenF() - row.greenF()) * 0.15f,
                                            row.blueF() + (color.blueF() - row.blueF()) * 0.15f);
    const QColor ink = SemanticColors::primary(option.palette);
    const QColor designed = color;
    // Each step mixes from the designed colour, not from the previous result, so step 3 is exactly
    // 30 % of the way: a channel going from 0.8 to 0 stands at 0.56. The loop stops at the first
    // mix with enough contrast, and at the latest at step 10, which is the palette's text colour
    // itself. A colour that already reads is left as it is.
    for (int step = 1; step <= 10 && SemanticColors::contrastRatio(color, capsule) < SemanticColors::textContrast; ++step)
        color = QColor::fromRgbF(designed.redF() + (ink.redF() - designed.redF()) * step / 10.0f,
                                 designed.greenF() + (ink.greenF() - designed.greenF()) * step / 10.0f,
                                 designed.blueF() + (ink.blueF() - designed.blueF()) * step / 10.0f);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(badge, Qt::AlignCenter, text);
    return size.width() + kItemSpacing;
}
