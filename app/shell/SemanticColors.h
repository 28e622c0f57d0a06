#pragma once

#include <QColor>
#include <QPalette>

// The named colours of the screens, taken from a palette so that they follow the theme.
class SemanticColors final
{
public:
    SemanticColors() = delete;

    // Text and symbols of ordinary weight.
    static QColor primary(const QPalette &palette);
    // Quieter text and symbols: hints, captions, unselected sidebar symbols. Opaque, so that
    // a symbol tinted with it has no see-through edges.
    static QColor secondary(const QPalette &palette);
};
