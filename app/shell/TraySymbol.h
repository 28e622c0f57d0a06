#pragma once

#include <QIcon>
#include <QImage>

// The tray item's picture: the download symbol ("arrow.down.circle") on a dark disc with a
// light rim. The panel lies outside the window and its colour is unknown (a light theme may
// sit under a dark panel and the reverse), so it is not tinted from the palette: the dark disc
// stands out on light panels and the light rim and arrow on dark ones. GUI thread only.
class TraySymbol final
{
public:
    TraySymbol() = delete;

    // The symbol filling a square of `size` logical pixels on a transparent ground.
    static QImage image(int size, qreal devicePixelRatio = 1.0);
    // The sizes panels ask for, for normal and high-density screens.
    static QIcon icon();
};
