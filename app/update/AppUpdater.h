#pragma once

#include "AppUpdateCheck.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// The application's self-update component. It reads a release feed (a document with a
// "tag_name", shaped like yt-dlp's newest-release document) at an address fixed when the
// application is built, and reports whether a newer version is published. Without an address
// it is unavailable: it never checks, and the screens hide its command and controls.
//
// Scheduled checks run while the automatic-check flag is on: the first a short while after
// start(), then one a day. The flag is kept in the settings store across launches.
// Everything runs on the GUI thread without waiting: the request is asynchronous.
class AppUpdater final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppUpdater)

public:
    struct Schedule
    {
        std::chrono::milliseconds firstCheckDelay = std::chrono::seconds(30);
        std::chrono::milliseconds interval = std::chrono::hours(24);
    };
    static constexpr auto transferTimeout = std::chrono::seconds(30);
    static inline const QString automaticChecksKey = QStringLiteral("appUpdater:automaticChecks");

    AppUpdater(const QUrl &feedUrl, const QString &currentVersion, std::shared_ptr<QSettings> store,
               QObject *parent = nullptr);
    AppUpdater(const QUrl &feedUrl, const QString &currentVersion, std::shared_ptr<QSettings> store,
               Schedule schedule, QObject *parent = nullptr);

    // Made on first use (on the GUI thread) with the build's feed address, the application's
    // version and the user's settings file; kept until the process ends.
    static AppUpdater &shared();
    // The feed address the application was built with (REELHOLD_UPDATE_FEED_URL); empty for none.
    static QUrl configuredFeedUrl();

    bool isAvailable() const { return m_available; }
    bool isChecking() const { return m_reply != nullptr; }

    // Begins the scheduled checks; once per process, and only when available.
    void start();
    // A check the user asked for; its outcome is reported with userInitiated set. Joins a
    // check that is already running instead of starting another.
    void checkForUpdates();

    // On until the user switches it off.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // Whether `candidate` is a later version than `current`: the leading dotted numbers of each
    // (after an optional "v") are compared, missing parts counting as 0; anything after them,
    // such as "-rc1", is ignored. Absent when either has no leading number.
    static std::optional<bool> isNewer(const QString &candidate, const QString &current);

Q_SIGNALS:
    void checkFinished(const AppUpdateCheck &result);
    void automaticChecksChanged(bool on);

private:
    void scheduledCheck();
    void beginCheck(bool userInitiated);
    void finishCheck(QNetworkReply *reply);
    void scheduleNext();
    AppUpdateCheck evaluate(const QByteArray &body) const;

    QUrl m_feedUrl;
    QString m_currentVersion;
    std::shared_ptr<QSettings> m_store;
    Schedule m_schedule;
    bool m_available = false;
    bool m_started = false;
    bool m_userWaiting = false;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
};
