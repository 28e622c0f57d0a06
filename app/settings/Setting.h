#pragma once

#include <QLatin1StringView>
#include <QString>

// One stored preference: its key in the store, its type, what it reads as while nothing usable
// is stored, and the rule, if any, that a stored value passes through before it is used.
// Every preference the application keeps is one row of `Settings` below; AppSettings reads
// and writes them, and SettingsChanges reports each write by the row's key.
template<typename Value>
struct Setting
{
    QLatin1StringView key;
    Value fallback;
    // Applied to what was read, the fallback included; none: the value is used as read.
    Value (*rule)(const Value &read) = nullptr;
};

namespace Settings {

using namespace Qt::StringLiterals;

// yt-dlp reads Safari's cookies on macOS only; anywhere else "safari" would make every
// download fail, so there a stored "safari" counts as "none".
#ifdef Q_OS_MACOS
inline constexpr bool safariCookiesReadable = true;
#else
inline constexpr bool safariCookiesReadable = false;
#endif

namespace Rules {
// A value below 1 would stall every download.
inline int belowOneIsThree(const int &count) { return count < 1 ? 3 : count; }
// Any value below 1 means no limit; the Settings screen offers 0 for it.
inline int belowOneIsUnlimited(const int &megabytes) { return megabytes < 1 ? 0 : megabytes; }
inline QString readableBrowser(const QString &browser)
{
    return !safariCookiesReadable && browser == u"safari"_s ? u"none"_s : browser;
}
} // namespace Rules

// Empty while none was chosen; AppSettings::ensureOutputDir stores the Downloads folder then.
inline const Setting<QString> outputDir {"wex-downloader:outputDir"_L1, {}};
// An empty text stored is kept: it is the user's.
inline const Setting<QString> outputFormat {"wex-downloader:outputFormat"_L1, u"mp4"_s};
inline const Setting<bool> embedMetadata {"wex-downloader:embedMetadata"_L1, false};
inline const Setting<bool> useAria2c {"wex-downloader:useAria2c"_L1, false};
inline const Setting<int> maxConcurrentDownloads {"wex-downloader:maxConcurrentDownloads"_L1, 3, &Rules::belowOneIsThree};
// "light", "dark" or "system".
inline const Setting<QString> theme {"wex-downloader:theme"_L1, u"system"_s};
// A language's raw value; empty follows the system.
inline const Setting<QString> locale {"wex-downloader:locale"_L1, {}};
// "none" or the browser yt-dlp takes cookies from.
inline const Setting<QString> cookiesBrowser {"wex-downloader:cookiesBrowser"_L1, u"none"_s, &Rules::readableBrowser};
// Empty for none.
inline const Setting<QString> cookiesFile {"wex-downloader:cookiesFile"_L1, {}};
// Megabytes a second; 0 is unlimited.
inline const Setting<int> rateLimitMBs {"wex-downloader:rateLimitMBs"_L1, 0, &Rules::belowOneIsUnlimited};
// As typed; AppSettings::subtitleLanguages trims it for yt-dlp.
inline const Setting<QString> subtitleLanguages {"wex-downloader:subtitleLanguages"_L1, u"en,vi"_s};
inline const Setting<bool> clipboardSuggestions {"wex-downloader:clipboardSuggestions"_L1, true};
inline const Setting<bool> notificationsEnabled {"wex-downloader:notificationsEnabled"_L1, true};

} // namespace Settings
