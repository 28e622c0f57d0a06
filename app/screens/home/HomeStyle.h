#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The text styles and signal colours of the Home screen, derived from the widget's font and
// palette so that they follow the theme and the user's font size.
class HomeStyle final
{
public:
    HomeStyle() = delete;

    static QFont callout(const QFont &base);     // error line
    static QFont caption(const QFont &base);     // durations, hints, warnings
    static QFont headline(const QFont &base);    // the media title
    static QFont subheadline(const QFont &base); // table columns
    static QFont quality(const QFont &base);     // a format's quality: 15, semibold

    static QColor red();
    static QColor orange();
    static QColor green();
    static QColor accent(const QPalette &palette);
    static QColor separator(const QPalette &palette);
    static QColor withAlpha(QColor color, qreal opacity);
};
