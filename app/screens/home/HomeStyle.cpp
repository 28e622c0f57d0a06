/*
 * Derives fonts from a base font and colours from a palette or fixed values, keeping no state. The
 * size steps add up, so callers should pass the widget's plain font and not one already styled
 * here.
 */
#include "HomeStyle.h"

#include "look/SemanticColors.h"

namespace {

// A font has its size in points or in pixels, and the unit not in use reads -1. The pixel step
// loses its fraction: with -1.5, 13 pixels become 12; with -0.5 they stay 13.
QFont resized(const QFont &base, qreal delta)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(6.0, font.pointSizeF() + delta));
    else
        font.setPixelSize(std::max(8, font.pixelSize() + int(delta)));
    return font;
}

} // namespace

QFont HomeStyle::callout(const QFont &base)
{
    return resized(base, -0.5);
}

QFont HomeStyle::caption(const QFont &base)
{
    return resized(base, -1.5);
}

QFont HomeStyle::headline(const QFont &base)
{
    QFont font = resized(base, 0.5);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont HomeStyle::subheadline(const QFont &base)
{
    return resized(base, -0.5);
}

QFont HomeStyle::quality(const QFont &base)
{
    QFont font = base;
    // Fixed in pixels, so base gives the family but not the size.
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor HomeStyle::red()
{
    return QColor(0xE5, 0x39, 0x35);
}

QColor HomeStyle::orange()
{
    return QColor(0xF5, 0x8A, 0x07);
}

QColor HomeStyle::green()
{
    return QColor(0x2E, 0xB8, 0x4F);
}

QColor HomeStyle::accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor HomeStyle::separator(const QPalette &palette)
{
    return withAlpha(SemanticColors::primary(palette), 0.18);
}

QColor HomeStyle::withAlpha(QColor color, qreal opacity)
{
    // Replaces the alpha the colour had; the two are not multiplied.
    color.setAlphaF(float(opacity));
    return color;
}
