/*
 * Checks the application's outer shell: the main window and its menu, the tray icon and tray menu,
 * the theme, and what closing or hiding does with and without a tray. Most tests build a real
 * shell through ShellFixture and act on it through its actions. The rules for a missing tray are
 * first tested alone, with FallbackWorld giving the answers and counting the calls, and then once
 * through a whole shell. Settings, locale, style and palette belong to the whole process, so
 * initTestCase records the starting look and init puts the theme back before each test.
 */
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"
#include "update/AppUpdater.h"
#include "composition/ApplicationShell.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "shell/MainWindow.h"
#include "look/ContrastStyle.h"
#include "shell/ThemeController.h"
#include "shell/WindowPresenter.h"
#include "shell/ContentView.h"
#include "shell/MenuBarContentView.h"
#include "shell/MenuBarStatsViewModel.h"
#include "shell/TraylessFallback.h"
#include "shell/TrayPresence.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Relative luminance and contrast ratio as the accessibility guidelines define them.
qreal luminance(const QColor &color)
{
    // Turns a gamma-encoded channel from 0 to 1 into linear light. Mid grey 0x80 is about 0.502
    // and comes out near 0.216, so it is much darker than half of white.
    const auto channel = [](qreal value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The order of the two colours does not matter, as the lighter one is always divided by the darker
// one. The result runs from 1 for equal colours to 1.05 / 0.05 = 21 for white and black, and the
// added 0.05 keeps black from dividing by zero.
qreal contrast(const QColor &a, const QColor &b)
{
    const qreal first = luminance(a) + 0.05;
    const qreal second = luminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

// The share of the icon's covered pixels that stand out from the panel by at least 3:1 once
// drawn on it, as the panel shows them.
qreal legibleShare(const QImage &icon, const QColor &panel)
{
    QImage onPanel(icon.size(), QImage::Format_ARGB32_Premultiplied);
    onPanel.fill(panel);
    {
        // The inner block ends the painter before the picture is read.
        QPainter painter(&onPanel);
        painter.drawImage(0, 0, icon);
    }
    // Coverage has to come from the icon's own alpha, since the picture drawn on an opaque panel
    // is opaque everywhere.
    const QImage straight = icon.convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    int legible = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // Pixels less than half covered, such as soft edges, blend into the panel and are left
            // out of both counts.
            if (straight.pixelColor(x, y).alpha() < 128)
                continue;
            ++covered;
            if (contrast(onPanel.pixelColor(x, y), panel) >= 3.0)
                ++legible;
        }
    }
    // An icon with nothing drawn counts as 0, so it fails the caller's check and does not pass for
    // want of pixels.
    return covered == 0 ? 0.0 : qreal(legible) / covered;
}

} // namespace

// The pieces a shell is made of, owned by the test.
struct ShellFixture
{
    // Without a feed the updater gets an empty URL, which leaves updates unavailable. The theme
    // controller comes from outside because the tests share one.
    explicit ShellFixture(ThemeController &theme, const QUrl &feed = {})
        : updater(feed, u"0.1.0"_s, nullptr)
        , shell(ApplicationShell::Parts {navigation, stats, theme, &updater, {}})
    {
    }

    // The shell is handed the members above it, so it must stay last: it is then built after them
    // and destroyed before them.
    AppNavigationState navigation;
    MenuBarStatsViewModel stats {[] { return QList<Download>(); }};
    AppUpdater updater;
    ApplicationShell shell;
};

class TestShell final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void closingHidesAndShowingRestores();
    void presenterRestoresAMinimisedWindow();
    void settingsCommand();
    void quitRequestsReachTheHandler();
    void quitWithoutAHandlerQuits();
    void menuCommands_data();
    void menuCommands();
    void theme_data();
    void theme();
    void themeIsAppliedAtStart();
    void trayIconReadsOnAnyPanel_data();
    void trayIconReadsOnAnyPanel();
    void closingTheWindow_data();
    void closingTheWindow();
    void startingHidden_data();
    void startingHidden();
    void shellWithoutATray_data();
    void shellWithoutATray();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ThemeController> m_theme;
    // The style and palette found at the start, which the "system" theme is compared with.
    QString m_systemStyle;
    QPalette m_systemPalette;
};

void TestShell::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Must come before the theme controller is made and before any test writes a setting, so that
    // the user's own settings stay untouched.
    AppSettings::setStore(std::make_shared<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat));
    LocalizationCenter::shared().setLocale(AppLocale::en);
    ApplicationShell::configureApplication();
    // A system style other than the one "light" and "dark" use, so that going back shows.
    QApplication::setStyle(u"Windows"_s);
    // What "system" must give back; made before anything changes the style.
    m_systemStyle = ContrastStyle::nameOf(QApplication::style());
    m_systemPalette = QApplication::palette();
    m_theme = std::make_unique<ThemeController>();
}

// Qt Test calls this before every test function and every data row, so a theme left by one row
// does not reach the next.
void TestShell::init()
{
    AppSettings::setTheme(u"system"_s);
    m_theme->applyTheme();
}

void TestShell::closingHidesAndShowingRestores()
{
    ShellFixture fixture(*m_theme);
    MainWindow &window = fixture.shell.mainWindow();
    QCOMPARE(WindowPresenter::mainWindow(), &window);
    // With Qt's default, closing the only window could end the application, and hiding to the tray
    // would not work.
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    fixture.shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    fixture.navigation.setSelectedSection(SidebarSection::queue);
    // The QPointer turns null if the screen is deleted, which is how the check after closing tells
    // a hidden window from a rebuilt one.
    const QPointer<QWidget> queue = window.contentView()->currentScreen();

    // A false result means that the close event was refused. The window then disappears by being
    // hidden, and its screens live on.
    QVERIFY(!window.close()); // the close button
    QVERIFY(!window.isVisible());
    QVERIFY(queue);

    WindowPresenter::showMainWindow();
    QVERIFY(window.isVisible());
    QCOMPARE(window.contentView()->currentScreen(), queue.data());
    QCOMPARE(fixture.navigation.selectedSection(), SidebarSection::queue);

    // Already in front: nothing changes.
    const QRect geometry = window.geometry();
    WindowPresenter::showMainWindow();
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), geometry);
}

void TestShell::presenterRestoresAMinimisedWindow()
{
    ShellFixture fixture(*m_theme);
    MainWindow &window = fixture.shell.mainWindow();
    window.showMinimized();
    WindowPresenter::showMainWindow();
    // A minimised window also counts as visible in Qt, so this check alone would not prove that it
    // was restored.
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
}

void TestShell::settingsCommand()
{
    ShellFixture fixture(*m_theme);
    MainWindow &window = fixture.shell.mainWindow();
    // Attached before the first trigger, so the count of 1 below covers two triggers, of which
    // only the first changes the section.
    QSignalSpy changes(&fixture.navigation, &AppNavigationState::selectedSectionChanged);
    QCOMPARE(window.settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QVERIFY(!window.isVisible());

    window.settingsAction()->trigger();
    QCOMPARE(fixture.navigation.selectedSection(), SidebarSection::settings);
    QVERIFY(window.isVisible());
    // The screen must exist by now, not merely be selected.
    QVERIFY(window.contentView()->screen(SidebarSection::settings));

    // With Settings already selected the section is not assigned again.
    window.settingsAction()->trigger();
    QCOMPARE(changes.count(), 1);

    // The tray menu's command does the same while the window is hidden.
    fixture.navigation.setSelectedSection(SidebarSection::watch);
    // Closing hides the window here, which sets up the case of a tray command given while nothing
    // is on screen.
    window.close();
    QVERIFY(!window.isVisible());
    fixture.shell.trayMenu().settingsAction()->trigger();
    QCOMPARE(fixture.navigation.selectedSection(), SidebarSection::settings);
    QVERIFY(window.isVisible());
}

void TestShell::quitRequestsReachTheHandler()
{
    ShellFixture fixture(*m_theme);
    int requests = 0;
    // The handler takes the place of quitting, so the test can go on and count. The window's
    // action, the tray's action and the direct call must each arrive once, which makes 3.
    fixture.shell.setQuitHandler([&requests] { ++requests; });
    QCOMPARE(fixture.shell.mainWindow().quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    fixture.shell.mainWindow().quitAction()->trigger();
    fixture.shell.trayMenu().quitAction()->trigger();
    fixture.shell.requestQuit();
    QCOMPARE(requests, 3);
}

void TestShell::quitWithoutAHandlerQuits()
{
    ShellFixture fixture(*m_theme);
    fixture.shell.show();
    // The event loop ends with 0 when the request quits it, and with 1 when nothing does.
    QTimer::singleShot(0, &fixture.shell, [&fixture] { fixture.shell.mainWindow().quitAction()->trigger(); });
    // Ends the loop with a failure after five seconds where it would otherwise hang. The zero
    // timer above fires only once exec is running, as a quit asked for earlier would have no loop
    // to end.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestShell::menuCommands_data()
{
    QTest::addColumn<QUrl>("feed");
    QTest::addColumn<bool>("updates");

    QTest::newRow("no feed") << QUrl() << false;
    // A relative URL has neither scheme nor host, so a URL that is merely not empty does not make
    // updates available.
    QTest::newRow("not a web address") << QUrl(u"feed.json"_s) << false;
    QTest::newRow("feed") << QUrl(u"https://updates.example.org/reelhold/latest.json"_s) << true;
}

void TestShell::menuCommands()
{
    QFETCH(QUrl, feed);
    QFETCH(bool, updates);
    ShellFixture fixture(*m_theme, feed);
    const MainWindow &window = fixture.shell.mainWindow();
    QCOMPARE(fixture.updater.isAvailable(), updates);

    const QList<QAction *> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QList<QAction *> items = menus.at(0)->menu()->actions();
    // Separators are dropped, so the comparison covers which commands there are and their order,
    // but not how they are grouped.
    items.removeIf([](const QAction *item) { return item->isSeparator(); });
    // The actions are compared as pointers: the menu must hold the very objects the window hands
    // out, not others with the same text.
    QList<QAction *> expected {window.aboutAction()};
    if (updates)
        expected.append(window.checkForUpdatesAction());
    expected.append({window.settingsAction(), window.quitAction()});
    QCOMPARE(items, expected);
    // Without updates the action is null, not just hidden or disabled, so callers have to test it
    // before use.
    QCOMPARE(window.checkForUpdatesAction() != nullptr, updates);

    if (updates)
        QCOMPARE(window.checkForUpdatesAction()->text(), t(u"menu.checkForUpdates"));
    QCOMPARE(window.settingsAction()->text(), t(u"menubar.settings"));
    QCOMPARE(window.quitAction()->text(), t(u"menubar.quit"));

    // The window already exists when the language changes, so its texts must follow without being
    // rebuilt.
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    QCOMPARE(window.settingsAction()->text(), Localization::text(AppLocale::vi, u"menubar.settings"));
    // The locale is shared by the whole process, and later tests expect English.
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestShell::theme_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("scheme"); // ThemeController::Scheme

    QTest::newRow("light") << u"light"_s << int(ThemeController::Scheme::light);
    QTest::newRow("dark") << u"dark"_s << int(ThemeController::Scheme::dark);
    QTest::newRow("system") << u"system"_s << int(ThemeController::Scheme::system);
    // Only the exact lower-case words choose a scheme. Other case, added blanks, an empty value
    // and unknown words all fall back to "system".
    QTest::newRow("capital D") << u"Dark"_s << int(ThemeController::Scheme::system);
    QTest::newRow("capital L") << u"LIGHT"_s << int(ThemeController::Scheme::system);
    QTest::newRow("blank around") << u" dark"_s << int(ThemeController::Scheme::system);
    QTest::newRow("empty") << QString() << int(ThemeController::Scheme::system);
    QTest::newRow("garbage") << u"solarized"_s << int(ThemeController::Scheme::system);
}

void TestShell::theme()
{
    QFETCH(QString, value);
    QFETCH(int, scheme);
    ShellFixture fixture(*m_theme);
    fixture.shell.show();
    QWidget *screen = fixture.shell.mainWindow().contentView()->currentScreen();
    const auto expected = static_cast<ThemeController::Scheme>(scheme);

    // From each of the other appearances, so that "system" has something to undo.
    for (const QString &before : {u"dark"_s, u"light"_s, u"system"_s}) {
        m_theme->setTheme(before);
        m_theme->setTheme(value);
        // The setting keeps the text as given even when it is not understood: "Dark" is stored as
        // "Dark" while the applied scheme is "system". What an empty value reads back as is not
        // checked.
        if (!value.isEmpty())
            QCOMPARE(AppSettings::theme(), value);
        QCOMPARE(m_theme->appliedScheme(), expected);
        // Starts from the look recorded at the start, which is what "system" and every value not
        // understood must bring back. Light and dark replace both palette and style.
        QPalette wanted = m_systemPalette;
        QString style = m_systemStyle;
        if (expected == ThemeController::Scheme::light) {
            wanted = ThemeController::lightPalette();
            style = u"fusion"_s;
        } else if (expected == ThemeController::Scheme::dark) {
            wanted = ThemeController::darkPalette();
            style = u"fusion"_s;
        }
        // Lower case on both sides, because style names are not spelled with the same capitals
        // everywhere.
        QCOMPARE(ContrastStyle::nameOf(QApplication::style()).toLower(), style.toLower());
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                               QPalette::Highlight}) {
            // The application's palette must be right as soon as setTheme returns, so there is no
            // retry here, unlike for the widgets.
            QCOMPARE(QApplication::palette().color(role), wanted.color(role));
            // Windows and the tray menu follow as soon as the event loop runs.
            QTRY_COMPARE(screen->palette().color(role), wanted.color(role));
            QTRY_COMPARE(fixture.shell.trayMenu().palette().color(role), wanted.color(role));
        }
    }
}

void TestShell::themeIsAppliedAtStart()
{
    // Writes the setting only. The controller still has "system" from init, so the dark scheme
    // seen below must come from building the shell.
    AppSettings::setTheme(u"dark"_s);
    ShellFixture fixture(*m_theme);
    QCOMPARE(m_theme->appliedScheme(), ThemeController::Scheme::dark);
    QCOMPARE(fixture.shell.mainWindow().palette().color(QPalette::Window),
             ThemeController::darkPalette().color(QPalette::Window));
    // Lightness runs from 0 to 255. The two bounds make sure the palettes really are dark and
    // light, which comparing a palette with itself could not show.
    QVERIFY(ThemeController::darkPalette().color(QPalette::Window).lightness() < 80);
    QVERIFY(ThemeController::lightPalette().color(QPalette::Window).lightness() > 200);
}

void TestShell::trayIconReadsOnAnyPanel_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QColor>("panel");

    // The panel's colour does not follow from the application's theme, so each of the three themes
    // meets each of the six panels, 18 rows in all.
    const QList<std::pair<const char *, QColor>> panels {
        {"white", QColor(0xff, 0xff, 0xff)}, {"light grey", QColor(0xe8, 0xe8, 0xe8)},
        {"mid grey", QColor(0x80, 0x80, 0x80)}, {"dark grey", QColor(0x30, 0x30, 0x30)},
        {"black", QColor(0, 0, 0)},          {"dark blue", QColor(0x10, 0x20, 0x40)}};
    for (const QString &theme : {u"light"_s, u"dark"_s, u"system"_s}) {
        for (const auto &[name, colour] : panels)
            QTest::addRow("%s theme, %s panel", qPrintable(theme), name) << theme << colour;
    }
}

void TestShell::trayIconReadsOnAnyPanel()
{
    QFETCH(QString, theme);
    QFETCH(QColor, panel);
    // Set before the shell is built, so the icon is made under the theme in question.
    m_theme->setTheme(theme);
    ShellFixture fixture(*m_theme);
    fixture.shell.show();
    // Installed also where no tray is there yet: Qt puts it in place once one appears.
    QSystemTrayIcon *tray = fixture.shell.trayIcon();
    QVERIFY(tray);
    for (const int size : {16, 22, 32}) {
        const QImage icon = tray->icon().pixmap(size, size).toImage();
        // QIcon may return a smaller pixmap than asked for, so the width shows that the icon
        // really comes in this size. The legibility check then needs a share of 0.3: 30 of 100
        // covered pixels pass, 29 do not.
        QCOMPARE(icon.width(), size);
        // Most of what is drawn stands out, whatever the panel and the application's theme.
        QVERIFY2(legibleShare(icon, panel) >= 0.3,
                 qPrintable(u"%1 px: %2"_s.arg(size).arg(legibleShare(icon, panel))));
    }
}

namespace {

// What a TraylessFallback asked of the application, with the answers it is to get.
struct FallbackWorld
{
    // The flags are answers that a test sets, and the integers count the calls made. A test may
    // change an answer while the fallback is in use, since each one is read at the time of the
    // call.
    bool trayReachable = false;
    // "unknown" stands for a question that fails: the future carries an exception and no value.
    enum class Work { none, some, unknown } work = Work::none;
    bool noticeShown = true;
    int quits = 0;
    int notices = 0;
    int shows = 0;

    // The functions keep pointers to this object and to the window, so both must outlive the
    // fallback and this object must not be moved. The tests declare the fallback last for that
    // reason.
    TraylessFallback::Collaborators collaborators(QWidget &window)
    {
        return {
            [this] { return trayReachable; },
            [this] {
                if (work == Work::unknown)
                    return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error("locked")));
                return QtFuture::makeReadyFuture(work == Work::some);
            },
            [this] {
                // Counts the attempt even if the notice is then reported as not shown.
                ++notices;
                return QtFuture::makeReadyFuture(noticeShown);
            },
            [this] { ++quits; },
            [this, &window] {
                // Really shows the window besides counting, so that a test can check both the call
                // and its effect.
                ++shows;
                window.show();
            },
        };
    }
};

} // namespace

void TestShell::closingTheWindow_data()
{
    QTest::addColumn<bool>("tray");
    // The enum travels as an int, which Qt Test can store in a column without further
    // registration.
    QTest::addColumn<int>("work");
    QTest::addColumn<bool>("noticeShown");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("notices");

    using Work = FallbackWorld::Work;
    QTest::newRow("tray, nothing to do") << true << int(Work::none) << true << u"hidden"_s << 0;
    QTest::newRow("tray, work") << true << int(Work::some) << true << u"hidden"_s << 0;
    // Without a tray, closing ends the application only when it is known that no work is left.
    QTest::newRow("no tray, nothing to do") << false << int(Work::none) << true << u"quit"_s << 0;
    QTest::newRow("no tray, work") << false << int(Work::some) << true << u"hidden"_s << 1;
    // A store that cannot answer gives nothing up on a guess.
    QTest::newRow("no tray, work unknown") << false << int(Work::unknown) << true << u"hidden"_s << 1;
    // Nothing would lead back to a hidden window: the task bar still does to a minimised one.
    QTest::newRow("no tray, work, no notice") << false << int(Work::some) << false << u"minimised"_s << 1;
}

void TestShell::closingTheWindow()
{
    QFETCH(bool, tray);
    QFETCH(int, work);
    QFETCH(bool, noticeShown);
    QFETCH(QString, outcome);
    QFETCH(int, notices);

    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FallbackWorld world;
    world.trayReachable = tray;
    world.work = FallbackWorld::Work(work);
    world.noticeShown = noticeShown;
    // The wait is left at its default here, as only startHidden is tested with one of its own.
    TraylessFallback fallback(&window, world.collaborators(window));

    // Called directly, without a close event, so hiding, minimising or leaving the window alone is
    // the fallback's own doing.
    fallback.closeRequested();
    if (outcome == u"quit") {
        // The answers come through futures, so the outcome is awaited even though the futures are
        // already finished.
        QTRY_COMPARE(world.quits, 1);
        QVERIFY(window.isVisible()); // nothing flashes on the way out
    } else if (outcome == u"minimised") {
        QTRY_VERIFY(window.isMinimized());
        // Minimised must not also mean hidden, or the task bar would have nothing to lead back to.
        QVERIFY(window.isVisible());
    } else {
        QTRY_VERIFY(!window.isVisible());
    }
    // Leaves time for a late or repeated call, which the retries above would miss because they
    // stop at the first match.
    QTest::qWait(50);
    QCOMPARE(world.quits, outcome == u"quit" ? 1 : 0);
    QCOMPARE(world.notices, notices);
}

void TestShell::startingHidden_data()
{
    QTest::addColumn<bool>("trayAtStart");
    QTest::addColumn<bool>("trayComesLater");
    QTest::addColumn<bool>("noticeShown");
    QTest::addColumn<int>("notices");
    QTest::addColumn<bool>("windowShown");

    // Work stays at "none" in all four rows. Starting hidden still never quits, whereas closing
    // the window without a tray would.
    QTest::newRow("tray") << true << false << true << 0 << false;
    QTest::newRow("tray comes during the wait") << false << true << true << 0 << false;
    QTest::newRow("no tray") << false << false << true << 1 << false;
    QTest::newRow("no tray, no notice") << false << false << false << 1 << true;
}

void TestShell::startingHidden()
{
    QFETCH(bool, trayAtStart);
    QFETCH(bool, trayComesLater);
    QFETCH(bool, noticeShown);
    QFETCH(int, notices);
    QFETCH(bool, windowShown);

    // Short enough for a test, yet longer than the 50 ms after which the late tray appears.
    constexpr std::chrono::milliseconds wait {200};
    QWidget window;
    FallbackWorld world;
    world.trayReachable = trayAtStart;
    world.noticeShown = noticeShown;
    TraylessFallback fallback(&window, world.collaborators(window), wait);

    fallback.startHidden();
    if (trayComesLater) {
        QTest::qWait(50);
        // The answer has to change before the fallback is told, because it may ask again at once.
        world.trayReachable = true;
        fallback.trayChanged();
    }
    // Three times the wait, 600 ms, so the decision has been made by now and a missing notice is
    // not just a late one.
    QTest::qWait(int(wait.count()) * 3);
    QCOMPARE(world.notices, notices);
    QCOMPARE(window.isVisible(), windowShown);
    // The window must come up through the given function, and only once, not by some other way.
    QCOMPARE(world.shows, windowShown ? 1 : 0);
    QCOMPARE(world.quits, 0);
}

void TestShell::shellWithoutATray_data()
{
    QTest::addColumn<bool>("work");
    QTest::newRow("nothing to do") << false;
    QTest::newRow("work") << true;
}

// A desktop with neither an X tray nor a bus: no icon is made, and the close button goes as
// without a tray.
void TestShell::shellWithoutATray()
{
    QFETCH(bool, work);

    // The name belongs to no open connection, so there is nothing to wait for and the answer must
    // be settled at once.
    TrayPresence presence(QDBusConnection(u"no such bus"_s));
    QVERIFY(presence.isSettled());
    QVERIFY(!presence.hasAny());
    AppNavigationState navigation;
    MenuBarStatsViewModel stats {[] { return QList<Download>(); }};
    int notices = 0;
    // Built by hand because ShellFixture leaves these optional parts at their defaults. The
    // presence is passed as a pointer and so must outlive the shell.
    ApplicationShell::Parts parts {navigation, stats, *m_theme, nullptr, {}};
    parts.trayPresence = &presence;
    parts.hasBackgroundWork = [work] { return QtFuture::makeReadyFuture(work); };
    parts.postKeepsRunningNotice = [&notices] {
        ++notices;
        return QtFuture::makeReadyFuture(true);
    };
    ApplicationShell shell(std::move(parts));
    int quits = 0;
    // Keeps the quit from ending the test program and lets it be counted.
    shell.setQuitHandler([&quits] { ++quits; });
    shell.show();
    MainWindow &window = shell.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // No tray means no icon object at all, so users of trayIcon() must expect null.
    QVERIFY(!shell.trayIcon());
    QVERIFY(!shell.isTrayReachable());

    // The close event is refused in both rows. With work the window is hidden afterwards, and
    // without work the quit handler is called.
    QVERIFY(!window.close());
    if (work)
        QTRY_VERIFY(!window.isVisible());
    else
        QTRY_COMPARE(quits, 1);
    QTest::qWait(50);
    // With work there is one notice and no quit, and without work one quit and no notice, so the
    // two never come together.
    QCOMPARE(quits, work ? 0 : 1);
    QCOMPARE(notices, work ? 1 : 0);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
