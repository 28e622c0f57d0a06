#pragma once

#include "domain/StartDownloadRequest.h"

#include <QString>

#include <optional>

// The settings a start request carries, read at one moment: once per single download, once
// for a whole batch run.
struct DownloadSettings
{
    QString outputDir;
    QString outputFormat;
    bool embedMetadata = false;
    std::optional<QString> cookiesBrowser;
    std::optional<QString> cookiesFile;
    bool useAria2c = false;
    std::optional<QString> rateLimit;
    QString subtitleLanguages;

    // Stores the Downloads folder as the output folder when none has been chosen yet.
    static DownloadSettings read();

    StartDownloadRequest request(const QString &url, const QString &title,
                                 const QString &formatSelector, bool audioOnly,
                                 bool splitChapters) const;
};
