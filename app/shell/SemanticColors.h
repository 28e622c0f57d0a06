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
    // Warnings: a problem the user can fix (an unusable folder, a missing file or tool).
    // Slightly lighter on dark backgrounds, so that it keeps its contrast.
    static QColor warning(const QPalette &palette);
};
