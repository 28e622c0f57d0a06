#pragma once

#include "domain/WatchEvent.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class AppNavigationState;

// The work that runs without any window, started once per launch: the download-event
// listener, the channel watcher's loop, the announcements of its new videos, the handler of
// notification clicks and one check for a newer yt-dlp. GUI thread only.
class BackgroundServices final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundServices)

public:
    static constexpr std::chrono::seconds watcherPollInterval{300};

    using Notify = std::function<QFuture<void>(const QString &title, const QString &body,
                                               const std::optional<QString> &route)>;
    using WatchEventHandler = std::function<void(const WatchEvent &)>;

    // What the background work drives. shared() wires the application's own services; tests
    // hand in their own.
    struct Collaborators
    {
        std::function<void()> startEventListener;
        std::function<void(std::chrono::seconds interval)> startWatcher;
        // Delivers every watcher event, in order, to the handler on the given context.
        std::function<void(QObject *context, WatchEventHandler handler)> subscribeToWatcher;
        std::function<void(std::function<void(const QString &route)>)> setClickHandler;
        std::function<QFuture<std::optional<QString>>()> updateYtdlp;
        // Looks for the JavaScript runtime yt-dlp is to use (may be empty in tests).
        std::function<void()> findJsRuntime;
        Notify notify;
        std::function<bool()> notificationsEnabled;
        AppNavigationState *navigation = nullptr;

        static Collaborators shared();
    };

    explicit BackgroundServices(Collaborators collaborators, QObject *parent = nullptr);

    // Starts everything once; a second call does nothing. The listener and the click handler
    // are in place when it returns; the watcher, the announcements and the update check begin
    // on the event loop right after the launch sequence has returned.
    void start();

    // A click on a notification with this route: "queue" and "library" select their section.
    void selectRoute(const QString &route);
    // Queues the announcement of a new video; announcements are posted one at a time.
    void announceNewVideo(const WatchEvent &event);
    // Asks the updater once; a new version is announced, every failure is dropped.
    void checkForYtdlpUpdate();

private:
    void postNextAnnouncement();

    Collaborators m_collaborators;
    bool m_started = false;
    QList<WatchEvent> m_announcements;
    bool m_posting = false;
};
