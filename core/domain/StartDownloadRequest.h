#pragma once

#include <QString>

#include <optional>

// Everything one download needs. Aggregate initialisation follows the field order below.
struct StartDownloadRequest
{
    QString url = {};
    QString title = {};
    QString formatSelector = {};
    QString outputDir = {};
    QString outputFormat = {};
    bool embedMetadata = false;
    bool audioOnly = false;
    std::optional<QString> cookiesBrowser = {};
    bool useAria2c = false;
    std::optional<QString> rateLimit = {};
    QString subtitleLanguages = {};
    std::optional<QString> cookiesFile = {};
    bool splitChapters = false;
    // The earlier record of the same download (a retry): its working folder, with what it had
    // downloaded and finished, is taken over, so the download continues instead of repeating.
    std::optional<qint64> continues = {};

    friend bool operator==(const StartDownloadRequest &, const StartDownloadRequest &) = default;
};
