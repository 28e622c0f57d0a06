/*
 * Derives each colour from the palette it is given and stores nothing, so callers must ask again
 * after a palette change.
 */
#include "SemanticColors.h"

namespace {

QColor mix(const QColor &from, const QColor &to, qreal amount)
{
    // Linear blend: an amount of 0 gives a, 1 gives b, and 0.45 between 0.2 and 1.0 gives 0.56.
    const auto blend = [amount](qreal a, qreal b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(static_cast<float>(blend(from.redF(), to.redF())),
                            static_cast<float>(blend(from.greenF(), to.greenF())),
                            static_cast<float>(blend(from.blueF(), to.blueF())));
}

} // namespace

QColor SemanticColors::primary(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor SemanticColors::secondary(const QPalette &palette)
{
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.45);
}

QColor SemanticColors::warning(const QPalette &palette)
{
    // The window colour's own lightness decides what counts as dark.
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xe0, 0x7b, 0x00);
}
