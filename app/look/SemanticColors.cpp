/*
 * Derives text, signal, edge and fill colours from a QPalette and puts text colours on widgets.
 * The quieter, edge and signal roles start from a blend of two palette colours or from a fixed
 * tone for a dark or light window, then go through readable(), which steps them toward the text
 * colour until they contrast enough with four backgrounds. The fills and the text on a chosen
 * segment are not adjusted that way. For widgets, a keeper object runs a role function again
 * whenever the widget's palette or parent changes.
 */
#include "SemanticColors.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Linear blend per channel: an amount of 0 gives `from`, 1 gives `to`. Alpha is not carried over,
// so the result is opaque.
QColor mix(const QColor &from, const QColor &to, qreal amount)
{
    const auto blend = [amount](qreal a, qreal b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(static_cast<float>(blend(from.redF(), to.redF())),
                            static_cast<float>(blend(from.greenF(), to.greenF())),
                            static_cast<float>(blend(from.blueF(), to.blueF())));
}

// Relative luminance, 0 for black and 1 for white. The sRGB channels are made linear first,
// because the weights hold only for linear light.
qreal luminance(const QColor &colour)
{
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Judged by HSL lightness of the window colour alone; exactly 0.5 counts as light.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// The signal colours as designed; readable() darkens or lightens them where a palette needs it.
QColor designedWarning(const QPalette &palette)
{
    return isDark(palette) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xa8, 0x56, 0x00);
}

} // namespace

// The order of the arguments does not matter. Black on white gives (1 + 0.05) / (0 + 0.05) = 21,
// two equal colours give 1.
qreal SemanticColors::contrastRatio(const QColor &a, const QColor &b)
{
    const qreal first = luminance(a);
    const qreal second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor SemanticColors::readable(const QColor &colour, const QPalette &palette, qreal ratio)
{
    // The unfocused row tint needs no entry of its own: it lies between Base and the focused tint
    // listed here.
    const QColor backgrounds[] = {palette.color(QPalette::Window), palette.color(QPalette::Base),
                                  palette.color(QPalette::Button), selectedRow(palette, true)};
    const QColor text = palette.color(QPalette::WindowText);
    const auto reads = [&](const QColor &candidate) {
        return std::all_of(std::begin(backgrounds), std::end(backgrounds),
                           [&](const QColor &background) { return contrastRatio(candidate, background) >= ratio; });
    };
    // Small steps keep the hue as far as the contrast allows; the text colour itself always
    // reads, or the palette has no readable text at all.
    QColor candidate = colour.toRgb();
    // Each step blends from the original colour, not from the last candidate, so step 5 is exactly
    // 25% of the way. Step 20 is the text colour itself, which ends the search whether or not it
    // reads.
    for (int step = 1; step <= 20 && !reads(candidate); ++step)
        candidate = mix(colour, text, step / 20.0);
    return candidate;
}

// Not passed through readable(), since this is the very colour readable() moves toward.
QColor SemanticColors::primary(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor SemanticColors::secondary(const QPalette &palette)
{
    return readable(mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.45), palette);
}

QColor SemanticColors::boundary(const QPalette &palette)
{
    // With black text, and measured on white alone, the 62% blend reaches about 2.7:1; two steps
    // of readable() bring it to about 3.3:1, past the 3:1 limit.
    return readable(mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.62), palette,
                    controlContrast);
}

QColor SemanticColors::warning(const QPalette &palette)
{
    return readable(designedWarning(palette), palette);
}

QColor SemanticColors::failure(const QPalette &palette)
{
    return readable(isDark(palette) ? QColor(0xff, 0x7a, 0x70) : QColor(0xc4, 0x1e, 0x1e), palette);
}

QColor SemanticColors::success(const QPalette &palette)
{
    return readable(isDark(palette) ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1b, 0x7a, 0x30), palette);
}

QColor SemanticColors::chosenFill(const QPalette &palette)
{
    const QColor highlight = palette.color(QPalette::Highlight);
    return isDark(palette) ? mix(highlight, Qt::white, 0.45) : highlight;
}

QColor SemanticColors::chosenText(const QPalette &palette)
{
    const QColor fill = chosenFill(palette);
    const QColor light = palette.color(QPalette::HighlightedText);
    const QColor dark = isDark(palette) ? palette.color(QPalette::Base) : palette.color(QPalette::WindowText);
    // The fill is not adjusted for contrast, so the text adapts instead: whichever candidate
    // contrasts more wins, and a tie goes to HighlightedText.
    return contrastRatio(light, fill) >= contrastRatio(dark, fill) ? light : dark;
}

QColor SemanticColors::selectedRow(const QPalette &palette, bool focused)
{
    // Opaque, so that text contrast can be measured on it and captions keep their colour.
    return mix(palette.color(QPalette::Base), palette.color(QPalette::Highlight), focused ? 0.16 : 0.10);
}

void SemanticColors::setTextColour(QWidget *widget, const QColor &colour)
{
    // A fresh palette owns no role yet, so only the text colour is the widget's own.
    QPalette palette;
    // The Disabled group is left out, so a disabled widget keeps the theme's greyed text.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(palette);
}

namespace {

// Sets its widget's text colour from the palette around it, now and after every change of
// that palette. Setting the same colour again changes nothing, so this settles at once.
class TextColourKeeper final : public QObject
{
public:
    // Owned by the widget it watches, so it is destroyed along with it.
    TextColourKeeper(QWidget *widget, SemanticColors::Role role)
        : QObject(widget), m_widget(widget), m_role(role)
    {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        // Never consumes the event; the widget must still react to its own palette or parent
        // change.
        return false;
    }

private:
    void apply()
    {
        // The role is computed from the parent's palette, not the widget's own: that one already
        // holds the derived text colour, and blending from it again would make the colour drift at
        // each change.
        const QWidget *parent = m_widget->parentWidget();
        const QPalette around = parent ? parent->palette() : QApplication::palette(m_widget);
        const QColor colour = m_role(around);
        // setTextColour() itself causes a PaletteChange, which comes back through eventFilter().
        // This comparison ends that loop.
        if (m_widget->palette().color(QPalette::Active, QPalette::WindowText) != colour
            || m_widget->palette().color(QPalette::Active, QPalette::Text) != colour)
            SemanticColors::setTextColour(m_widget, colour);
    }

    QWidget *m_widget;
    SemanticColors::Role m_role;
};

} // namespace

void SemanticColors::keepTextColour(QWidget *widget, Role role)
{
    new TextColourKeeper(widget, role);
}
