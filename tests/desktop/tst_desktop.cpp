// The application on a real X desktop with a window manager and an XEmbed tray: quitting by
// every route from every window state, the tray icon when the tray comes late, and what closing
// the window and starting in the background do with an XEmbed tray, with a StatusNotifier tray
// that comes late, and with no tray at all.

#include "DesktopSession.h"
#include "FakeTool.h"
#include "TestNotificationService.h"
#include "TestStatusNotifierWatcher.h"
#include "data/AppDatabase.h"
#include "data/WatchedChannelRepository.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kClass = u"Reelhold"_s;
// Hang guard only: a quit normally ends the process well within a second.
constexpr int kQuitGuardMs = 5000;
// Also a guard: a sanitizer build has been seen to take just over 30 s to show its window after
// a minimised instance was ended by SIGTERM. What these tests time is the quit.
constexpr int kStartTimeoutMs = 60000;

// The real application on the test's desktop, with per-user folders of its own that every
// launch of one test case shares, as one user's launches do.
class Application final
{
public:
    explicit Application(const DesktopSession &desktop)
        : m_desktop(desktop)
    {
        m_environment = desktop.environment();
        for (const QString &name : {u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s,
                                    u"XDG_RUNTIME_DIR"_s, u"HOME"_s}) {
            QDir().mkpath(m_home.filePath(name));
            m_environment.insert(name, m_home.filePath(name));
        }
        QFile::setPermissions(m_home.filePath(u"XDG_RUNTIME_DIR"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~Application() { stop(); }

    void launch(const QStringList &arguments = {})
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_environment);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        m_process->start(QStringLiteral(REELHOLD_BINARY), arguments);
        m_process->waitForStarted(kStartTimeoutMs);
    }
    // A later launch, as a person's second click on the launcher: hands over and ends.
    // Answers its exit code, or -1 when it did not end in time.
    int launchAgain(const QStringList &arguments = {}) const
    {
        QProcess again;
        again.setProcessEnvironment(m_environment);
        again.setStandardOutputFile(QProcess::nullDevice());
        again.setStandardErrorFile(QProcess::nullDevice());
        again.start(QStringLiteral(REELHOLD_BINARY), arguments);
        // Waited for on the event loop: the stand-in services of this process must go on
        // answering meanwhile.
        if (!QTest::qWaitFor([&again] { return again.state() == QProcess::NotRunning; }, kStartTimeoutMs))
            return -1;
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
    }
    // A watched channel in the application's store, and a yt-dlp that fails at once, so the
    // watcher's passes stay on this machine.
    bool watchAChannel() const
    {
        const QString data = m_home.filePath(u"XDG_DATA_HOME/org.reelhold.Reelhold"_s);
        if (!QDir().mkpath(data + u"/bin"_s)
            || FakeTool(data + u"/bin"_s).printErr("ERROR: offline\n").exitWith(1).write(u"yt-dlp"_s).isEmpty())
            return false;
        try {
            const AppDatabase database(data + u"/wex-downloader.db"_s);
            WatchedChannelRepository(database.dbQueue())
                .insert(u"https://channel.invalid/@watched"_s, u"Watched"_s, m_home.filePath(u"out"_s), u"mp4"_s);
            return true;
        } catch (const std::exception &error) {
            qWarning("%s", error.what());
            return false;
        }
    }
    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    QProcess &process() { return *m_process; }
    // For a failure message: whether it runs, or how it ended.
    QString describe() const
    {
        if (m_process->state() != QProcess::NotRunning)
            return u"running"_s;
        return u"ended with %1 (%2)"_s.arg(m_process->exitCode()).arg(m_process->errorString());
    }

    // The main window is the large one; the tray icon the one in the panel.
    std::optional<QString> mainWindow() const
    {
        for (const DesktopSession::Window &window : m_desktop.windowsOf(kClass)) {
            if (!window.inTray && window.size.width() >= 400)
                return window.id;
        }
        return std::nullopt;
    }
    std::optional<QString> trayIcon() const
    {
        for (const DesktopSession::Window &window : m_desktop.windowsOf(kClass)) {
            if (window.inTray)
                return window.id;
        }
        return std::nullopt;
    }
    bool mainWindowViewable() const
    {
        const std::optional<QString> id = mainWindow();
        return id && m_desktop.isViewable(*id);
    }
    // A popup of ours on screen, such as the tray's menu: small, unmanaged and viewable.
    bool menuShown() const
    {
        const QList<DesktopSession::Window> windows = m_desktop.windowsOf(kClass);
        return std::any_of(windows.cbegin(), windows.cend(), [this](const DesktopSession::Window &window) {
            return !window.inTray && window.size.height() >= 40 && window.size.width() < 400
                   && m_desktop.isViewable(window.id);
        });
    }

private:
    const DesktopSession &m_desktop;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
};

} // namespace

class TestDesktop final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void quitEndsTheProcess_data();
    void quitEndsTheProcess();
    void trayThatAppearsLaterGetsTheIcon();
    void closingTheWindow_data();
    void closingTheWindow();
    void trayThatGoesAwayNoLongerCounts();
    void startingInTheBackground_data();
    void startingInTheBackground();

private:
    void xdotool(const QStringList &arguments) { m_desktop->run(u"xdotool"_s, arguments); }
    bool openTrayMenu(const Application &app);
    // The tray of a row: "trayer" (XEmbed, there from the start), "statusNotifier" (a
    // stand-in watcher that comes kLateTrayMs after the launch), or "none".
    void bringUpTray(const QString &tray, TestStatusNotifierWatcher &watcher);
    // Brings the hidden window back through the row's tray: a click on the icon, or the
    // StatusNotifier host's activation of the item.
    bool showThroughTray(const QString &tray, const Application &app, const TestStatusNotifierWatcher &watcher);
    // The notices posted so far that the application keeps running.
    static QList<TestNotificationService::Shown> keepsRunningNotices(const TestNotificationService &notifications);

    std::unique_ptr<DesktopSession> m_desktop;
};

// A right click on the tray icon. A click that reaches the panel while it is still settling
// (just after the window was hidden or minimised) can be lost, as a person's would be; a person
// clicks again, and so does this, a bounded number of times.
bool TestDesktop::openTrayMenu(const Application &app)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<QString> icon = app.trayIcon();
        if (!icon || !m_desktop->isViewable(*icon)) {
            QTest::qWait(200);
            continue;
        }
        xdotool({u"mousemove"_s, u"--window"_s, *icon, u"11"_s, u"11"_s, u"click"_s, u"3"_s});
        if (QTest::qWaitFor([&app] { return app.menuShown(); }, 3000))
            return true;
        qInfo("the tray menu did not open on click %d; clicking again", attempt + 1);
        xdotool({u"key"_s, u"Escape"_s});
    }
    return false;
}

void TestDesktop::initTestCase()
{
    m_desktop = std::make_unique<DesktopSession>();
    QVERIFY2(m_desktop->isReady(), qPrintable(m_desktop->error()));
}

void TestDesktop::quitEndsTheProcess_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("window");

    // Ctrl+Q needs the window in front; the tray and the session reach it in any state.
    QTest::newRow("Ctrl+Q, shown") << u"ctrl+q"_s << u"shown"_s;
    for (const QString &window : {u"shown"_s, u"hidden"_s, u"minimised"_s}) {
        QTest::addRow("tray menu, %s", qPrintable(window)) << u"tray"_s << window;
        QTest::addRow("SIGTERM, %s", qPrintable(window)) << u"sigterm"_s << window;
    }
}

void TestDesktop::quitEndsTheProcess()
{
    QFETCH(QString, route);
    QFETCH(QString, window);
    constexpr int runs = 5;

    QVERIFY(m_desktop->startTray());
    const auto stopTray = qScopeGuard([this] { m_desktop->stopTray(); });
    Application app(*m_desktop);
    qint64 slowestMs = 0;
    for (int run = 1; run <= runs; ++run) {
        app.launch();
        QTRY_VERIFY2_WITH_TIMEOUT(app.mainWindowViewable(), qPrintable(app.describe()), kStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(app.trayIcon().has_value(), qPrintable(app.describe()), kStartTimeoutMs);
        const QString mainWindow = *app.mainWindow();

        if (window == u"hidden") {
            xdotool({u"windowactivate"_s, u"--sync"_s, mainWindow, u"key"_s, u"alt+F4"_s});
            QTRY_VERIFY(!app.mainWindowViewable());
        } else if (window == u"minimised") {
            xdotool({u"windowminimize"_s, u"--sync"_s, mainWindow});
            QTRY_VERIFY(!app.mainWindowViewable());
        }
        QCOMPARE(app.process().state(), QProcess::Running); // closing only hid it

        QElapsedTimer elapsed;
        if (route == u"ctrl+q") {
            xdotool({u"windowactivate"_s, u"--sync"_s, mainWindow});
            elapsed.start();
            xdotool({u"key"_s, u"--clearmodifiers"_s, u"ctrl+q"_s});
        } else if (route == u"tray") {
            QVERIFY(openTrayMenu(app));
            elapsed.start();
            // Up from the top wraps round to the last entry, Quit.
            xdotool({u"key"_s, u"Up"_s, u"Return"_s});
        } else {
            elapsed.start();
            app.process().terminate();
        }
        QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, kQuitGuardMs);
        slowestMs = std::max(slowestMs, elapsed.elapsed());
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
    }
    qInfo("%d quits, slowest %lld ms from the request to the end of the process", runs, slowestMs);
}

void TestDesktop::trayThatAppearsLaterGetsTheIcon()
{
    m_desktop->stopTray();
    Application app(*m_desktop);
    app.launch();
    QTRY_VERIFY_WITH_TIMEOUT(app.mainWindowViewable(), kStartTimeoutMs);
    QTest::qWait(3000); // the panel of an autostarted session comes up after the application
    QVERIFY(!app.trayIcon());

    QVERIFY(m_desktop->startTray());
    QTRY_VERIFY_WITH_TIMEOUT(app.trayIcon().has_value(), 10000);

    // And again when the panel restarts.
    m_desktop->stopTray();
    QTRY_VERIFY(!app.trayIcon());
    QVERIFY(m_desktop->startTray());
    QTRY_VERIFY_WITH_TIMEOUT(app.trayIcon().has_value(), 10000);

    app.process().terminate();
    QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, kQuitGuardMs);
    QCOMPARE(app.process().exitCode(), 0);
    m_desktop->stopTray();
}

namespace {

// How late the StatusNotifier tray comes after the launch, as a panel autostarted together
// with the application does.
constexpr int kLateTrayMs = 3000;
// Longer than the application waits for a tray when it starts without its window.
constexpr int kPastTrayWaitMs = 10000;

} // namespace

void TestDesktop::bringUpTray(const QString &tray, TestStatusNotifierWatcher &watcher)
{
    if (tray == u"trayer") {
        QVERIFY(m_desktop->startTray());
    } else if (tray == u"statusNotifier") {
        QTest::qWait(kLateTrayMs);
        QVERIFY(watcher.start());
    }
}

bool TestDesktop::showThroughTray(const QString &tray, const Application &app,
                                  const TestStatusNotifierWatcher &watcher)
{
    if (tray == u"trayer") {
        const std::optional<QString> icon = app.trayIcon();
        if (!icon)
            return false;
        xdotool({u"mousemove"_s, u"--window"_s, *icon, u"11"_s, u"11"_s, u"click"_s, u"1"_s});
    } else {
        QDBusMessage activate = QDBusMessage::createMethodCall(
            watcher.latestItemService(), watcher.latestItemPath(), u"org.kde.StatusNotifierItem"_s, u"Activate"_s);
        activate << 0 << 0;
        if (QDBusConnection::sessionBus().call(activate).type() == QDBusMessage::ErrorMessage)
            return false;
    }
    return QTest::qWaitFor([&app] { return app.mainWindowViewable(); }, 10000);
}

QList<TestNotificationService::Shown> TestDesktop::keepsRunningNotices(const TestNotificationService &notifications)
{
    QList<TestNotificationService::Shown> notices;
    for (const TestNotificationService::Shown &shown : notifications.shown()) {
        if (shown.actions.contains(u"show"_s))
            notices.append(shown);
    }
    return notices;
}

void TestDesktop::closingTheWindow_data()
{
    QTest::addColumn<QString>("tray");
    QTest::addColumn<bool>("channelWatched");

    for (const QString &tray : {u"trayer"_s, u"statusNotifier"_s, u"none"_s}) {
        QTest::addRow("%s, nothing to do", qPrintable(tray)) << tray << false;
        QTest::addRow("%s, a channel watched", qPrintable(tray)) << tray << true;
    }
}

// With a tray the window only hides and the tray brings it back. Without one, the application
// quits when it has nothing to do; with a channel to watch it hides and says so once, by a
// notice whose button brings the window back, as launching again does.
void TestDesktop::closingTheWindow()
{
    QFETCH(QString, tray);
    QFETCH(bool, channelWatched);

    m_desktop->stopTray();
    TestNotificationService notifications;
    QVERIFY(notifications.isReady());
    TestStatusNotifierWatcher watcher;
    const auto cleanUp = qScopeGuard([this, &watcher] {
        m_desktop->stopTray();
        watcher.stop();
    });
    Application app(*m_desktop);
    if (channelWatched)
        QVERIFY(app.watchAChannel());
    app.launch();
    QTRY_VERIFY2_WITH_TIMEOUT(app.mainWindowViewable(), qPrintable(app.describe()), kStartTimeoutMs);
    bringUpTray(tray, watcher);
    if (tray == u"trayer")
        QTRY_VERIFY_WITH_TIMEOUT(app.trayIcon().has_value(), 10000);
    if (tray == u"statusNotifier")
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.registrations().isEmpty(), 10000);
    const QString mainWindow = *app.mainWindow();

    xdotool({u"windowactivate"_s, u"--sync"_s, mainWindow, u"key"_s, u"alt+F4"_s});
    if (tray == u"none" && !channelWatched) {
        QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, kQuitGuardMs);
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        QVERIFY(keepsRunningNotices(notifications).isEmpty());
        return;
    }
    QTRY_VERIFY(!app.mainWindowViewable());
    QTest::qWait(500); // a quit or a notice would come within this
    QCOMPARE(app.process().state(), QProcess::Running);

    if (tray == u"none") {
        QTRY_COMPARE(keepsRunningNotices(notifications).size(), 1);
        const TestNotificationService::Shown notice = keepsRunningNotices(notifications).constFirst();
        QCOMPARE(notice.summary, u"Reelhold keeps running"_s);
        QCOMPARE(notice.replacesId, 0u);
        notifications.invokeAction(notice.id, u"show"_s);
        QTRY_VERIFY(app.mainWindowViewable());

        // Closing again replaces the notice rather than adding one; launching again brings
        // the window back too.
        xdotool({u"windowactivate"_s, u"--sync"_s, mainWindow, u"key"_s, u"alt+F4"_s});
        QTRY_VERIFY(!app.mainWindowViewable());
        QTRY_COMPARE(keepsRunningNotices(notifications).size(), 2);
        QCOMPARE(keepsRunningNotices(notifications).constLast().replacesId, notice.id);
        QCOMPARE(app.launchAgain(), 0);
        QTRY_VERIFY(app.mainWindowViewable());
    } else {
        QVERIFY(keepsRunningNotices(notifications).isEmpty());
        QVERIFY(showThroughTray(tray, app, watcher));
    }

    app.process().terminate();
    QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, kQuitGuardMs);
    QCOMPARE(app.process().exitCode(), 0);
}

// A panel that ends takes the way back with it: closing the window then goes as without a tray.
void TestDesktop::trayThatGoesAwayNoLongerCounts()
{
    QVERIFY(m_desktop->startTray());
    const auto stopTray = qScopeGuard([this] { m_desktop->stopTray(); });
    Application app(*m_desktop);
    app.launch();
    QTRY_VERIFY2_WITH_TIMEOUT(app.mainWindowViewable(), qPrintable(app.describe()), kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(app.trayIcon().has_value(), 10000);
    m_desktop->stopTray();
    QTRY_VERIFY(!app.trayIcon());

    xdotool({u"windowactivate"_s, u"--sync"_s, *app.mainWindow(), u"key"_s, u"alt+F4"_s});
    QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, kQuitGuardMs);
    QCOMPARE(app.process().exitCode(), 0);
}

void TestDesktop::startingInTheBackground_data()
{
    QTest::addColumn<QString>("tray");
    QTest::addColumn<bool>("notificationService");

    QTest::newRow("trayer") << u"trayer"_s << true;
    QTest::newRow("statusNotifier") << u"statusNotifier"_s << true;
    QTest::newRow("none") << u"none"_s << true;
    QTest::newRow("none, no notification service") << u"none"_s << false;
}

// `--background` shows no window where the tray or the notice leads to it, and the window
// where neither can; a later launch with the option leaves things as they are, one without it
// shows the window.
void TestDesktop::startingInTheBackground()
{
    QFETCH(QString, tray);
    QFETCH(bool, notificationService);

    m_desktop->stopTray();
    TestNotificationService notifications;
    QVERIFY(notifications.isReady());
    notifications.setRefusing(!notificationService);
    TestStatusNotifierWatcher watcher;
    const auto cleanUp = qScopeGuard([this, &watcher] {
        m_desktop->stopTray();
        watcher.stop();
    });
    Application app(*m_desktop);
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    app.launch({u"--background"_s});
    bringUpTray(tray, watcher);
    if (tray == u"trayer")
        QTRY_VERIFY2_WITH_TIMEOUT(app.trayIcon().has_value(), qPrintable(app.describe()), kStartTimeoutMs);
    if (tray == u"statusNotifier")
        QTRY_VERIFY2_WITH_TIMEOUT(!watcher.registrations().isEmpty(), qPrintable(app.describe()), 10000);

    if (tray == u"none" && !notificationService) {
        // Nothing could lead back to a hidden window: it is shown once the wait for a tray ends.
        QTRY_VERIFY2_WITH_TIMEOUT(app.mainWindowViewable(), qPrintable(app.describe()), kStartTimeoutMs);
        QVERIFY(sinceLaunch.elapsed() >= 5000);
    } else {
        QTest::qWait(int(std::max<qint64>(0, kPastTrayWaitMs - sinceLaunch.elapsed())));
        QCOMPARE(app.process().state(), QProcess::Running);
        QVERIFY(!app.mainWindowViewable());
        QCOMPARE(keepsRunningNotices(notifications).size(), tray == u"none" ? 1 : 0);
        QCOMPARE(app.launchAgain({u"--background"_s}), 0);
        QTest::qWait(1000);
        QVERIFY(!app.mainWindowViewable());
        QCOMPARE(app.launchAgain(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(app.mainWindowViewable(), 10000);
    }

    app.process().terminate();
    QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, kQuitGuardMs);
    QCOMPARE(app.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
