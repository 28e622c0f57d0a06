/*
 * Checks a menu whose first entry counts running downloads and whose other entries show the
 * window, open Settings or ask to quit. Each test builds a MenuBarStatsViewModel around a callable
 * that returns records; the menu tests hand it, with a navigation state, to a MenuBarContentView,
 * then trigger actions and read texts. Records are read on another thread, so counts are awaited
 * with QTRY_COMPARE, and fixed waits show that nothing more arrives. The main window, settings
 * store and language are shared by the whole process, so they are set before a test uses them.
 */
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "shell/WindowPresenter.h"
#include "data/AppDatabase.h"
#include "data/DatabaseQueue.h"
#include "data/DownloadRepository.h"
#include "shell/MenuBarContentView.h"
#include "shell/MenuBarStatsViewModel.h"

#include <QAction>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Builds the expected entry from the same key that the menu uses, in the current language, so the
// tests compare numbers without fixing the wording.
QString countText(int count)
{
    return t(u"menubar.downloads", {{u"count", QString::number(count)}});
}

// The tests that use this care about the status alone; the other fields keep their defaults.
Download recordWithStatus(DownloadStatus status)
{
    Download record;
    record.status = status;
    return record;
}

} // namespace

// Qt Test calls initTestCase once, then wraps each test slot in init and cleanup, even when the
// test fails.
class TestMenuBar final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void countFollowsTheRecords();
    void unreadableRecordsCountAsNone();
    void recordsAreReadOffTheGuiThread();
    void aLaterRefreshWins();
    void startingTwiceListensOnce();
    void settingsShowsTheWindowOnSettings();
    void showBringsBackAHiddenWindow();
    void quitIsOnlyRequested();
    void textsFollowTheLanguage();

private:
    // Holds the settings file and lends its path to the inserted records as their folder. The
    // directory is removed with this object.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owned here; WindowPresenter is given just the raw pointer.
    std::unique_ptr<QWidget> m_window;
};

void TestMenuBar::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppSettings::setStore(std::make_shared<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat));
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestMenuBar::init()
{
    // A new QWidget is hidden until shown, so no test inherits visibility from the one before.
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 300);
    WindowPresenter::setMainWindow(m_window.get());
}

void TestMenuBar::cleanup()
{
    m_window.reset();
    // textsFollowTheLanguage leaves Vietnamese set, and a failed check there returns early, so the
    // language is put back here.
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestMenuBar::countFollowsTheRecords()
{
    const AppDatabase database = AppDatabase::inMemory();
    const DownloadRepository repository(database.dbQueue());
    // The repository is captured by value, so the callable has its own copy when it runs on the
    // reading thread.
    MenuBarStatsViewModel stats([repository] { return repository.list(); });
    AppNavigationState navigation;
    MenuBarContentView menu(stats, navigation);
    // Before start, the menu already shows a count of zero.
    QCOMPARE(menu.countAction()->text(), countText(0));

    // Two running, three waiting, one finished: only the running ones count.
    const qint64 first = repository.insert(u"https://example.org/1"_s, u"One"_s, u"best"_s, m_dir->path());
    // A new record counts as running without a setStatus call; One and Two make up the 2 expected
    // below.
    repository.insert(u"https://example.org/2"_s, u"Two"_s, u"best"_s, m_dir->path());
    for (int i = 0; i < 3; ++i) {
        const qint64 id = repository.insert(u"https://example.org/q"_s, u"Waiting"_s, u"best"_s, m_dir->path());
        repository.setStatus(id, DownloadStatus::queued);
    }
    const qint64 done = repository.insert(u"https://example.org/d"_s, u"Done"_s, u"best"_s, m_dir->path());
    repository.setStatus(done, DownloadStatus::completed);

    // The records already exist when listening begins, so the first count must include them.
    stats.start(database.dbQueue()->changes());
    QTRY_COMPARE(menu.countAction()->text(), countText(2));

    // A download that finishes stops being counted as soon as its record says so.
    QSignalSpy changes(&stats, &MenuBarStatsViewModel::activeDownloadCountChanged);
    // The spy was attached after the count had settled at 2, so it should hear one signal, for the
    // step from 2 to 1.
    repository.setStatus(first, DownloadStatus::completed);
    QTRY_COMPARE_WITH_TIMEOUT(menu.countAction()->text(), countText(1), 1000);
    QCOMPARE(changes.count(), 1);
    // A write that leaves the count as it was is not announced again.
    repository.setStatus(done, DownloadStatus::error);
    // Neither completed nor error counts as running. The wait gives the read after this write time
    // to finish; checking at once could pass before it ran.
    QTest::qWait(300);
    QCOMPARE(changes.count(), 1);
}

void TestMenuBar::unreadableRecordsCountAsNone()
{
    // Atomic because the test changes it while the callable may run on another thread.
    std::atomic<bool> failing {false};
    MenuBarStatsViewModel stats([&failing] {
        if (failing)
            throw std::runtime_error("database is locked");
        return QList<Download> {recordWithStatus(DownloadStatus::downloading)};
    });
    stats.refresh();
    // The count has to reach 1 first: it starts at 0, so a failed read would otherwise look the
    // same as no read.
    QTRY_COMPARE(stats.activeDownloadCount(), 1);
    failing = true;
    stats.refresh();
    QTRY_COMPARE(stats.activeDownloadCount(), 0);
    failing = false;
    stats.refresh();
    // A failure must not stop later refreshes from working.
    QTRY_COMPARE(stats.activeDownloadCount(), 1);
}

void TestMenuBar::recordsAreReadOffTheGuiThread()
{
    std::atomic<QThread *> reader {nullptr};
    MenuBarStatsViewModel stats([&reader] {
        reader = QThread::currentThread();
        return QList<Download> {recordWithStatus(DownloadStatus::downloading)};
    });
    stats.refresh();
    // A count of 1 proves that the callable has run, so the pointer below has been stored.
    QTRY_COMPARE(stats.activeDownloadCount(), 1);
    QVERIFY(reader.load() != nullptr);
    // Test slots run on the GUI thread, so currentThread() here is the thread that must not do the
    // reading.
    QVERIFY(reader.load() != QThread::currentThread());
}

void TestMenuBar::aLaterRefreshWins()
{
    // The first read is slow and sees an older state; the second, quick one must not be
    // overwritten by it when it finally arrives.
    std::atomic<int> calls {0};
    MenuBarStatsViewModel stats([&calls] {
        // fetch_add returns the value before the addition, so just the first call sees 0 and takes
        // the slow path.
        if (calls.fetch_add(1) == 0) {
            QThread::msleep(400);
            // Parentheses matter: this makes a list of five equal records, while the braces below
            // make a list of one.
            return QList<Download>(5, recordWithStatus(DownloadStatus::downloading));
        }
        return QList<Download> {recordWithStatus(DownloadStatus::downloading)};
    });
    stats.refresh();
    // Waits until the slow read has claimed call 0; otherwise the second refresh might become the
    // slow one.
    QTRY_COMPARE(calls.load(), 1);
    stats.refresh();
    QTRY_COMPARE(stats.activeDownloadCount(), 1);
    // 700 ms outlasts the 400 ms sleep, so a late count of 5 would have arrived and would show.
    QTest::qWait(700);
    QCOMPARE(stats.activeDownloadCount(), 1);
}

void TestMenuBar::startingTwiceListensOnce()
{
    const AppDatabase database = AppDatabase::inMemory();
    QCoreApplication::processEvents(); // the schema's own writes are announced first
    std::atomic<int> calls {0};
    MenuBarStatsViewModel stats([&calls] {
        ++calls;
        return QList<Download>();
    });
    stats.start(database.dbQueue()->changes());
    // The second call must change nothing; a second listener could double the reads counted below.
    stats.start(database.dbQueue()->changes());
    QVERIFY(stats.isStarted());
    QTRY_COMPARE(calls.load(), 1);
    // Nothing written: nothing read, however long the application idles.
    QTest::qWait(500);
    QCOMPARE(calls.load(), 1);
    // One burst of writes: one read.
    const DownloadRepository repository(database.dbQueue());
    repository.insert(u"https://example.org/1"_s, u"One"_s, u"best"_s, m_dir->path());
    repository.insert(u"https://example.org/2"_s, u"Two"_s, u"best"_s, m_dir->path());
    // Both inserts together take the calls from 1 to 2; a read for each would give 3, which the
    // wait below would reveal.
    QTRY_COMPARE(calls.load(), 2);
    QTest::qWait(300);
    QCOMPARE(calls.load(), 2);
}

void TestMenuBar::settingsShowsTheWindowOnSettings()
{
    MenuBarStatsViewModel stats([] { return QList<Download>(); });
    AppNavigationState navigation;
    MenuBarContentView menu(stats, navigation);
    QSignalSpy changes(&navigation, &AppNavigationState::selectedSectionChanged);
    QVERIFY(!m_window->isVisible());

    menu.settingsAction()->trigger();
    // No waiting is needed: trigger() has changed the section and shown the window by the time it
    // returns.
    QCOMPARE(navigation.selectedSection(), SidebarSection::settings);
    QVERIFY(m_window->isVisible());

    // Already on Settings: the section is not assigned again.
    m_window->hide();
    menu.settingsAction()->trigger();
    // Two triggers, one section change: the second still has to show the hidden window.
    QCOMPARE(changes.count(), 1);
    QVERIFY(m_window->isVisible());
}

void TestMenuBar::showBringsBackAHiddenWindow()
{
    MenuBarStatsViewModel stats([] { return QList<Download>(); });
    AppNavigationState navigation;
    // A new state starts on Home, so choosing Library makes an unwanted reset of the section
    // visible.
    navigation.setSelectedSection(SidebarSection::library);
    MenuBarContentView menu(stats, navigation);

    m_window->show();
    // Ensures that the window has really been on screen before it is hidden.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->hide();
    menu.showAction()->trigger();
    QVERIFY(m_window->isVisible());
    QCOMPARE(navigation.selectedSection(), SidebarSection::library);

    // A minimized window still reports isVisible() as true, so isMinimized() is the check that
    // matters here.
    m_window->showMinimized();
    menu.showAction()->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
}

void TestMenuBar::quitIsOnlyRequested()
{
    MenuBarStatsViewModel stats([] { return QList<Download>(); });
    AppNavigationState navigation;
    MenuBarContentView menu(stats, navigation);
    QSignalSpy requests(&menu, &MenuBarContentView::quitRequested);
    // The menu only emits a signal; acting on it is left to whoever is connected, here just the
    // spy.
    menu.quitAction()->trigger();
    QCOMPARE(requests.count(), 1);
}

void TestMenuBar::textsFollowTheLanguage()
{
    MenuBarStatsViewModel stats([] { return QList<Download> {recordWithStatus(DownloadStatus::downloading)}; });
    AppNavigationState navigation;
    MenuBarContentView menu(stats, navigation);
    stats.refresh();
    QTRY_COMPARE(menu.countAction()->text(), countText(1));

    // The menu's order: count, divider, show, settings, quit.
    const QList<QAction *> actions = menu.actions();
    // The divider counts as an action too. The size is checked first because at() requires a valid
    // index.
    QCOMPARE(actions.size(), 5);
    QCOMPARE(actions.at(0), menu.countAction());
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(actions.at(2), menu.showAction());
    QCOMPARE(actions.at(3), menu.settingsAction());
    QCOMPARE(actions.at(4), menu.quitAction());

    // There is no refresh after this, so the count entry must be worded again from the number it
    // already has.
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    const Localization::Argument one[] {{u"count", u"1"}};
    // The language is named explicitly, so the expected text does not depend on the switch being
    // tested.
    QCOMPARE(menu.countAction()->text(), Localization::text(AppLocale::vi, u"menubar.downloads", one));
    QCOMPARE(menu.showAction()->text(), Localization::text(AppLocale::vi, u"menubar.show"));
    QCOMPARE(menu.settingsAction()->text(), Localization::text(AppLocale::vi, u"menubar.settings"));
    QCOMPARE(menu.quitAction()->text(), Localization::text(AppLocale::vi, u"menubar.quit"));
}

// Creates the QApplication that the widgets need, then runs the slots. The moc include is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestMenuBar)
#include "tst_menu_bar.moc"
