/*
 * Shrinks a font to 85% of its point size: 10 pt becomes 8.5 pt.
 */
#include "SemanticFonts.h"

QFont SemanticFonts::caption(QFont base)
{
    base.setPointSizeF(base.pointSizeF() * 0.85);
    return base;
}
