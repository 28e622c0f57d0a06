#pragma once

#include "AppLocale.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates and numbers for people are written in the interface language the user chose, not the
// system's: a Vietnamese screen on an English desktop reads "13 thg 12, 2026", never "13 Dec".
namespace LocaleFormatting {

// The Qt locale that writes dates and numbers the way the interface language does.
QLocale qLocale(AppLocale locale);

// A moment as an abbreviated date with a short time in the given language, in local time:
// the language's long date without the weekday and with the month abbreviated ("Dec 13, 2026
// 3:04 PM", "13 thg 12, 2026 15:04").
QString abbreviatedDateTime(const QDateTime &moment, AppLocale locale);
// The same in the current interface language.
QString abbreviatedDateTime(const QDateTime &moment);

} // namespace LocaleFormatting
