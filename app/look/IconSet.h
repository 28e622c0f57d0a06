#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The application's own symbols, one SVG per system symbol name the screens use
// ("arrow.down.circle", "gearshape", ...), drawn in a single colour so that they follow the
// palette. GUI thread only.
class IconSet final
{
public:
    IconSet() = delete;

    // ":/icons/<name>.svg".
    static QString resourcePath(const QString &name);
    static bool contains(const QString &name);

    // The symbol filling a square of `size` logical pixels, every visible pixel in `color`
    // (the symbol's own shading kept as opacity). A null pixmap for an unknown name.
    static QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    // The symbol at `size`, for normal and high-density screens.
    static QIcon icon(const QString &name, const QColor &color, int size = 16);

    // The application's own icon, from the desktop's icon theme when it is installed there.
    static QIcon applicationIcon();
};
