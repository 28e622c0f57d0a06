/*
 * Collects the preferences a download needs into one value and copies them into start requests.
 * `read` goes to AppSettings once; `request` then uses only the stored fields, so requests built
 * from the same object share the same settings even if the user changes one in between.
 */
#include "DownloadSettings.h"

#include "AppSettings.h"

DownloadSettings DownloadSettings::read()
{
    // Aggregate initialisation goes by position, so this order must match the field order in the
    // struct; swapping two neighbours of the same type would still compile.
    return {AppSettings::ensureOutputDir(),    AppSettings::outputFormat(),
            AppSettings::embedMetadata(),      AppSettings::cookiesBrowser(),
            AppSettings::cookiesFile(),        AppSettings::useAria2c(),
            AppSettings::rateLimit(),          AppSettings::subtitleLanguages()};
}

StartDownloadRequest DownloadSettings::request(const QString &url, const QString &title,
                                               const QString &formatSelector, bool audioOnly,
                                               bool splitChapters) const
{
    StartDownloadRequest request;
    request.url = url;
    request.title = title;
    request.formatSelector = formatSelector;
    request.outputDir = outputDir;
    request.outputFormat = outputFormat;
    request.embedMetadata = embedMetadata;
    request.audioOnly = audioOnly;
    request.cookiesBrowser = cookiesBrowser;
    request.cookiesFile = cookiesFile;
    request.useAria2c = useAria2c;
    request.rateLimit = rateLimit;
    request.subtitleLanguages = subtitleLanguages;
    request.splitChapters = splitChapters;
    return request;
}
