#pragma once

#include "OutputDirProblem.h"
#include "Setting.h"

#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The user's preferences (the rows of `Settings`) and the rules for reading them. Every
// operation may be called from any thread and never throws; each one reads the store at the
// moment it is called.
//
// The store is an INI file, which keeps every value as text. A key therefore "holds a value of
// another type" when its text does not parse as the key's type:
//  - integer keys accept an optional sign and decimal digits (blanks around them are ignored)
//    within the range of int; anything else ("abc", "2.5", "true", an empty text) reads as the
//    row's fallback;
//  - boolean keys read true for "true" or "1" (any case, blanks ignored) and false for
//    anything else, "maybe" and the empty text included; an absent key reads as the fallback;
//  - text keys read any single value as its text; a list (what the INI reader makes of an
//    unquoted value with commas) reads as its items joined by ","; byte arrays and other
//    structured values read as the fallback.
// The row's rule, then the rules of each operation, apply to what was read.
class AppSettings final
{
public:
    AppSettings() = delete;

    // Replaces the store every operation uses; null goes back to the user's own settings file
    // (QSettings IniFormat, user scope, named after the application identifier), made on the
    // next use.
    static void setStore(std::shared_ptr<QSettings> store);

    // The stored output folder, returned as stored when it is not empty. Otherwise the
    // Downloads folder, which is stored first.
    static QString ensureOutputDir();
    static constexpr bool safariCookiesReadable = Settings::safariCookiesReadable;

    // One row of the table, read by its type's rule and then the row's own.
    template<typename Value>
    static Value value(const Setting<Value> &setting);
    // Written through to the file at once, then reported to SettingsChanges.
    template<typename Value>
    static void setValue(const Setting<Value> &setting, const Value &value);

    // The browser yt-dlp takes cookies from; absent for no text, exactly "none", or a browser
    // yt-dlp cannot read here (safariCookiesReadable).
    static std::optional<QString> cookiesBrowser();
    // The stored cookie file while something exists at that path.
    static std::optional<QString> cookiesFile();
    // yt-dlp's rate-limit argument ("5M"); absent when the stored limit is below 1.
    static std::optional<QString> rateLimit();
    // The stored list with blanks and tabs trimmed from both ends; "en,vi" when that is empty.
    static QString subtitleLanguages();
    // True until the user switches them off.
    static bool clipboardSuggestions();
    static bool notificationsEnabled();

    // Whether downloads can be written into this folder. Creates the folder (with its parents)
    // when it is missing, except on a removable volume that is not mounted. Blocks for as long
    // as the file system takes.
    static std::optional<OutputDirProblem> outputDirProblem(const QString &path);

    // Keys other parts read directly, with their defaults applied.
    static QString outputFormat();        // "mp4" when no text is stored; an empty text is kept
    static bool embedMetadata();          // false
    static bool useAria2c();              // false
    static int maxConcurrentDownloads();  // a value below 1 counts as 3
    static QString theme();               // "system"
    static std::optional<QString> locale();

    // The stored values as the Settings screen's controls show them.
    static QString outputDir();            // empty while none was chosen
    static QString cookiesBrowserChoice(); // "none"; "none" also for an unreadable "safari"
    static QString cookiesFilePath();      // empty for none
    static int rateLimitMBs();             // 0 for unlimited
    static QString subtitleLanguagesText(); // "en,vi", untrimmed

    static void setOutputDir(const QString &path);
    static void setOutputFormat(const QString &format);
    static void setEmbedMetadata(bool on);
    static void setUseAria2c(bool on);
    static void setMaxConcurrentDownloads(int count);
    static void setTheme(const QString &theme);
    static void setLocale(const QString &rawValue);
    static void setCookiesBrowser(const QString &browser);
    static void setCookiesFile(const QString &path);
    static void setRateLimitMBs(int megabytesPerSecond);
    static void setSubtitleLanguages(const QString &languages);
    static void setClipboardSuggestions(bool on);
    static void setNotificationsEnabled(bool on);

    // The platform's Downloads folder, without storing it anywhere.
    static QString downloadsFolder();
    // The mount point of the removable volume a path lies on: "/Volumes/<name>",
    // "/media/<user>/<name>" or "/run/media/<user>/<name>"; absent for any other path.
    static std::optional<QString> removableVolumeMountPoint(const QString &path);
};
