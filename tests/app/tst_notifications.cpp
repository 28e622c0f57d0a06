// The notification manager against a stand-in notification service on a private session bus.

#include "AwaitFuture.h"
#include "FakeTool.h"
#include "TestNotificationService.h"
#include "notifications/NotificationManager.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

// The manager is new for every test, while the service is started by the test itself, at the
// moment and in the state the case needs. Both hooks write to one list, so a test can check the
// order of their calls as well as their number.
class TestNotifications final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void postsWhatTheServiceShows();
    void iconFromAnInstallOrTheBuildTree();
    void clickShowsTheWindowThenSelectsTheRoute_data();
    void clickShowsTheWindowThenSelectsTheRoute();
    void signalsThatAreNoClickOnOurs_data();
    void signalsThatAreNoClickOnOurs();
    void serviceFailuresAreSilent_data();
    void serviceFailuresAreSilent();
    void authorizedWhileTheServiceAnswers_data();
    void authorizedWhileTheServiceAnswers();
    void opensTheDesktopsNotificationSettings_data();
    void opensTheDesktopsNotificationSettings();
    void noticeOfWhichOnlyTheLatestMatters();
    void noticeAnswersWhetherItWasShown_data();
    void noticeAnswersWhetherItWasShown();

private:
    void startService(uint firstId = 1);
    uint post(const std::optional<QString> &route);
    void settle();
    // Used by the cases that need a bus without a notification service. QSKIP returns from this
    // helper only.
    void skipWhenTheBusCanStartAService();

    std::unique_ptr<NotificationManager> m_manager;
    std::unique_ptr<TestNotificationService> m_service;
    // What the hooks were called with, in order: "window" and "route:<route>".
    QStringList m_hookCalls;
    // Read once from the bus in initTestCase. When it is true, a call to the absent service would
    // make the bus launch a real one.
    bool m_serviceActivatable = false;
};

void TestNotifications::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus: run this test inside dbus-run-session");
    QVERIFY2(!bus.interface()->isServiceRegistered(TestNotificationService::serviceName()),
             "a notification service already runs on this bus: run this test inside dbus-run-session");
    m_serviceActivatable = bus.interface()->activatableServiceNames().value().contains(
        TestNotificationService::serviceName());
}

void TestNotifications::init()
{
    m_hookCalls.clear();
    m_manager = std::make_unique<NotificationManager>(QDBusConnection::sessionBus());
    m_manager->setShowMainWindow([this] { m_hookCalls.append(u"window"_s); });
    m_manager->setOnRouteSelected([this](const QString &route) { m_hookCalls.append(u"route:"_s + route); });
}

void TestNotifications::cleanup()
{
    // The manager goes first, so it is no longer there when the service gives up its name.
    m_manager.reset();
    m_service.reset();
}

void TestNotifications::startService(uint firstId)
{
    // Assigning the new object alone would not do: it would be constructed while the old one still
    // held the name.
    m_service.reset(); // give up the name before a successor asks for it
    // firstId lets a successor hand out an id that its predecessor has already used, which is what
    // a restarted service does.
    m_service = std::make_unique<TestNotificationService>(TestNotificationService::Role::service, firstId);
    QVERIFY2(m_service->isReady(), "the stand-in service could not take its name");
}

// Needs a running service. The wait ends after the service's reply, so the last entry is the
// notification just posted. The result is 0 when nothing has been shown yet; if the service
// refuses, an earlier entry's id would come back.
uint TestNotifications::post(const std::optional<QString> &route)
{
    awaitResult(m_manager->notify(u"Title"_s, u"Body"_s, route));
    return m_service->shown().isEmpty() ? 0 : m_service->shown().constLast().id;
}

// Returns once the manager has handled every signal sent before the call: a click on a fresh
// notification of the current service travels behind them and must come through. Its own two
// hook calls are taken out again.
void TestNotifications::settle()
{
    // The service must accept notifications at this point, or there would be no fresh id to click.
    m_service->invokeAction(post(u"settled"_s));
    QTRY_VERIFY(m_hookCalls.contains(u"route:settled"_s));
    const qsizetype routeCall = m_hookCalls.indexOf(u"route:settled"_s);
    // value() gives an empty string for an index of -1. If the route hook came first in an empty
    // list, this check fails instead of reading outside the list.
    QCOMPARE(m_hookCalls.value(routeCall - 1), u"window"_s);
    // Earlier calls stay. From window, route:library, window, route:settled, the route is found at
    // 3, and removing two entries from 2 leaves the first pair.
    m_hookCalls.remove(routeCall - 1, 2);
}

void TestNotifications::skipWhenTheBusCanStartAService()
{
    if (m_serviceActivatable)
        QSKIP("this bus starts a notification service on demand");
}

void TestNotifications::iconFromAnInstallOrTheBuildTree()
{
    QTemporaryDir dir;
    const QString installed = dir.filePath(u"usr/share"_s);
    const QString buildTree = dir.filePath(u"build"_s);
    const QString icon = u"/share/icons/hicolor/scalable/apps/org.reelhold.Reelhold.svg"_s;
    // The files are empty, since the lookup is about where they are. One lies under usr/share,
    // which the test passes as a data directory, the other in the share folder next to the build
    // tree's bin.
    for (const QString &file : {dir.filePath(u"usr"_s) + icon, buildTree + icon}) {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile svg(file);
        QVERIFY(svg.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(buildTree + u"/bin"_s));

    // Installed where the desktop's icon theme finds it: the name.
    QCOMPARE(NotificationManager::applicationIcon({dir.filePath(u"none"_s), installed}, buildTree + u"/bin"_s),
             u"org.reelhold.Reelhold"_s);
    // Run from the build tree: the file beside the executable, which the service can open.
    const QString fromBuildTree = NotificationManager::applicationIcon({dir.filePath(u"none"_s)}, buildTree + u"/bin"_s);
    // The expected path is canonical because the temporary folder may itself be reached through a
    // symbolic link, and the two strings must match exactly.
    QCOMPARE(fromBuildTree, QUrl::fromLocalFile(QFileInfo(buildTree + icon).canonicalFilePath()).toString());
    QVERIFY(fromBuildTree.startsWith(u"file:///"_s));
    // Neither: the name, for a theme that may have it after all.
    QCOMPARE(NotificationManager::applicationIcon({}, dir.filePath(u"elsewhere"_s)), u"org.reelhold.Reelhold"_s);
}

void TestNotifications::postsWhatTheServiceShows()
{
    startService();
    // Accents, typographic quotes and a number sign have to arrive at the service unchanged.
    awaitResult(m_manager->notify(u"Download complete"_s, u"Chèo — “Quan họ” #1"_s, u"library"_s));
    awaitResult(m_manager->notify(u"Download complete"_s, QString(), std::nullopt));

    // Answered means shown: the future finishes only after the service has replied.
    const QList<TestNotificationService::Shown> shown = m_service->shown();
    QCOMPARE(shown.size(), 2);
    const TestNotificationService::Shown &first = shown.at(0);
    QCOMPARE(first.appName, u"Reelhold"_s);
    QCOMPARE(first.appIcon, u"org.reelhold.Reelhold"_s);
    QCOMPARE(first.summary, u"Download complete"_s);
    QCOMPARE(first.body, u"Chèo — “Quan họ” #1"_s);
    // Actions travel as a flat list of key and label in turn, so two entries are one action.
    QCOMPARE(first.actions.size(), 2);
    QCOMPARE(first.actions.at(0), u"default"_s);
    // The label only has to be there; its wording is left open.
    QVERIFY(!first.actions.at(1).isEmpty());
    QCOMPARE(first.hints.value(u"desktop-entry"_s).toString(), u"org.reelhold.Reelhold"_s);
    // A timeout of -1 leaves it to the service how long the notification stays.
    QCOMPARE(first.expireTimeout, -1);
    // Never a replacement: both stay, each under its own id.
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(shown.at(1).replacesId, 0u);
    QCOMPARE(shown.at(1).body, QString());
    QVERIFY(shown.at(0).id != shown.at(1).id);
}

void TestNotifications::clickShowsTheWindowThenSelectsTheRoute_data()
{
    QTest::addColumn<std::optional<QString>>("route");
    // When true, a different bus connection sends the close signal for the same id before the real
    // service reports the click. The manager must go by the sender and still accept the click.
    QTest::addColumn<bool>("bystanderClosesItFirst");
    QTest::addColumn<QStringList>("hookCalls");

    QTest::newRow("download ended") << std::optional(u"library"_s) << false
                                    << QStringList{u"window"_s, u"route:library"_s};
    QTest::newRow("new video of a watched channel")
        << std::optional(u"queue"_s) << false << QStringList{u"window"_s, u"route:queue"_s};
    QTest::newRow("no route: the window only")
        << std::optional<QString>() << false << QStringList{u"window"_s};
    QTest::newRow("another program's close signal is not ours")
        << std::optional(u"library"_s) << true << QStringList{u"window"_s, u"route:library"_s};
}

void TestNotifications::clickShowsTheWindowThenSelectsTheRoute()
{
    QFETCH(std::optional<QString>, route);
    QFETCH(bool, bystanderClosesItFirst);
    QFETCH(QStringList, hookCalls);

    startService();
    const uint id = post(route);
    // A second notification with a route of its own makes sure that the click is matched by id. A
    // manager that remembered only the latest route would report route:another.
    post(u"another"_s);
    // The bystander is a temporary: it joins the bus, sends its signal and is gone at the end of
    // the statement.
    if (bystanderClosesItFirst)
        TestNotificationService(TestNotificationService::Role::bystander).closeNotification(id);
    m_service->invokeAction(id);
    QTRY_COMPARE(m_hookCalls, hookCalls);
    // The first comparison succeeds as soon as the expected calls are there. After settling, the
    // second one also catches a surplus call that came late.
    settle();
    QCOMPARE(m_hookCalls, hookCalls);
}

void TestNotifications::signalsThatAreNoClickOnOurs_data()
{
    // The text picks the branch in the test below. Every row must end without a single hook call.
    QTest::addColumn<QString>("signal");

    QTest::newRow("another action") << u"another action"_s;
    QTest::newRow("a click after the service closed it") << u"closed, then clicked"_s;
    QTest::newRow("a click on an id we never posted") << u"unknown id"_s;
    QTest::newRow("the same signal from another program") << u"bystander"_s;
    // Ids start again with a new service instance: its notification 1 is someone else's.
    QTest::newRow("a restarted service's click on a reused id") << u"restarted"_s;
}

void TestNotifications::signalsThatAreNoClickOnOurs()
{
    QFETCH(QString, signal);

    startService();
    const uint id = post(u"library"_s);
    if (signal == u"another action"_s) {
        m_service->invokeAction(id, u"snooze"_s);
    } else if (signal == u"closed, then clicked"_s) {
        m_service->closeNotification(id);
        m_service->invokeAction(id);
    } else if (signal == u"unknown id"_s) {
        // One notification has been posted so far, so an id 100 higher cannot be one of the
        // manager's.
        m_service->invokeAction(id + 100);
    } else if (signal == u"bystander"_s) {
        // Action and id are those of a real click; the sender is the one difference.
        TestNotificationService(TestNotificationService::Role::bystander).invokeAction(id);
    } else if (signal == u"restarted"_s) {
        // The successor starts counting at the very id the manager remembers from the old service.
        // The click must be ignored because the name changed hands, although the number fits.
        startService(id);
        m_service->invokeAction(id);
    }
    // That nothing happens can only be checked once the signal has surely been handled. The
    // settling click follows it on the same bus and serves as that proof.
    settle();
    QCOMPARE(m_hookCalls, QStringList());
}

void TestNotifications::serviceFailuresAreSilent_data()
{
    QTest::addColumn<bool>("serviceRuns");

    QTest::newRow("no service on the bus") << false;
    QTest::newRow("the service refuses") << true;
}

// The two rows fail in different ways, one with no receiver for the call and one with an error
// reply. Both must end the future normally.
void TestNotifications::serviceFailuresAreSilent()
{
    QFETCH(bool, serviceRuns);

    if (serviceRuns) {
        startService();
        m_service->setRefusing(true);
    } else {
        skipWhenTheBusCanStartAService();
    }
    // Finishes without an error, at once rather than after the call's time limit.
    awaitResult(m_manager->notify(u"Title"_s, u"Body"_s, u"library"_s), 5000);

    // Nothing was remembered: the id the service would have used means nothing to us.
    if (!m_service)
        startService();
    // Settling posts a notification of its own, which a refusing service would not show. For a
    // service started just above this changes nothing.
    m_service->setRefusing(false);
    m_service->invokeAction(1);
    settle();
    QCOMPARE(m_hookCalls, QStringList());
}

void TestNotifications::authorizedWhileTheServiceAnswers_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("authorized");

    QTest::newRow("service answers") << u"running"_s << true;
    QTest::newRow("no service") << u"none"_s << false;
    QTest::newRow("service has gone") << u"gone"_s << false;
}

void TestNotifications::authorizedWhileTheServiceAnswers()
{
    QFETCH(QString, service);
    QFETCH(bool, authorized);

    if (service != u"running"_s)
        skipWhenTheBusCanStartAService();
    if (service != u"none"_s)
        startService();
    // Unlike the row without a service, the name has had an owner during the manager's life, so an
    // answer kept from that time would be wrong.
    if (service == u"gone"_s)
        m_service.reset();
    // Asking for permission gives the same answer as reading the status: whether a service can be
    // reached.
    QCOMPARE(awaitResult(m_manager->authorizationStatus()), authorized);
    QCOMPARE(awaitResult(m_manager->requestAuthorization()), authorized);
}

void TestNotifications::opensTheDesktopsNotificationSettings_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("arguments");

    const QString gnome = u"gnome-control-center"_s;
    const QString plasma = u"systemsettings"_s;
    const QStringList gnomePanel{u"notifications"_s};
    const QStringList plasmaPanel{u"kcm_notifications"_s};

    QTest::newRow("GNOME") << QStringList{gnome} << u"GNOME"_s << gnome << gnomePanel;
    QTest::newRow("Plasma") << QStringList{plasma} << u"KDE"_s << plasma << plasmaPanel;
    QTest::newRow("older Plasma") << QStringList{u"systemsettings5"_s} << u"KDE"_s
                                  << u"systemsettings5"_s << plasmaPanel;
    QTest::newRow("both installed, on Plasma") << QStringList{gnome, plasma} << u"KDE"_s << plasma
                                               << plasmaPanel;
    // With both panels present the desktop decides only for KDE; elsewhere the GNOME one is taken.
    QTest::newRow("both installed, on another desktop")
        << QStringList{gnome, plasma} << u"XFCE"_s << gnome << gnomePanel;
    // An empty "opened" means that no program is expected to run, so the test has no recording to
    // wait for.
    QTest::newRow("neither installed") << QStringList() << u"GNOME"_s << QString() << QStringList();
}

void TestNotifications::opensTheDesktopsNotificationSettings()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, desktop);
    QFETCH(QString, opened);
    QFETCH(QStringList, arguments);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QDir folder(bin.path());
    for (const QString &program : std::as_const(installed)) {
        const QString recording = folder.filePath(program + u".args"_s);
        QVERIFY(!FakeTool(bin.path()).recordArguments(recording).write(program).isEmpty());
    }
    const QByteArray path = qgetenv("PATH");
    const QByteArray currentDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    // The check macros leave the function when they fail. The guard puts the environment back on
    // that way out too, so later tests find their programs.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_CURRENT_DESKTOP", currentDesktop);
    });
    // Only the stand-ins can be found: a real settings panel must not open during the test.
    qputenv("PATH", QFile::encodeName(bin.path()));
    qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());

    NotificationManager::openSystemNotificationSettings();

    // The panel is a separate process, so its recording may appear only after the call has
    // returned.
    if (!opened.isEmpty())
        QTRY_COMPARE(FakeTool::recordedArguments(folder.filePath(opened + u".args"_s)), arguments);
    // An installed program that was not chosen must have left no recording. For systemsettings on
    // KDE with both installed, gnome-control-center.args must not exist.
    for (const QString &program : std::as_const(installed))
        if (program != opened)
            QVERIFY2(!QFile::exists(folder.filePath(program + u".args"_s)), qPrintable(program));
}

// The notice that the application keeps working without its window: one on screen at a time,
// with a button that, like a click, brings the window back.
void TestNotifications::noticeOfWhichOnlyTheLatestMatters()
{
    startService();
    // Posts a notice under a key and returns whether the service showed it. Notices with the same
    // key replace one another.
    const auto notice = [this](const QString &key) {
        return awaitResult(m_manager->notifyReplacing(key, u"Still running"_s, u"Body"_s, u"Show Window"_s));
    };
    QVERIFY(notice(u"keepsRunning"_s));
    const TestNotificationService::Shown first = m_service->shown().constLast();
    QCOMPARE(first.replacesId, 0u);
    // Two pairs of key and label: the click on the notification itself, then the visible button.
    QCOMPARE(first.actions.size(), 4);
    QCOMPARE(first.actions.at(0), u"default"_s);
    QCOMPARE(first.actions.mid(2), (QStringList{u"show"_s, u"Show Window"_s}));

    QVERIFY(notice(u"keepsRunning"_s));
    const TestNotificationService::Shown second = m_service->shown().constLast();
    // The second notice names the first one's id, so the service swaps it instead of stacking
    // both.
    QCOMPARE(second.replacesId, first.id);
    QVERIFY(notice(u"another"_s));
    // Keys are kept apart: a new key starts with 0 even while a notice with another key is on
    // screen.
    QCOMPARE(m_service->shown().constLast().replacesId, 0u);

    // The button shows the window and selects nothing.
    m_service->invokeAction(second.id, u"show"_s);
    QTRY_COMPARE(m_hookCalls, QStringList{u"window"_s});
    settle();

    // Once it is gone from the screen, the next one is new again.
    m_service->closeNotification(second.id);
    // The close signal must have been handled before the next notice is posted. Otherwise that
    // notice could still name the closed id as the one to replace.
    settle();
    QVERIFY(notice(u"keepsRunning"_s));
    QCOMPARE(m_service->shown().constLast().replacesId, 0u);

    // A restarted service may have given the earlier ids to anyone's notifications.
    startService(6);
    // Gives the manager time to notice the new owner of the name, so that the ids of the old
    // service are dropped before the next notice goes out.
    settle();
    QVERIFY(notice(u"keepsRunning"_s));
    QCOMPARE(m_service->shown().constLast().replacesId, 0u);
}

// A caller learns from the result whether the user could see the notice. A refusal and a missing
// service both have to give false, not an error or an endless wait.
void TestNotifications::noticeAnswersWhetherItWasShown_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("shown") << u"runs"_s;
    QTest::newRow("refused") << u"refuses"_s;
    QTest::newRow("no service") << u"absent"_s;
}

void TestNotifications::noticeAnswersWhetherItWasShown()
{
    QFETCH(QString, service);
    if (service == u"absent")
        skipWhenTheBusCanStartAService();
    else
        startService();
    // In the row without a service there is no object to configure.
    if (m_service)
        m_service->setRefusing(service == u"refuses");
    QCOMPARE(awaitResult(m_manager->notifyReplacing(u"k"_s, u"T"_s, u"B"_s, u"Show"_s), 10000), service == u"runs");
}

// The tests need an event loop for the bus but no widgets, so they run without a display.
QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
