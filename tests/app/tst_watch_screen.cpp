// The Watch screen on a real database file, with the real yt-dlp listing the loopback site's
// channels; a stand-in yt-dlp only where a test needs an exact document or a slow answer.
// Widgets run offscreen and are driven by keyboard and clicks, as a user would.

#include "AccessibleTestSupport.h"
#include "data/AppDatabase.h"
#include "data/WatchedChannelRepository.h"
#include "domain/YtdlpClient.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "composition/SharedScreens.h"
#include "screens/watch/ToggleSwitch.h"
#include "screens/watch/WatchChannelList.h"
#include "screens/watch/WatchChannelListModel.h"
#include "screens/watch/WatchChannelRow.h"
#include "screens/watch/WatchView.h"
#include "screens/watch/WatchViewModel.h"
#include "services/AppServices.h"
#include "settings/AppSettings.h"

#include "FakeTool.h"
#include "FixtureSite.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// An upper limit for steps that wait on a real yt-dlp process. The waits end as soon as their
// condition holds, so a generous value costs time only when a test fails.
constexpr int ytdlpTimeoutMs = 30000;

// The message the screen is expected to show when adding fails: the translated lead, a colon and
// the reason. With "refused" as the description it ends in ": refused".
QString addError(const QString &description)
{
    return t(u"watch.addError") + u": "_s + description;
}

struct Accessible
{
    QAccessible::Role role;
    QString name;
};

// Asks Qt's accessibility layer what a screen reader would be told. A widget without an interface
// gives NoRole and an empty name, so the comparison fails instead of a null pointer being
// followed.
Accessible accessibleOf(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? Accessible{face->role(), face->text(QAccessible::Name)} : Accessible{QAccessible::NoRole, {}};
}

} // namespace

// init() and cleanup() run around each test and each data row, so each gets an empty database and
// builds its own view. The fixture site, the settings and the temporary folder are shared by the
// whole run.
class TestWatchScreen final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void addStoresTheChannelWithItsNewestVideosKnown();
    void channelTitle_data();
    void channelTitle();
    void refusedLinksRunNothing_data();
    void refusedLinksRunNothing();
    void failedListingStoresNothing_data();
    void failedListingStoresNothing();
    void failedStoreLeavesNoHalfAddedChannel();
    void textTypedDuringAnAddIsKept();
    void switchPausesAndResumes();
    void refusedSwitchShowsTheErrorAndGoesBack();
    void switchOutlivesAReloadReadBeforeIt();
    void removeAsksFirst();
    void refusedRemovalKeepsTheChannel();
    void rowsAreReachableAndNamed();
    void textsFollowTheLanguage();
    void theApplicationBuildsTheScreenOnTheSharedServices();

private:
    void makeView(const QString &ytdlp);
    // A trigger that makes the store refuse a statement, with SQLite's message "refused".
    void refuse(const char *when);
    WatchChannelRow *row(int index) const;
    // Waits until the list shows `count` rows, laid out and visible.
    void waitForRows(int count);
    qint64 storeChannel(const QString &url, const QString &title) const;

    // Started once in initTestCase(). Tests give their channels different names, so one does not
    // see the listing of another.
    FixtureSite m_site;
    QTemporaryDir m_dir;
    // The one queue through which the tests reach the database: the repository is built on it,
    // refuse() adds its triggers through it, and switchOutlivesAReloadReadBeforeIt() blocks it to
    // hold the screen's work back.
    std::shared_ptr<DatabaseQueue> m_queue;
    std::optional<WatchedChannelRepository> m_repository;
    std::unique_ptr<WatchView> m_view;
    // Declared after the view, since it watches the view's model and has to go before it.
    std::unique_ptr<QAbstractItemModelTester> m_modelTester;
};

// Points the data folder and the settings at the temporary directory before a screen is built, so
// the user's own are left alone. The output folder set here is the one that a newly added channel
// is later expected to carry.
void TestWatchScreen::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(u"data"_s)));
    AppSettings::setStore(std::make_shared<QSettings>(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setOutputDir(m_dir.filePath(u"Videos"_s));
    LocalizationCenter::shared().setLocale(AppLocale::en);
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
}

// Deleting the file first makes each test start from an empty store; cleanup() has let go of the
// old queue by then.
void TestWatchScreen::init()
{
    QFile::remove(m_dir.filePath(u"wex-downloader.db"_s));
    m_queue = AppDatabase(m_dir.filePath(u"wex-downloader.db"_s)).dbQueue();
    m_repository.emplace(m_queue);
}

// Takes things down in the reverse order of their use: the tester before the model it watches, the
// view before the store it reads. The language is put back here and not in the test that changes
// it, so it is restored even if that test fails midway.
void TestWatchScreen::cleanup()
{
    m_modelTester.reset();
    m_view.reset();
    m_repository.reset();
    m_queue.reset();
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// Builds the screen on the test's store, with the given program as yt-dlp. Tests that need
// existing channels store them before calling this, so that the first load finds them.
void TestWatchScreen::makeView(const QString &ytdlp)
{
    m_view = std::make_unique<WatchView>(
        new WatchViewModel(*m_repository, std::make_shared<YtdlpClient>(ytdlp)));
    // Checks the model's signals and indexes during the whole test. In this mode an inconsistency
    // counts as a failure of the running test.
    m_modelTester = std::make_unique<QAbstractItemModelTester>(
        &m_view->channelModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The window is really shown, because the visibility checks, the focus and the mouse clicks
    // depend on it.
    m_view->resize(700, 500);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

// The argument is set between the trigger's name and its body: "BEFORE DELETE ON watched_channels"
// gives "CREATE TRIGGER refuse BEFORE DELETE ON watched_channels BEGIN ...". The name is fixed, so
// a test can drop the trigger again, and one can exist at a time. ABORT undoes the statement that
// set it off.
void TestWatchScreen::refuse(const char *when)
{
    m_queue->write([&](Database &database) {
        database.executeScript(u"CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s
                                   .arg(QString::fromUtf8(when)));
    });
}

// Null when there is no such row. Tests that follow the result directly wait for the rows first,
// and they ask again after a change instead of keeping the pointer.
WatchChannelRow *TestWatchScreen::row(int index) const
{
    const QList<WatchChannelRow *> rows = m_view->channelList()->rows();
    return index < rows.size() ? rows.at(index) : nullptr;
}

void TestWatchScreen::waitForRows(int count)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_view->channelList()->rows().size(), count, ytdlpTimeoutMs);
    // Shown comes a turn of the event loop before laid out: the panel grows only once its
    // parent's layout has run, and until then a click lands on a switch of no height.
    for (WatchChannelRow *shown : m_view->channelList()->rows()) {
        QTRY_VERIFY(shown->isVisible());
        QTRY_VERIFY(shown->height() >= shown->minimumSizeHint().height());
    }
}

// Stores a channel behind the screen's back, never checked and with no known videos. The format is
// "mkv", unlike the "mp4" that an add through the screen stores.
qint64 TestWatchScreen::storeChannel(const QString &url, const QString &title) const
{
    return m_repository->insert(url, title, m_dir.filePath(u"Videos"_s), u"mkv"_s);
}

// Follows one add from the typed link to the stored channel and its row. Of seven videos the five
// newest, n7 to n3, must be marked as known, so that the watcher does not download what was there
// before.
void TestWatchScreen::addStoresTheChannelWithItsNewestVideosKnown()
{
    QList<FixtureChannelEntry> entries;
    for (int n = 7; n >= 1; --n)
        entries.append({u"n%1"_s.arg(n), u"Episode %1"_s.arg(n)});
    // Index 2 is n5 (after n7 and n6), so the entry without a link lies among the five that must
    // be known.
    entries[2].hasUrl = false;  // known all the same: the watcher must not treat it as new
    QVERIFY(m_site.setChannel(u"news"_s, u"News"_s, entries));
    makeView(FixtureSite::ytDlpPath());
    QVERIFY(m_view->emptyLabel()->isVisible());

    // Spaces alone do not make a link.
    m_view->urlField()->setFocus();
    QTest::keyClicks(m_view->urlField(), u"   "_s);
    QCOMPARE(m_view->viewModel().url(), u"   "_s);
    QVERIFY(!m_view->addButton()->isEnabled());

    // The link is set as assistive technology or a paste sets it, with no key typed.
    const QString link = m_site.channelUrl(u"news"_s);
    // The spaces around the link are deliberate: the stored address is compared with the bare link
    // further down.
    QVERIFY(AccessibleUse::setText(m_view->urlField(), u"   "_s + link + u"  "_s));
    QVERIFY(m_view->addButton()->isEnabled());
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QTest::mouseClick(m_view->addButton(), Qt::LeftButton);
    // True as soon as the click returns, before yt-dlp has answered. The button is disabled in the
    // same step, which keeps a second add from starting meanwhile.
    QVERIFY(m_view->viewModel().adding());
    QVERIFY(!m_view->addButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->viewModel().adding(), ytdlpTimeoutMs);

    QCOMPARE(m_view->viewModel().errorMessage(), std::nullopt);
    const QList<WatchedChannel> stored = m_repository->list();
    QCOMPARE(stored.size(), 1);
    const WatchedChannel &channel = stored.first();
    QCOMPARE(channel.url, link);
    QCOMPARE(channel.title, u"News"_s);
    QCOMPARE(channel.outputDir, m_dir.filePath(u"Videos"_s));
    QCOMPARE(channel.outputFormat, u"mp4"_s);
    QVERIFY(channel.enabled);
    QVERIFY(channel.lastCheckedAt);
    // Together with the second taken off above, this allows two seconds below and one above, so a
    // time stored in whole seconds still passes.
    QVERIFY(*channel.lastCheckedAt >= before.addSecs(-1));
    QVERIFY(*channel.lastCheckedAt <= QDateTime::currentDateTimeUtc().addSecs(1));
    for (int n = 7; n >= 3; --n)
        QVERIFY2(m_repository->isVideoKnown(*channel.id, u"n%1"_s.arg(n)), qPrintable(u"n%1"_s.arg(n)));
    // The sixth newest is left out, which pins the limit at five.
    QVERIFY(!m_repository->isVideoKnown(*channel.id, u"n2"_s));
    // A channel that has just been added counts as just checked, so the watcher has no reason to
    // list it again at once.
    QCOMPARE(m_repository->due(), QList<WatchedChannel>());

    QCOMPARE(m_view->urlField()->text(), QString());
    QVERIFY(!m_view->addButton()->isEnabled());
    QVERIFY(m_view->channelList()->isVisible());
    QCOMPARE(m_view->viewModel().channels(), stored);
    QCOMPARE(row(0)->title(), u"News"_s);
    // Filling in an empty time leaves the words before it, so the start of the caption can be
    // checked without knowing the moment of the add.
    QVERIFY(row(0)->caption().startsWith(t(u"watch.lastChecked", {{u"time", u""}})));
    QCOMPARE(row(0)->caption(), WatchChannelListModel::caption(channel));
    QVERIFY(row(0)->enabledSwitch()->isChecked());
}

// A missing, null or blank title falls back to the link the user entered. The titled row uses
// letters and quotation marks outside ASCII, to show that the output is read as UTF-8.
void TestWatchScreen::channelTitle_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<bool>("titledByLink");
    QTest::newRow("titled") << R"({"title": "Kênh “A”", "entries": [{"id": "a"}]})"_ba << false;
    QTest::newRow("no title") << R"({"entries": [{"id": "a"}]})"_ba << true;
    QTest::newRow("null title") << R"({"title": null, "entries": [{"id": "a"}]})"_ba << true;
    QTest::newRow("blank title") << R"({"title": "  ", "entries": [{"id": "a"}]})"_ba << true;
}

void TestWatchScreen::channelTitle()
{
    QFETCH(QByteArray, listing);
    QFETCH(bool, titledByLink);
    makeView(FakeTool(m_dir.path()).printOut(listing).write(u"yt-dlp-listing"_s));
    m_view->viewModel().setUrl(u"https://example.org/@kenh"_s);
    m_view->viewModel().add();
    QTRY_COMPARE(m_view->viewModel().channels().size(), 1);
    QCOMPARE(m_view->viewModel().channels().first().title,
             titledByLink ? u"https://example.org/@kenh"_s : u"Kênh “A”"_s);
    // Checked in each row, since the fallback concerns the name alone and the listed video must be
    // known either way.
    QVERIFY(m_repository->isVideoKnown(*m_view->viewModel().channels().first().id, u"a"_s));
}

// Text that begins with a dash once the white space is trimmed could be read by yt-dlp as an
// option, so it is refused with a message. Blank text is ignored without one.
void TestWatchScreen::refusedLinksRunNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");  // false: ignored without a word
    QTest::newRow("dash") << u"-"_s << true;
    QTest::newRow("option") << u"  --exec rm"_s << true;
    QTest::newRow("option after a line break") << u"\n-o /tmp/x"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces and tabs") << u" \t "_s << false;
}

void TestWatchScreen::refusedLinksRunNothing()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    const QString calls = m_dir.filePath(u"calls"_s);
    QFile::remove(calls);
    makeView(FakeTool(m_dir.path()).recordArguments(calls).write(u"yt-dlp-recording"_s));
    QSignalSpy adding(&m_view->viewModel(), &WatchViewModel::addingChanged);

    // Set on the view model and not typed, because a QLineEdit holds a single line and one row
    // contains a line break.
    m_view->viewModel().setUrl(typed);
    QTest::keyClick(m_view->urlField(), Qt::Key_Return);
    // Nothing is expected to happen, so there is nothing to wait for; the pause gives a process
    // started by mistake time to leave its file.
    QTest::qWait(300);

    QCOMPARE(m_view->viewModel().errorMessage(),
             refused ? std::optional(t(u"error.invalidUrl")) : std::nullopt);
    QCOMPARE(m_view->errorLabel()->isVisible(), refused);
    // The text stays exactly as entered, spaces included, so the user can correct it.
    QCOMPARE(m_view->viewModel().url(), typed);
    QCOMPARE(adding.count(), 0);
    QVERIFY(!QFile::exists(calls));
    QCOMPARE(m_repository->list(), QList<WatchedChannel>());
}

// The first row has the real yt-dlp ask the fixture site for a channel that it does not have. The
// others feed the screen a fixed answer: one that is not JSON, and one that is valid JSON but has
// entries without ids.
void TestWatchScreen::failedListingStoresNothing_data()
{
    QTest::addColumn<QString>("channel");  // on the fixture site; empty: the stand-in answers
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("sentence"); // the key of the sentence shown after "watch.addError"
    QTest::addColumn<QString>("details");  // part of what the tooltip keeps
    QTest::newRow("unknown channel") << u"gone"_s << QByteArray() << u"watch.failure.channelUnavailable"_s
                                     << u"This channel does not exist"_s;
    QTest::newRow("not a listing") << QString() << "<html>oops</html>"_ba << u"home.failure.other"_s
                                   << QString();
    QTest::newRow("entries without ids") << QString() << R"({"entries": [{"title": "x"}]})"_ba
                                         << u"home.failure.other"_s << QString();
}

void TestWatchScreen::failedListingStoresNothing()
{
    QFETCH(QString, channel);
    QFETCH(QByteArray, answer);
    QFETCH(QString, sentence);
    QFETCH(QString, details);
    makeView(channel.isEmpty() ? FakeTool(m_dir.path()).printOut(answer).write(u"yt-dlp-answer"_s)
                               : FixtureSite::ytDlpPath());
    const QString link = channel.isEmpty() ? u"https://example.org/@x"_s : m_site.channelUrl(channel);
    m_view->viewModel().setUrl(link);
    QTest::mouseClick(m_view->addButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->viewModel().adding(), ytdlpTimeoutMs);

    // A sentence in the user's words; yt-dlp's own line stays behind it, not on the screen.
    QCOMPARE(m_view->viewModel().errorMessage(), addError(t(sentence)));
    QCOMPARE(m_view->errorLabel()->text(), addError(t(sentence)));
    QVERIFY2(m_view->errorLabel()->toolTip().contains(details), qPrintable(m_view->errorLabel()->toolTip()));
    QVERIFY(!m_view->errorLabel()->text().contains(u"ERROR"_s));
    // After a failure the link stays in the field and the button is enabled, so the user can try
    // again without pasting.
    QCOMPARE(m_view->urlField()->text(), link);
    QVERIFY(m_view->addButton()->isEnabled());
    QCOMPARE(m_repository->list(), QList<WatchedChannel>());
    QCOMPARE(m_view->channelModel().rowCount(), 0);
}

// The trigger refuses "l2", the middle one of three videos, so the failure comes after another
// video has been accepted, from whichever end they are stored. The channel and that video must
// both be undone.
void TestWatchScreen::failedStoreLeavesNoHalfAddedChannel()
{
    QVERIFY(m_site.setChannel(u"late"_s, u"Late"_s, {{u"l3"_s, u"Three"_s}, {u"l2"_s, u"Two"_s}, {u"l1"_s, u"One"_s}}));
    refuse("BEFORE INSERT ON watched_channel_videos WHEN NEW.video_id = 'l2'");
    makeView(FixtureSite::ytDlpPath());
    const QString link = m_site.channelUrl(u"late"_s);
    m_view->viewModel().setUrl(link);
    m_view->viewModel().add();
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->viewModel().adding(), ytdlpTimeoutMs);

    // Had the channel stayed without its videos, the watcher's next pass would download them all.
    QCOMPARE(m_view->viewModel().errorMessage(), addError(u"refused"_s));
    QCOMPARE(m_repository->list(), QList<WatchedChannel>());
    // The watcher takes its work from due(), so an empty answer here means that it would not pick
    // up a leftover.
    QCOMPARE(m_repository->due(), QList<WatchedChannel>());
    QCOMPARE(m_view->viewModel().url(), link);

    // The same link added again, once the store takes it, arrives whole.
    m_queue->write([](Database &database) { database.executeScript(u"DROP TRIGGER refuse;"_s); });
    // The field still holds the link from the failed attempt, so a click is enough to repeat it.
    QTest::mouseClick(m_view->addButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_view->viewModel().channels().size(), 1, ytdlpTimeoutMs);
    const qint64 id = *m_view->viewModel().channels().first().id;
    for (const QString &video : {u"l1"_s, u"l2"_s, u"l3"_s})
        QVERIFY(m_repository->isVideoKnown(id, video));
    // A successful add leaves the last error in place.
    QCOMPARE(m_view->viewModel().errorMessage(), addError(u"refused"_s));
}

// A successful add empties the field, as the first test shows, but only the link that was added
// may be cleared. The 800 ms answer leaves time to type another one meanwhile. The empty listing
// is accepted here, unlike one whose entries have no ids.
void TestWatchScreen::textTypedDuringAnAddIsKept()
{
    makeView(FakeTool(m_dir.path())
                 .sleepFor(800)
                 .printOut(R"({"title": "Slow", "entries": []})"_ba)
                 .write(u"yt-dlp-slow"_s));
    m_view->viewModel().setUrl(u"https://example.org/@slow"_s);
    QTest::keyClick(m_view->urlField(), Qt::Key_Return);
    QVERIFY(m_view->viewModel().adding());
    m_view->urlField()->setFocus();
    // Selecting everything first makes the typed link replace the old one instead of being added
    // to its end.
    m_view->urlField()->selectAll();
    QTest::keyClicks(m_view->urlField(), u"https://example.org/@next"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->viewModel().adding(), ytdlpTimeoutMs);

    QCOMPARE(m_view->viewModel().channels().size(), 1);
    QCOMPARE(m_view->viewModel().channels().first().title, u"Slow"_s);
    QCOMPARE(m_view->urlField()->text(), u"https://example.org/@next"_s);
}

// The latest channel is listed first, so row 0 is "New" and row 1 is "Old". The switch is worked
// by key, by mouse and through accessibility, and each time the screen changes at once while the
// store follows later.
void TestWatchScreen::switchPausesAndResumes()
{
    const qint64 older = storeChannel(u"https://example.org/@old"_s, u"Old"_s);
    const qint64 newer = storeChannel(u"https://example.org/@new"_s, u"New"_s);
    makeView(FixtureSite::ytDlpPath());
    waitForRows(2);
    QCOMPARE(row(0)->channelId(), newer);
    QCOMPARE(row(1)->title(), u"Old"_s);
    QCOMPARE(row(1)->caption(), t(u"watch.neverChecked"));

    // Space on the focused switch: shown at once, written soon after.
    row(1)->enabledSwitch()->setFocus();
    QTest::keyClick(row(1)->enabledSwitch(), Qt::Key_Space);
    QVERIFY(!row(1)->enabledSwitch()->isChecked());
    QCOMPARE(m_view->viewModel().channels().at(1).enabled, false);
    QTRY_COMPARE(m_repository->list().at(1).enabled, false);
    // Neither channel has been checked, so both would be due; pausing one must leave the other
    // alone in the list.
    QCOMPARE(m_repository->due().size(), 1);
    QCOMPARE(m_repository->due().first().id, newer);

    QTest::mouseClick(row(1)->enabledSwitch(), Qt::LeftButton);
    QVERIFY(row(1)->enabledSwitch()->isChecked());
    QTRY_COMPARE(m_repository->list().at(1).enabled, true);
    QCOMPARE(m_repository->list().at(1).id, older);
    QCOMPARE(m_view->viewModel().errorMessage(), std::nullopt);

    // Toggled through assistive technology, as a screen reader's user does.
    QVERIFY(AccessibleUse::toggle(row(0)->enabledSwitch()));
    QVERIFY(!row(0)->enabledSwitch()->isChecked());
    QTRY_COMPARE(m_repository->list().at(0).enabled, false);
    QCOMPARE(m_repository->list().at(0).id, newer);
}

// The screen shows the new state before the store has confirmed it, so a refusal has to turn it
// back. The list's change signals are recorded, because the state in between may be too brief to
// catch by polling.
void TestWatchScreen::refusedSwitchShowsTheErrorAndGoesBack()
{
    storeChannel(u"https://example.org/@chan"_s, u"Chan"_s);
    makeView(FixtureSite::ytDlpPath());
    waitForRows(1);
    refuse("BEFORE UPDATE OF enabled ON watched_channels");

    // Switched off at once; back on when the store refuses.
    QList<bool> shown; // the switch as each change of the list showed it
    const QMetaObject::Connection recording =
        connect(&m_view->viewModel(), &WatchViewModel::channelsChanged, this,
                [this, &shown] { shown.append(m_view->viewModel().channels().first().enabled); });
    // The view outlives this function, while the recording lambda refers to a local list. The
    // guard is declared after that list and so cuts the connection before the list is destroyed,
    // even when a check returns early.
    const auto stopRecording = qScopeGuard([recording] { disconnect(recording); });
    QTest::mouseClick(row(0)->enabledSwitch(), Qt::LeftButton);
    // "false" is the immediate change and "true" the step back. A third entry, or the two in
    // another order, would fail.
    QTRY_COMPARE(shown, (QList<bool> {false, true}));
    QCOMPARE(m_view->viewModel().errorMessage(), t(u"watch.toggleError") + u": refused"_s);
    QTRY_VERIFY(row(0)->enabledSwitch()->isChecked());
    QVERIFY(m_view->viewModel().channels().first().enabled);
    QVERIFY(m_repository->list().first().enabled);
    QVERIFY(m_view->errorLabel()->isVisible());
}

void TestWatchScreen::switchOutlivesAReloadReadBeforeIt()
{
    const qint64 id = storeChannel(u"https://example.org/@chan"_s, u"Chan"_s);
    makeView(FixtureSite::ytDlpPath());
    waitForRows(1);

    // The store is busy, so the reload's read waits and the switch's write queues behind it: the
    // read answers the old state after the switch was flipped.
    std::promise<void> release;
    std::atomic<bool> holding {false};
    // Occupies the queue from another thread until the promise is fulfilled. The test's own thread
    // stays free to run the event loop and to flip the switch.
    std::thread busy([&] {
        m_queue->write([&](Database &) {
            holding = true;
            release.get_future().wait();
        });
    });
    // Without this wait the reload could reach the queue before the blocking write, and the order
    // under test would not arise.
    QTRY_VERIFY(holding);
    m_view->viewModel().refresh();
    m_view->viewModel().toggle(id, false);
    QVERIFY(!row(0)->enabledSwitch()->isChecked());
    release.set_value();
    // Joined before the checks: the thread uses locals of this function, and destroying a
    // std::thread that was not joined ends the program.
    busy.join();
    QTRY_COMPARE(m_repository->list().first().enabled, false);
    // Time for the outdated answer to arrive, in case it comes after the write has shown up in the
    // store.
    QTest::qWait(200);
    QCOMPARE(m_view->viewModel().channels().first().enabled, false);
    QVERIFY(!row(0)->enabledSwitch()->isChecked());
}

// Goes through the question twice, once cancelled and once confirmed. A video is marked as known
// beforehand, to see that confirming removes it together with its channel.
void TestWatchScreen::removeAsksFirst()
{
    const qint64 kept = storeChannel(u"https://example.org/@kept"_s, u"Kept"_s);
    const qint64 removed = storeChannel(u"https://example.org/@gone"_s, u"Gone"_s);
    m_repository->markVideoKnown(removed, u"v1"_s);
    makeView(FixtureSite::ytDlpPath());
    waitForRows(2);
    // A QPointer turns null when its widget is destroyed, so the comparison at the end fails if
    // the remaining row was built anew.
    QPointer<WatchChannelRow> keptRow = row(1);

    // Cancelling (Escape) leaves the channel in place.
    row(0)->removeButton()->setFocus();
    QTest::keyClick(row(0)->removeButton(), Qt::Key_Space);
    QPointer<QMessageBox> box = m_view->removeConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), t(u"watch.removeConfirmTitle"));
    QCOMPARE(m_view->pendingRemoveChannel()->id, removed);
    QTest::keyClick(box, Qt::Key_Escape);
    // The box destroys itself after closing, later than the key press, hence the wait. The pending
    // channel must be forgotten along with it.
    QTRY_VERIFY(!box);
    QCOMPARE(m_view->pendingRemoveChannel(), std::nullopt);
    QTest::qWait(100);
    QCOMPARE(m_repository->list().size(), 2);

    // Confirming removes it and its seen videos; the other row keeps its widget.
    QTest::mouseClick(row(0)->removeButton(), Qt::LeftButton);
    box = m_view->removeConfirmation();
    QVERIFY(box);
    // Found by its role, not by its text or position, since the order of the buttons differs
    // between platforms. The text is checked separately.
    QAbstractButton *confirm = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            confirm = button;
    }
    QVERIFY(confirm);
    QCOMPARE(confirm->text(), t(u"watch.remove"));
    confirm->click();
    waitForRows(1);
    QCOMPARE(m_view->pendingRemoveChannel(), std::nullopt);
    QCOMPARE(m_repository->list().size(), 1);
    QCOMPARE(m_repository->list().first().id, kept);
    QVERIFY(!m_repository->isVideoKnown(removed, u"v1"_s));
    QCOMPARE(row(0), keptRow.data());
}

// Calls the view model directly, without the question, because the subject is what happens when
// the store says no: the error is shown, and the row and the record both stay.
void TestWatchScreen::refusedRemovalKeepsTheChannel()
{
    const qint64 id = storeChannel(u"https://example.org/@chan"_s, u"Chan"_s);
    makeView(FixtureSite::ytDlpPath());
    waitForRows(1);
    refuse("BEFORE DELETE ON watched_channels");

    m_view->viewModel().remove(id);
    QTRY_COMPARE(m_view->viewModel().errorMessage(), t(u"watch.removeError") + u": refused"_s);
    QCOMPARE(m_view->channelModel().rowCount(), 1);
    QCOMPARE(m_repository->list().size(), 1);
}

// Covers the order of the rows and of the Tab key, including a channel that arrives after the
// others were laid out. Without care, a widget made later would also come later in the Tab order,
// although its row stands first.
void TestWatchScreen::rowsAreReachableAndNamed()
{
    storeChannel(u"https://example.org/@a"_s, u"A"_s);
    storeChannel(u"https://example.org/@b"_s, u"B"_s);
    makeView(FixtureSite::ytDlpPath());
    waitForRows(2);
    // A channel added while the screen is open is listed first and reached first.
    QVERIFY(m_site.setChannel(u"c"_s, u"C"_s, {}));
    m_view->viewModel().setUrl(m_site.channelUrl(u"c"_s));
    m_view->viewModel().add();
    waitForRows(3);
    QCOMPARE(row(0)->title(), u"C"_s);

    const Accessible field = accessibleOf(m_view->urlField());
    QCOMPARE(field.role, QAccessible::EditableText);
    QCOMPARE(field.name, t(u"watch.urlPlaceholder"));
    QCOMPARE(accessibleOf(m_view->addButton()).name, t(u"watch.add"));
    const Accessible toggle = accessibleOf(row(0)->enabledSwitch());
    QCOMPARE(toggle.role, QAccessible::CheckBox);
    QCOMPARE(toggle.name, t(u"watch.enabledToggle"));
    const Accessible remove = accessibleOf(row(0)->removeButton());
    QCOMPARE(remove.role, QAccessible::Button);
    QCOMPARE(remove.name, t(u"watch.remove"));

    // Tab from the field walks the add button, then each row's switch and remove button in
    // the order shown.
    m_view->viewModel().setUrl(u"x"_s);
    // The text set just before enables the add button; Tab skips a disabled widget, and the walk
    // would not match.
    m_view->urlField()->setFocus();
    // The add button and two widgets for each of three rows, seven stops in all.
    QList<QWidget *> expected{m_view->addButton()};
    for (int index = 0; index < 3; ++index)
        expected << row(index)->enabledSwitch() << row(index)->removeButton();
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

// The language changes while the screen is open, so the texts, the captions and the accessible
// names must be renewed in place. The expected words are written out here, since asking t() for
// them would not show a missing translation.
void TestWatchScreen::textsFollowTheLanguage()
{
    storeChannel(u"https://example.org/@a"_s, u"A"_s);
    makeView(FixtureSite::ytDlpPath());
    waitForRows(1);
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    QCOMPARE(m_view->urlField()->placeholderText(), u"Liên kết kênh hoặc danh sách phát"_s);
    QCOMPARE(m_view->addButton()->text(), u"Thêm"_s);
    QCOMPARE(row(0)->caption(), u"Chưa kiểm tra"_s);
    QCOMPARE(accessibleOf(row(0)->removeButton()).name, u"Bỏ theo dõi"_s);
    WatchedChannel checked;
    // Given in local time and converted to UTC, as a stored time would be. The caption converts it
    // back, so the expected 15:04 does not depend on the machine's time zone.
    checked.lastCheckedAt = QDateTime(QDate(2026, 12, 13), QTime(15, 4)).toUTC();
    QCOMPARE(WatchChannelListModel::caption(checked), u"Kiểm tra lần cuối: 13 thg 12, 2026 15:04"_s);

    // The confirmation's buttons are ours too: Qt's own "Cancel" has no Vietnamese.
    QTest::mouseClick(row(0)->removeButton(), Qt::LeftButton);
    QPointer<QMessageBox> box = m_view->removeConfirmation();
    QVERIFY(box);
    QStringList buttons;
    for (const QAbstractButton *button : box->buttons())
        buttons.append(button->text());
    // Platforms arrange a box's buttons differently, so the texts are sorted before they are
    // compared.
    buttons.sort();
    QCOMPARE(buttons, (QStringList {u"Bỏ theo dõi"_s, u"Hủy"_s}));
    QTest::keyClick(box, Qt::Key_Escape); // the cancel button answers Escape
    QTRY_VERIFY(!box);
    QCOMPARE(m_repository->list().size(), 1);
    // Removes the last channel without the question, to bring up the empty text in the new
    // language.
    m_view->viewModel().remove(*m_repository->list().first().id);
    QTRY_VERIFY(m_view->emptyLabel()->isVisible());
    QVERIFY(m_view->emptyLabel()->text().startsWith(u"Chưa theo dõi kênh nào"_s));
}

// Builds the screen the way the application does, from the shared factories and services, instead
// of from this test's own store. The channel is inserted through the shared repository, so a row
// on the screen proves that both use the same one.
void TestWatchScreen::theApplicationBuildsTheScreenOnTheSharedServices()
{
    // Set before the shared services are first used here, so that they open their files under the
    // temporary folder.
    AppServices::setLocations({m_dir.filePath(u"data"_s), m_dir.filePath(u"resources"_s)});
    AppServices::watchedChannelRepo().insert(u"https://example.org/@shared"_s, u"Shared"_s, m_dir.path(), u"mp4"_s);
    const ScreenFactories screens = sharedScreenFactories();
    QVERIFY(screens.watch);
    std::unique_ptr<QWidget> screen(screens.watch());
    // Null if the factory built some other widget, which the next check reports.
    auto *view = qobject_cast<WatchView *>(screen.get());
    QVERIFY(view);
    view->show();
    QTRY_COMPARE(view->channelModel().rowCount(), 1);
    QCOMPARE(view->channelModel().index(0).data().toString(), u"Shared"_s);
}

QTEST_MAIN(TestWatchScreen)
#include "tst_watch_screen.moc"
