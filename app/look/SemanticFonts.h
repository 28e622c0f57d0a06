#pragma once

#include <QFont>

// The named text sizes of the screens, derived from a widget's own font so that they follow
// the user's font settings.
class SemanticFonts final
{
public:
    SemanticFonts() = delete;

    // Captions under a title, hints and status lines: a step smaller than the text they go with.
    static QFont caption(QFont base);
};
