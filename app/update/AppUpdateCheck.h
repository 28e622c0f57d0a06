#pragma once

#include <QString>
#include <QUrl>

// The outcome of one check of the application's release feed.
struct AppUpdateCheck final
{
    enum class Outcome { upToDate, updateAvailable, failed };

    Outcome outcome = Outcome::failed;
    QString currentVersion;
    QString latestVersion;  // the feed's tag, as written; empty when the check failed
    QUrl releasePage;       // the feed's "html_url" when it gives a web address
    QString failureReason;  // the platform's wording, or the decoding error's
    bool userInitiated = false;

    friend bool operator==(const AppUpdateCheck &, const AppUpdateCheck &) = default;
};
