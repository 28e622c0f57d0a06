// The application on a real X desktop with a window manager and an XEmbed tray: quitting by
// every route from every window state, and the tray icon when the tray comes late.

#include "DesktopSession.h"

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
constexpr int kStartTimeoutMs = 30000;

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

    void launch()
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_environment);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        m_process->start(QStringLiteral(REELHOLD_BINARY), {});
        m_process->waitForStarted(kStartTimeoutMs);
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

private:
    void xdotool(const QStringList &arguments) { m_desktop->run(u"xdotool"_s, arguments); }
    bool openTrayMenu(const Application &app);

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

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
