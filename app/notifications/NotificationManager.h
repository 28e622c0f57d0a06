#pragma once

#include <QDBusConnection>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusMessage;

// The application's only door to the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Lives on the GUI thread and never waits
// there: every call to the service is asynchronous, and every failure of the service (absent,
// refusing, answering with an error) is dropped without a word.
//
// Clicks. A click on one of our notifications (the service's ActionInvoked with the "default"
// action, or the "show" button of a notice) first runs the show-main-window hook, then, when the notification carried a route,
// the route handler with that route. A notification without a route still brings the window
// forward but selects nothing. Both hooks are installed once by the start-up code:
//     manager.setShowMainWindow([] { WindowPresenter::showMainWindow(); });
//     manager.setOnRouteSelected([](const QString &route) { /* select the section */ });
class NotificationManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationManager)

public:
    // Talks to the notification service on `bus` (tests run on a private session bus).
    explicit NotificationManager(const QDBusConnection &bus, QObject *parent = nullptr);

    // On the session bus; made on first use, on the GUI thread, and kept until the process ends.
    static NotificationManager &shared();

    // Posts one notification now; a click on it later hands `route` to the route handler.
    // The future finishes once the service has answered or failed to; it never carries an
    // error.
    QFuture<void> notify(const QString &title, const QString &body,
                         const std::optional<QString> &route = std::nullopt);

    // A notice of which only the latest matters: while the one posted before with the same
    // `key` is still shown, this one takes its place instead of adding another. Besides the
    // click, it has a button labelled `showLabel` that also brings the main window back. The
    // future answers whether the service showed it (false when it is absent, refuses, or has
    // not answered within a few seconds).
    QFuture<bool> notifyReplacing(const QString &key, const QString &title, const QString &body,
                                  const QString &showLabel);

    // There is no permission to ask for on a Linux desktop: notifications are authorized
    // exactly when the service answers on the bus. Both answer false on any error, or when the
    // service has not answered within a few seconds.
    QFuture<bool> requestAuthorization();
    QFuture<bool> authorizationStatus();

    // Opens the desktop's own notification settings (GNOME Settings or KDE System Settings) in
    // a process of its own; nothing happens when neither is installed.
    static void openSystemNotificationSettings();

    // The icon notifications carry: the application's icon name where the desktop's icon
    // theme has it (an install), otherwise the icon beside the executable as a file address
    // (a run from the build tree, whose layout mirrors an install), otherwise the name.
    static QString applicationIcon();
    static QString applicationIcon(const QStringList &dataFolders, const QString &executableFolder);

    void setOnRouteSelected(std::function<void(const QString &route)> handler);
    void setShowMainWindow(std::function<void()> show);

private Q_SLOTS:
    // Connected by name: the bus offers no other way to receive a signal without a proxy
    // object, and a proxy would ask the bus for the service's owner synchronously.
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    void remember(uint id, const QString &owner, const std::optional<QString> &route);
    bool isOurs(uint id, const QString &sender) const;
    QFuture<bool> probeService();

    QDBusConnection m_bus;
    // The route of every notification the service may still show, by the service's id.
    QHash<uint, std::optional<QString>> m_routes;
    // The unique bus name of the service instance that gave those ids. Ids start again when
    // the service restarts, so the routes of an earlier instance are forgotten as soon as a
    // new one answers, and signals from any other sender are ignored.
    QString m_serviceOwner;
    // The id of the notice shown for each key of notifyReplacing(), while it is shown.
    QHash<QString, uint> m_replaceable;
    std::function<void(const QString &)> m_onRouteSelected;
    std::function<void()> m_showMainWindow;
};
