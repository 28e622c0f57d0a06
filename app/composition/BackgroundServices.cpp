/*
 * Starts the windowless services in a fixed order and turns their results into notifications and
 * section changes. start() makes some calls directly and queues the rest on the event loop.
 * Watcher events go into a list that is emptied one notification at a time, with m_posting marking
 * the one under way, while the yt-dlp check runs once beside it and may refresh the JavaScript
 * runtime. Everything outside the class is reached through the Collaborators functions.
 */
#include "BackgroundServices.h"

#include "services/AppNavigationState.h"
#include "services/AppServices.h"
#include "settings/AppSettings.h"
#include "services/DownloadEventCenter.h"
#include "services/JsRuntimeState.h"
#include "i18n/Localization.h"
#include "notifications/NotificationManager.h"

#include <QNetworkAccessManager>
#include <QTimer>

using namespace Qt::StringLiterals;

BackgroundServices::Collaborators BackgroundServices::Collaborators::shared()
{
    Collaborators collaborators;
    collaborators.startEventListener = [] { DownloadEventCenter::shared().start(); };
    collaborators.startWatcher = [](std::chrono::seconds interval) {
        AppServices::channelWatcher().start(interval);
    };
    collaborators.subscribeToWatcher = [](QObject *context, WatchEventHandler handler) {
        // The context ties the connection to the receiver: Qt drops it when that object is
        // destroyed.
        QObject::connect(&AppServices::channelWatcher(), &ChannelWatcher::events, context,
                         std::move(handler));
    };
    collaborators.setClickHandler = [](std::function<void(const QString &)> handler) {
        NotificationManager::shared().setOnRouteSelected(std::move(handler));
    };
    collaborators.updateYtdlp = [] {
        // Made at the first check and kept until the process ends, so it outlasts the asynchronous
        // update that uses it.
        static QNetworkAccessManager *network = new QNetworkAccessManager;
        return AppServices::ytdlpUpdater().updateIfNeeded(network);
    };
    collaborators.findJsRuntime = [] { JsRuntimeState::shared().refresh(); };
    collaborators.notify = [](const QString &title, const QString &body,
                              const std::optional<QString> &route) {
        return NotificationManager::shared().notify(title, body, route);
    };
    collaborators.notificationsEnabled = [] { return AppSettings::notificationsEnabled(); };
    collaborators.navigation = &AppNavigationState::shared();
    return collaborators;
}

BackgroundServices::BackgroundServices(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_collaborators(std::move(collaborators))
{
}

void BackgroundServices::start()
{
    if (m_started)
        return;
    // Set before any collaborator runs, so a call to start() from inside one of them returns at
    // once.
    m_started = true;

    // Making the listener makes the download manager, which reconciles interrupted records.
    m_collaborators.startEventListener();
    // Polls every 300 seconds, that is five minutes. With this object as context, a queued call is
    // dropped if the object goes first.
    QTimer::singleShot(0, this, [this] { m_collaborators.startWatcher(watcherPollInterval); });
    QTimer::singleShot(0, this, [this] {
        m_collaborators.subscribeToWatcher(this, [this](const WatchEvent &event) {
            announceNewVideo(event);
        });
    });
    // The handler captures this object and is given no context, so the object has to outlive it.
    m_collaborators.setClickHandler([this](const QString &route) { selectRoute(route); });
    // Before the first fetch or download can start, where the event loop allows.
    if (m_collaborators.findJsRuntime)
        m_collaborators.findJsRuntime();
    QTimer::singleShot(0, this, [this] { checkForYtdlpUpdate(); });
}

void BackgroundServices::selectRoute(const QString &route)
{
    // Stays empty for an unknown route, and the click then changes no section.
    std::optional<SidebarSection> section;
    if (route == u"queue"_s)
        section = SidebarSection::queue;
    else if (route == u"library"_s)
        section = SidebarSection::library;
    if (section && m_collaborators.navigation)
        m_collaborators.navigation->setSelectedSection(*section); // notifies only on a change
}

void BackgroundServices::announceNewVideo(const WatchEvent &event)
{
    m_announcements.append(event);
    // While a notification is under way the event only waits in the list; the continuation in
    // postNextAnnouncement() picks it up.
    if (!m_posting)
        postNextAnnouncement();
}

void BackgroundServices::postNextAnnouncement()
{
    // Loops only past events that are dropped because notifications are off; the first one posted
    // leaves through the return below. With A, B and C queued and notifications on, this call
    // posts A, and the end of A's future calls again for B.
    while (!m_announcements.isEmpty()) {
        const WatchEvent event = m_announcements.takeFirst();
        // Asked for each event as its turn comes, so switching notifications off also silences
        // those already queued.
        if (!m_collaborators.notificationsEnabled())
            continue;
        // Set before notify() is called, so the continuations that clear it always come later.
        m_posting = true;
        const QString title = t(u"notification.watchedNewVideo.title"_s, {{u"channel", event.channelTitle}});
        // The next announcement waits until this one has been posted (or has failed to be).
        m_collaborators.notify(title, event.videoTitle, u"queue"_s)
            .then(this, [this] {
                // Success, failure and cancellation all have to clear the flag and go on. If one
                // did not, m_posting would stay true and later events would pile up unposted.
                m_posting = false;
                postNextAnnouncement();
            })
            .onFailed(this, [this] {
                m_posting = false;
                postNextAnnouncement();
            })
            .onCanceled(this, [this] {
                m_posting = false;
                postNextAnnouncement();
            });
        return;
    }
}

// Works through the future of updateYtdlp(), whose value is the installed version, or empty when
// there is nothing to announce. The continuations have this object as context and so do not run
// once it is gone.
void BackgroundServices::checkForYtdlpUpdate()
{
    m_collaborators.updateYtdlp()
        .then(this,
              [this](const std::optional<QString> &installed) {
                  // A newer yt-dlp may be the first to take the runtime option.
                  if (installed && m_collaborators.findJsRuntime)
                      m_collaborators.findJsRuntime();
                  // Tested after the runtime lookup, which is needed even when notifications are
                  // off.
                  if (!installed || !m_collaborators.notificationsEnabled())
                      return;
                  // Posted directly, not through the announcement list, so it does not wait for
                  // new-video notices. It carries no route, and the future notify() returns is not
                  // followed.
                  m_collaborators.notify(t(u"notification.ytdlpUpdated.title"_s, {}),
                                         t(u"notification.ytdlpUpdated.body"_s,
                                           {{u"version", *installed}}),
                                         std::nullopt);
              })
        .onFailed(this, [] {
            // Any failure ends the check for this launch, silently.
        });
}
