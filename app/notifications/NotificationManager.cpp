/*
 * Posts desktop notifications over D-Bus and turns clicks on them into calls of two hooks. A post
 * returns a future at once; when the service answers, the id it assigned is recorded with the
 * route and the service's unique bus name. Later signals are matched against that record, since
 * the bus also delivers signals about other programs' notifications. A closed notification is
 * dropped from the record, and an answer from a new service instance empties it first. The same
 * asynchronous pattern, a shared promise finished by a call watcher, serves the check whether a
 * service is there at all.
 */
#include "NotificationManager.h"

#include "identity/ApplicationIdentity.h"
#include "i18n/Localization.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
const QString kDefaultAction = u"default"_s;
// The button of a notice that brings the window back, as a click on it does.
const QString kShowAction = u"show"_s;
// Long enough for a service that is started on demand, short enough for a settings screen.
constexpr int kProbeTimeoutMs = 5000;
// Tells the service to pick its own display time.
constexpr int kServerDefaultTimeout = -1;

QDBusMessage notificationsCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

struct SettingsPanel
{
    QString program;
    QStringList arguments;
};

} // namespace

NotificationManager::NotificationManager(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    // No sender filter here: filtering by the well-known name would make Qt look up its owner
    // with a blocking call. The sender is checked against the service's answer instead.
    m_bus.connect(QString(), kPath, kInterface, u"ActionInvoked"_s, this,
                  SLOT(onActionInvoked(uint,QString,QDBusMessage)));
    // The slot signatures are matched as text at run time, so they must stay in step with the
    // header. The trailing QDBusMessage is what gives the slots the sender's name.
    m_bus.connect(QString(), kPath, kInterface, u"NotificationClosed"_s, this,
                  SLOT(onNotificationClosed(uint,uint,QDBusMessage)));
    // A notice is replaced by its id, which a restarted service may have given to anyone's
    // notification: the ids of an earlier service are forgotten as soon as it goes.
    auto *owner = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // m_routes may stay for now: signals from a new instance fail the sender test in isOurs(), and
    // remember() clears the routes at its first answer.
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_replaceable.clear(); });
}

NotificationManager &NotificationManager::shared()
{
    // Never deleted: it must outlive every notification the service still shows.
    static NotificationManager *const manager = [] {
        // The initialiser of a static local runs once even when several threads ask at the same
        // time.
        auto *made = new NotificationManager(QDBusConnection::sessionBus());
        // Whoever asks first, the bus signals are to be handled on the GUI thread.
        if (QCoreApplication *application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return *manager;
}

// The route is stored only when the answer arrives, because the id that a click will name is not
// known before.
QFuture<void> NotificationManager::notify(const QString &title, const QString &body,
                                          const std::optional<QString> &route)
{
    QDBusMessage call = notificationsCall(u"Notify"_s);
    // A replaces_id of 0 asks for a new notification, so none ever replaces another.
    call << ApplicationIdentity::displayName() << 0u << applicationIcon() << title << body
         << QStringList{kDefaultAction, t(u"notification.open")}
         << QVariantMap{{u"desktop-entry"_s, ApplicationIdentity::identifier()}} << kServerDefaultTimeout;

    // QPromise cannot be copied, so the callback shares ownership, which keeps the promise alive
    // until the answer comes.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, route, promise](QDBusPendingCallWatcher *answered) {
                const QDBusPendingReply<uint> reply = *answered;
                if (!reply.isError())
                    remember(reply.value(), reply.reply().service(), route);
                promise->finish();
                answered->deleteLater();
            });
    return promise->future();
}

QFuture<bool> NotificationManager::notifyReplacing(const QString &key, const QString &title, const QString &body,
                                                   const QString &showLabel)
{
    QDBusMessage call = notificationsCall(u"Notify"_s);
    // A key with no notice on screen yields 0, which asks for a new one. If the service answers 7,
    // the next call with that key sends 7 and takes its place; once 7 is closed, the key yields 0
    // again. The literal must be unsigned, as the service expects a uint32 here.
    call << ApplicationIdentity::displayName() << m_replaceable.value(key, 0u) << applicationIcon() << title << body
         << QStringList{kDefaultAction, t(u"notification.open"), kShowAction, showLabel}
         << QVariantMap{{u"desktop-entry"_s, ApplicationIdentity::identifier()}} << kServerDefaultTimeout;

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kProbeTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, promise](QDBusPendingCallWatcher *answered) {
                const QDBusPendingReply<uint> reply = *answered;
                if (!reply.isError()) {
                    // Must come before the insert below: on an answer from a new service instance
                    // remember() clears m_replaceable, and would take the fresh entry with it.
                    remember(reply.value(), reply.reply().service(), std::nullopt);
                    m_replaceable.insert(key, reply.value());
                }
                // The result has to be added before finish(), since a finished promise accepts no
                // more results.
                promise->addResult(!reply.isError());
                promise->finish();
                answered->deleteLater();
            });
    return promise->future();
}

QString NotificationManager::applicationIcon()
{
    // Looked up once and kept, so an icon installed while the program runs is not noticed.
    static const QString icon = applicationIcon(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation),
                                                QCoreApplication::applicationDirPath());
    return icon;
}

QString NotificationManager::applicationIcon(const QStringList &dataFolders, const QString &executableFolder)
{
    const QString name = ApplicationIdentity::identifier();
    const QString themed = u"icons/hicolor/scalable/apps/"_s + name + u".svg"_s;
    for (const QString &folder : dataFolders) {
        if (QFileInfo::exists(QDir(folder).filePath(themed)))
            return name;
    }
    // For an executable in build/bin this looks in build/bin/../share/icons; canonicalFilePath()
    // then resolves the ".." so that the service gets a plain absolute address.
    const QFileInfo besideExecutable(QDir(executableFolder).filePath(u"../share/"_s + themed));
    // An empty folder would make QDir mean the current directory, so it is ruled out.
    if (!executableFolder.isEmpty() && besideExecutable.exists())
        return QUrl::fromLocalFile(besideExecutable.canonicalFilePath()).toString();
    return name;
}

QFuture<bool> NotificationManager::requestAuthorization()
{
    return probeService();
}

QFuture<bool> NotificationManager::authorizationStatus()
{
    return probeService();
}

// Any answer without an error counts as true; its content is not read. Nothing is cached, so each
// call asks the service again.
QFuture<bool> NotificationManager::probeService()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(notificationsCall(u"GetServerInformation"_s), kProbeTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [promise](QDBusPendingCallWatcher *answered) {
                promise->addResult(!answered->isError());
                promise->finish();
                answered->deleteLater();
            });
    return promise->future();
}

void NotificationManager::openSystemNotificationSettings()
{
    // Tried in this order until one is both found and started; a program that fails to start lets
    // the next one have its turn.
    QList<SettingsPanel> panels = {
        {u"gnome-control-center"_s, {u"notifications"_s}},
        {u"systemsettings"_s, {u"kcm_notifications"_s}},
        {u"systemsettings5"_s, {u"kcm_notifications"_s}},
    };
    // With both desktops installed, the one the user is running wins.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(u"KDE"_s, Qt::CaseInsensitive))
        panels.move(0, panels.size() - 1);
    for (const SettingsPanel &panel : std::as_const(panels)) {
        const QString program = QStandardPaths::findExecutable(panel.program);
        if (!program.isEmpty() && QProcess::startDetached(program, panel.arguments))
            return;
    }
}

void NotificationManager::setOnRouteSelected(std::function<void(const QString &)> handler)
{
    m_onRouteSelected = std::move(handler);
}

void NotificationManager::setShowMainWindow(std::function<void()> show)
{
    m_showMainWindow = std::move(show);
}

// Ids mean something only together with the instance that gave them. When the answer comes from
// another unique name, say :1.72 after :1.40, both tables are emptied before the new id goes in.
// The first answer takes this branch too, as the stored owner is still empty. A replacement that
// keeps its id overwrites the old entry.
void NotificationManager::remember(uint id, const QString &owner, const std::optional<QString> &route)
{
    if (owner != m_serviceOwner) {
        m_routes.clear();
        m_replaceable.clear();
        m_serviceOwner = owner;
    }
    m_routes.insert(id, route);
}

// False for everything until the first answer, because no id is stored yet.
bool NotificationManager::isOurs(uint id, const QString &sender) const
{
    return sender == m_serviceOwner && m_routes.contains(id);
}

// The entry is kept after a click; only the closing signal or a new service instance removes it.
void NotificationManager::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    if ((actionKey != kDefaultAction && actionKey != kShowAction) || !isOurs(id, message.service()))
        return;
    // Copied first: either hook may post or close notifications.
    const std::optional<QString> route = m_routes.value(id);
    if (m_showMainWindow)
        m_showMainWindow();
    if (route && m_onRouteSelected)
        m_onRouteSelected(*route);
}

// The reason makes no difference: expired, dismissed or closed by a call, the id can no longer be
// clicked or replaced.
void NotificationManager::onNotificationClosed(uint id, uint reason, const QDBusMessage &message)
{
    Q_UNUSED(reason);
    if (!isOurs(id, message.service()))
        return;
    m_routes.remove(id);
    // The table is keyed by notice, not by id, so it has to be searched by value.
    m_replaceable.removeIf([id](QHash<QString, uint>::iterator entry) { return entry.value() == id; });
}
