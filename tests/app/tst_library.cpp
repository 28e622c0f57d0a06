/*
 * Drives the Library screen's view model and view against a real database file in a temporary
 * folder, with a download starter that only records and stores what it is asked for. init() builds
 * the repositories, starter, navigation state and view model afresh for each test, and cleanup()
 * drops the view model again. A test typically writes records, lets the view model read them, and
 * compares rows, buttons, dialogs or the navigation state. Reads run on a pool and are applied
 * later by the event loop, so their results are polled with the QTRY macros. Downloads are listed
 * newest first, so row 0 is the latest one inserted.
 */
#include "AccessibleTestSupport.h"
#include "AwaitFuture.h"
#include "TestFileManagerService.h"

#include "data/AppDatabase.h"
#include "data/DatabaseQueue.h"
#include "data/DownloadRepository.h"
#include "data/UrlHistoryRepository.h"
#include "domain/DownloadFiles.h"
#include "domain/DownloadStarting.h"
#include "i18n/LocaleFormatting.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "screens/library/FileRevealer.h"
#include "screens/library/LibraryDownloadsModel.h"
#include "screens/library/LibraryRowDelegate.h"
#include "screens/library/LibraryView.h"
#include "screens/library/LibraryViewModel.h"
#include "screens/library/RecentLinksModel.h"
#include "screens/shared/RowActionListView.h"
#include "screens/shared/StoreReadPool.h"
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"
#include "shell/MainWindow.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Starts nothing: records each request and stores a record for it, as the manager would.
class RecordingStarter final : public DownloadStarting
{
public:
    explicit RecordingStarter(const DownloadRepository &repository)
        : m_repository(repository)
    {
    }

    // The request is noted before the failure check, so a refused start is recorded too. Both
    // outcomes come back as futures that are already finished, and a successful one carries the id
    // of the new record.
    QFuture<qint64> start(const StartDownloadRequest &request) override
    {
        requests.append(request);
        // The error travels inside the future and is not thrown at the caller. Its text, "disk
        // full", is what retryFailureIsShown() expects to find in the message on screen.
        if (failing)
            return QtFuture::makeExceptionalFuture<qint64>(std::make_exception_ptr(std::runtime_error("disk full")));
        return QtFuture::makeReadyFuture(
            m_repository.insert(request.url, request.title, request.formatSelector, request.outputDir));
    }

    QList<StartDownloadRequest> requests;
    bool failing = false;

private:
    // Only a reference is kept, so the repository must outlive the starter. TestLibrary declares
    // m_downloads before m_starter for that order of destruction.
    const DownloadRepository &m_repository;
};

// Keeps the order of the records, so comparing the result checks sorting as well as content. A
// record without an id shows up as -1, which matches no stored row.
QList<qint64> idsOf(const QList<Download> &records)
{
    QList<qint64> ids;
    for (const Download &record : records)
        ids.append(record.id.value_or(-1));
    return ids;
}

// Flattens a row's actions to strings of icon name, blank and label, in display order, so one list
// comparison covers which buttons there are, their icons and their sequence.
QStringList buttonsOf(const QModelIndex &row)
{
    QStringList buttons;
    for (const RowAction &action : row.data(RowAction::role).value<QList<RowAction>>())
        buttons.append(action.icon + u' ' + action.label);
    return buttons;
}

// Finds the button by its exact text, so the caller passes the translated label. A failed check
// returns from this helper only: the test is marked as failed, but the caller carries on with its
// next line.
void clickButton(QMessageBox *box, const QString &text)
{
    QVERIFY(box);
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button->click();
    QFAIL(qPrintable(u"no button "_s + text));
}

} // namespace

class TestLibrary final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listsOnlyFinishedRecordsNewestFirst();
    void aLongHistoryIsHeldAWindowAtATime();
    void otherProgramsWritesAreSeenWhileShown();
    void buttonsFollowTheStatus_data();
    void buttonsFollowTheStatus();
    void errorLineAndItsHint();
    void failuresOfferWhatHelps_data();
    void failuresOfferWhatHelps();
    void search_data();
    void search();
    void fetchCountCaption();
    void recentCaptionInTheChosenLanguage();
    void clearButtonFollowsTheLinksNotTheSearch();
    void deleteRecentAsksFirst();
    void retryUsesTodaysSettings();
    void retryFailureIsShown();
    void refetchHandsTheLinkToHome();
    void deletingARecordKeepsTheFile();
    void openReportsAMissingFile();
    void revealShowsTheFileOrOpensItsFolder();
    void retryInterruptedRestartsExactlyThose();
    void toolBarOnlyWhileLibraryIsSelected();
    void textsFollowTheLanguage();

private:
    qint64 insert(DownloadStatus status, const std::optional<QString> &message = std::nullopt,
                  const QString &url = u"https://example.org/v"_s);
    void makeViewModel(LibraryViewModel::FileOpener opener = LibraryViewModel::defaultFileOpener());

    // The order of these members matters, because they are destroyed from the last to the first:
    // the model testers go before the view model that owns the models, the view model before the
    // services it refers to, and the folder with the database file goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DownloadRepository> m_downloads;
    std::unique_ptr<UrlHistoryRepository> m_history;
    std::unique_ptr<RecordingStarter> m_starter;
    std::unique_ptr<AppNavigationState> m_navigation;
    std::unique_ptr<LibraryViewModel> m_viewModel;
    std::unique_ptr<QAbstractItemModelTester> m_downloadsTester;
    std::unique_ptr<QAbstractItemModelTester> m_recentTester;
};

void TestLibrary::initTestCase()
{
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// Runs before each test function and each row of a data table, so every one of them starts with an
// empty database, default settings and ids counting from 1. Several tests rely on those ids.
void TestLibrary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppSettings::setStore(std::make_shared<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat));
    // This object lives only until init() returns. The repositories made from its queue go on
    // working without it.
    const AppDatabase database(m_dir->filePath(u"wex-downloader.db"_s));
    m_downloads = std::make_unique<DownloadRepository>(database.dbQueue());
    m_history = std::make_unique<UrlHistoryRepository>(database.dbQueue());
    // The starter writes to the same repository the view model reads, so a started download
    // appears in the store like a real one.
    m_starter = std::make_unique<RecordingStarter>(*m_downloads);
    m_navigation = std::make_unique<AppNavigationState>();
    makeViewModel();
}

// Called by init() with the default opener, and again by a test that needs its own. The testers
// watch models of the old view model, so they are dropped before it is replaced, and new ones are
// attached afterwards.
void TestLibrary::makeViewModel(LibraryViewModel::FileOpener opener)
{
    m_downloadsTester.reset();
    m_recentTester.reset();
    m_viewModel = std::make_unique<LibraryViewModel>(*m_downloads, *m_history, *m_starter, *m_navigation,
                                                     std::move(opener));
    // In this mode a broken model rule, such as a wrong row count during an insertion, counts as a
    // failure of the running test.
    const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
    m_downloadsTester = std::make_unique<QAbstractItemModelTester>(m_viewModel->downloadsModel(), mode);
    m_recentTester = std::make_unique<QAbstractItemModelTester>(m_viewModel->recentModel(), mode);
}

// Runs after a failed test as well. Two tests switch to Vietnamese, and a check that fails there
// returns early, so the language is put back here and not at their end.
void TestLibrary::cleanup()
{
    m_downloadsTester.reset();
    m_recentTester.reset();
    m_viewModel.reset();
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// The title carries the number of records already stored plus one, so the first in an empty store
// is "Clip 1". The record is created first and then moved to the wanted status, with the message
// going in alongside the status.
qint64 TestLibrary::insert(DownloadStatus status, const std::optional<QString> &message, const QString &url)
{
    const qint64 id = m_downloads->insert(url, u"Clip "_s + QString::number(m_downloads->list().size() + 1),
                                          u"bestaudio"_s, m_dir->path());
    m_downloads->setStatus(id, status, message);
    return id;
}

void TestLibrary::listsOnlyFinishedRecordsNewestFirst()
{
    // The ids run from 1 to 5 in this order. Queued (2) and downloading (4) are unfinished, which
    // leaves 5, 3 and 1 in the list.
    for (const DownloadStatus status : {DownloadStatus::completed, DownloadStatus::queued, DownloadStatus::error,
                                        DownloadStatus::downloading, DownloadStatus::canceled})
        insert(status);
    m_viewModel->start();
    QTRY_COMPARE(idsOf(m_viewModel->records()), (QList<qint64> {5, 3, 1}));

    // A download that ends is listed by a later refresh, in its place by id.
    QSignalSpy resets(m_viewModel->downloadsModel(), &QAbstractItemModel::modelReset);
    // Record 4 now counts as finished and must slip in between 5 and 3, not go to the top as the
    // latest change.
    m_downloads->setStatus(4, DownloadStatus::completed);
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_viewModel->records()), (QList<qint64> {5, 4, 3, 1}), 4500);
    // A removal and a changed path are made back to back, so the model has to cope with both
    // whether they arrive in one refresh or in two.
    m_downloads->remove(3);
    m_downloads->setOutputPath(1, m_dir->filePath(u"a.mp4"_s));
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_viewModel->records()), (QList<qint64> {5, 4, 1}), 4500);
    QCOMPARE(m_viewModel->records().constLast().outputPath, std::optional(m_dir->filePath(u"a.mp4"_s)));
    // The model must insert, remove and update single rows. A reset would pass the id checks
    // above, but a view would lose its selection and scroll position.
    QCOMPARE(resets.count(), 0);
}

namespace {

// Writes `count` finished records in one transaction through a connection of its own, as
// another program (or years of use) would: titles "Video 1" (oldest) to "Video <count>".
void fillHistory(const QString &file, int count)
{
    // A separate queue on the same file bypasses the repositories under test, so the view model
    // gets no notice of these writes.
    DatabaseQueue other(file);
    other.write([count](Database &db) {
        // Rows go in by rising number, so in an empty store "Video 7" also gets id 7. A later call
        // starts again at "Video 1" while the ids go on counting.
        for (int n = 1; n <= count; ++n)
            db.execute("INSERT INTO downloads (url, title, format_selector, output_dir, status) "
                       "VALUES (?, ?, 'best', '/home/lan/Videos', 'completed')",
                       u"https://example.org/v"_s + QString::number(n), u"Video "_s + QString::number(n));
    });
}

// Reads the display text of column 0. The callers poll it, because a row outside the held window
// is read from the store only once it is asked for.
QString titleAt(const QAbstractItemModel &model, int row)
{
    return model.index(row, 0).data().toString();
}

} // namespace

// Only a window of records around the rows in view is held; the rows outside it are counted,
// read when asked for, and keep their places through changes above, in and below the window.
void TestLibrary::aLongHistoryIsHeldAWindowAtATime()
{
    // Three full windows and a remainder, so the list has a top, a middle and an end that no
    // single window covers. If windowSize were 100, this would be 317 records.
    const int count = 3 * LibraryDownloadsModel::windowSize + 17;
    fillHistory(m_dir->filePath(u"wex-downloader.db"_s), count);
    LibraryView view(*m_viewModel, *m_navigation);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const LibraryDownloadsModel &model = *m_viewModel->downloadsModel();
    QTRY_COMPARE(model.rowCount(), count);
    // The model reports the full row count while holding just one window of records.
    QCOMPARE(model.window().size(), LibraryDownloadsModel::windowSize);
    QCOMPARE(titleAt(model, 0), u"Video "_s + QString::number(count));

    // Far down: read as the list scrolls there.
    const int far = 2 * LibraryDownloadsModel::windowSize + 5;
    // Row r shows "Video count - r" as row 0 is the newest. With a window of 100, far is 205 and
    // its title is "Video 112".
    const QString farTitle = u"Video "_s + QString::number(count - far);
    view.downloadsList()->scrollTo(model.index(far, 0));
    QTRY_COMPARE(titleAt(model, far), farTitle);
    // The window has moved off the top to follow the scrolling, and it has not simply grown to
    // reach the far row.
    QVERIFY(model.windowStart() > 0);
    QVERIFY(model.window().size() <= LibraryDownloadsModel::windowSize);

    // A newer record above the window and a deleted one inside it: the far record keeps its
    // place (one more above it, one fewer), and the count is right.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy refreshed(&model, &LibraryDownloadsModel::refreshed);
    insert(DownloadStatus::completed);
    // Id and title number agree here, so this removes the record three rows above the far one.
    // With a window of 100 that is "Video 115", at row 202 before the insertion.
    m_downloads->remove(count - far + 3);
    // The far title is the same before and after the changes, so the next check could pass on old
    // data. Waiting for a refresh first rules that out.
    QTRY_VERIFY(refreshed.count() >= 1);
    QTRY_COMPARE(titleAt(model, far), farTitle);
    // The rows on both sides of the gap have closed up. With a window of 100, row 203 is "Video
    // 114" and row 202 is "Video 116", with 115 gone from between them.
    QCOMPARE(titleAt(model, far - 2), u"Video "_s + QString::number(count - far + 2));
    QCOMPARE(titleAt(model, far - 3), u"Video "_s + QString::number(count - far + 4));
    QCOMPARE(model.rowCount(), count);

    // The last rows, then back to the top, where the newest record shows.
    view.downloadsList()->scrollToBottom();
    QTRY_COMPARE(titleAt(model, count - 1), u"Video 1"_s);
    view.downloadsList()->scrollToTop();
    // insert() numbered its clip after the records already stored, so 317 videos are followed by
    // "Clip 318".
    QTRY_COMPARE(titleAt(model, 0), u"Clip "_s + QString::number(count + 1));
    QCOMPARE(resets.count(), 0);
}

// This process's writes are announced; another program's are looked for every two seconds,
// and only while the screen is shown, so a hidden Library never wakes on its own.
void TestLibrary::otherProgramsWritesAreSeenWhileShown()
{
    // Watched before the start: a read the pool finishes before its reaction is attached is
    // applied at once, inside start().
    const LibraryDownloadsModel &model = *m_viewModel->downloadsModel();
    QSignalSpy refreshed(&model, &LibraryDownloadsModel::refreshed);
    m_viewModel->start();
    QTRY_COMPARE(refreshed.count(), 1);
    // Whatever start() set going (a notice of the set-up's own writes, say) reads before the
    // other program writes; on a loaded machine such a read may otherwise land after it.
    for (int round = 0; round < 3; ++round) {
        // Waiting for the pool blocks the event loop, so a finished read is applied only during
        // the qWait() after it. Applying it may start another read, hence the repeated rounds.
        StoreReadPool::pool().waitForDone();
        QTest::qWait(50);
    }
    // The count so far is taken as the baseline, as the rounds above may have added refreshes to
    // the first one.
    const qsizetype readsBefore = refreshed.count();
    fillHistory(m_dir->filePath(u"wex-downloader.db"_s), 2);
    // To show that nothing happens, the wait must outlast a full refresh interval. The extra 500
    // ms leave room for a late timer.
    QTest::qWait(int(LibraryViewModel::refreshInterval.count()) + 500);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(refreshed.count(), readsBefore);

    // The two records written while the screen was hidden are picked up once it is shown.
    m_viewModel->setShown(true);
    QTRY_COMPARE(model.rowCount(), 2);
    fillHistory(m_dir->filePath(u"wex-downloader.db"_s), 1);
    // No notice comes for this write, so it is found by the next timed look. The limit allows one
    // whole interval and 1.5 seconds for the read.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, int(LibraryViewModel::refreshInterval.count()) + 1500);

    // Hidden again: no more looks.
    m_viewModel->setShown(false);
    const qsizetype reads = refreshed.count();
    fillHistory(m_dir->filePath(u"wex-downloader.db"_s), 1);
    QTest::qWait(int(LibraryViewModel::refreshInterval.count()) + 500);
    QCOMPARE(refreshed.count(), reads);
    insert(DownloadStatus::canceled); // but this process's own writes still show
    // Two records and one more were seen while shown, one was written while hidden, and one was
    // just inserted. The read set off by the insertion also brings in the one from the other
    // program.
    QTRY_COMPARE(model.rowCount(), 5);
}

void TestLibrary::buttonsFollowTheStatus_data()
{
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<bool>("hasPath");
    QTest::addColumn<QStringList>("buttons");
    // The expected texts have the form buttonsOf() builds: icon name, blank, label.
    const QString play = u"play.fill "_s + t(u"library.play");
    const QString reveal = u"folder "_s + t(u"library.reveal");
    const QString retry = u"arrow.clockwise "_s + t(u"library.retry");
    const QString remove = u"trash "_s + t(u"library.delete");
    QTest::newRow("completed with a file") << DownloadStatus::completed << true << QStringList {play, reveal, remove};
    QTest::newRow("completed without a file") << DownloadStatus::completed << false << QStringList {remove};
    QTest::newRow("failed") << DownloadStatus::error << false << QStringList {retry, remove};
    // This record has a path, yet it gets no play or reveal button: a path counts only together
    // with the completed status.
    QTest::newRow("cancelled") << DownloadStatus::canceled << true << QStringList {retry, remove};
}

void TestLibrary::buttonsFollowTheStatus()
{
    QFETCH(DownloadStatus, status);
    QFETCH(bool, hasPath);
    QFETCH(QStringList, buttons);
    const qint64 id = insert(status);
    // No file is created at this path. The buttons depend on the path stored in the record, not on
    // what is on disk.
    if (hasPath)
        m_downloads->setOutputPath(id, m_dir->filePath(u"clip.mp4"_s));
    m_viewModel->start();
    QTRY_COMPARE(m_viewModel->records().size(), 1);
    const QModelIndex row = m_viewModel->downloadsModel()->index(0, 0);
    QCOMPARE(buttonsOf(row), buttons);
    QCOMPARE(row.data(LibraryRowDelegate::BadgeTextRole).toString(), LibraryViewModel::statusLabel(status));
}

void TestLibrary::errorLineAndItsHint()
{
    // yt-dlp's own line is retold in the user's words, and kept whole in the tooltip; one that
    // says where finished files were kept is shown whole.
    const QString removed = u"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. This video has been removed"_s;
    insert(DownloadStatus::error, removed);
    const QString kept = u"ERROR: Postprocessing: Conversion failed!"_s
                         + DownloadFiles::keptFilesNote(u"/home/lan/.cache/wex-downloader/downloads/7"_s);
    insert(DownloadStatus::error, kept);
    // A playlist cut short after some entries were saved: the record says where the last went.
    const qint64 partly = insert(DownloadStatus::error, DownloadRepository::interruptedErrorMessage,
                                 u"https://example.org/list"_s);
    // This record and the next carry the same message. The stored path marks this one as partly
    // saved, and so it gets a different hint.
    m_downloads->setOutputPath(partly, m_dir->filePath(u"Entry one.mp4"_s));
    insert(DownloadStatus::error, DownloadRepository::interruptedErrorMessage);
    insert(DownloadStatus::error, u"HTTP Error 403"_s);
    insert(DownloadStatus::error);
    insert(DownloadStatus::canceled);
    m_viewModel->start();
    QTRY_COMPARE(m_viewModel->records().size(), 7);
    const QAbstractItemModel &model = *m_viewModel->downloadsModel();
    // With seven records listed newest first, the nth insertion is at row 7 - n: the removed video
    // is at row 6, the kept files at 5, the partly saved list at 4, and the cancelled one at 0.
    const auto line = [&](int row) { return model.index(row, 0).data(LibraryRowDelegate::ErrorLineRole).toString(); };
    const auto tip = [&](int row) { return model.index(row, 0).data(Qt::ToolTipRole); };
    QCOMPARE(line(3), t(u"library.status.interruptedHint"));
    QCOMPARE(tip(3).toString(), t(u"library.status.interruptedHint"));
    // This short line is shown as it stands, while the longer 403 line in
    // failuresOfferWhatHelps_data() is retold.
    QCOMPARE(line(2), u"HTTP Error 403"_s);
    QCOMPARE(tip(2).toString(), u"HTTP Error 403"_s);
    QCOMPARE(line(1), QString());
    // An invalid variant means that the row has no tooltip at all, which is not the same as one
    // with empty text.
    QVERIFY(!tip(1).isValid());
    QCOMPARE(line(0), QString());
    QCOMPARE(line(4), t(u"library.status.interruptedPartlySavedHint"));
    QCOMPARE(line(6), t(u"home.failure.videoUnavailable"));
    QVERIFY(tip(6).toString().startsWith(t(u"home.failure.videoUnavailable")));
    QVERIFY(tip(6).toString().endsWith(removed));
    QCOMPARE(line(5), kept);
    QCOMPARE(tip(5).toString(), kept);
}

// Where a failure's button takes the person: a place on Settings, or Home with the link.
enum class RemedyTarget { none, cookies, ytdlpUpdate, tools, home };
// The columns of a test table carry their values by meta type, so the enum has to be known as one.
Q_DECLARE_METATYPE(RemedyTarget)

void TestLibrary::failuresOfferWhatHelps_data()
{
    QTest::addColumn<QString>("message");   // the record's yt-dlp line
    QTest::addColumn<QString>("line");      // what the row says
    QTest::addColumn<QString>("actionKey"); // the button's name; empty when nothing helps
    QTest::addColumn<RemedyTarget>("target");
    // Values must be streamed in the order the columns were added and with the same types. Passing
    // them through one lambda keeps that in a single place and lets the compiler check the types.
    const auto row = [](const char *name, const QString &message, const QString &line, const QString &actionKey,
                        RemedyTarget target) { QTest::newRow(name) << message << line << actionKey << target; };
    const QString cookies = u"home.failure.action.useBrowserCookies"_s;
    row("bot check", u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser or --cookies for the authentication."_s,
        t(u"home.failure.botCheck"), cookies, RemedyTarget::cookies);
    row("private", u"ERROR: [youtube] aaaaaaaaaaa: Private video. Sign in if you've been granted access to this video"_s,
        t(u"home.failure.privateVideo"), cookies, RemedyTarget::cookies);
    row("members only", u"ERROR: [youtube] aaaaaaaaaaa: Join this channel to get access to members-only content like this video, and other exclusive perks."_s,
        t(u"home.failure.membersOnly"), cookies, RemedyTarget::cookies);
    // Starts with the same "Sign in to confirm" as the bot check above, so the two can be told
    // apart only by what follows.
    row("age", u"ERROR: [youtube] aaaaaaaaaaa: Sign in to confirm your age. This video may be inappropriate for some users."_s,
        t(u"home.failure.ageRestricted"), cookies, RemedyTarget::cookies);
    row("cookies unreadable", u"ERROR: could not find chrome cookies database in \"/home/lan/.config/google-chrome\""_s,
        t(u"home.failure.cookiesUnreadable"), cookies, RemedyTarget::cookies);
    row("403", u"ERROR: unable to download video data: HTTP Error 403: Forbidden"_s, t(u"home.failure.forbidden"),
        u"home.failure.action.updateYtdlp"_s, RemedyTarget::ytdlpUpdate);
    row("no js runtime", u"ERROR: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing. Ensure you have a supported JavaScript runtime"_s,
        t(u"home.failure.noJavaScriptRuntime"), u"home.failure.action.getJavaScriptRuntime"_s, RemedyTarget::tools);
    row("format", u"ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list of available formats"_s,
        t(u"home.failure.formatUnavailable"), u"home.failure.action.chooseAnotherFormat"_s, RemedyTarget::home);
    // From here on no button helps, so the action key is empty and the row offers only retry and
    // delete.
    row("country", u"ERROR: [youtube] aaaaaaaaaaa: The uploader has not made this video available in your country."_s,
        t(u"home.failure.geoRestricted"), QString(), RemedyTarget::none);
    row("not started", u"ERROR: [youtube] aaaaaaaaaaa: Premieres in 2 days"_s, t(u"home.failure.notStartedYet"), QString(),
        RemedyTarget::none);
    row("429", u"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: HTTP Error 429: Too Many Requests"_s,
        t(u"home.failure.rateLimited"), QString(), RemedyTarget::none);
    row("disk full", u"ERROR: unable to write data: [Errno 28] No space left on device"_s, t(u"home.failure.diskFull"),
        QString(), RemedyTarget::none);
    row("ffmpeg", u"ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path using --ffmpeg-location"_s,
        t(u"home.failure.ffmpegMissing"), QString(), RemedyTarget::none);
    // An unrecognised line keeps its own words, but the "ERROR: [youtube] id:" lead and the
    // request to report the issue are cut off, leaving just the middle part.
    row("unknown", u"ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template."_s,
        u"Unable to extract uploader id"_s, QString(), RemedyTarget::none);
}

void TestLibrary::failuresOfferWhatHelps()
{
    QFETCH(QString, message);
    QFETCH(QString, line);
    QFETCH(QString, actionKey);
    QFETCH(RemedyTarget, target);
    const QString link = u"https://cook.example/9"_s;
    insert(DownloadStatus::error, message, link);
    LibraryView view(*m_viewModel, *m_navigation);
    m_navigation->setSelectedSection(SidebarSection::library);
    QTRY_COMPARE(m_viewModel->records().size(), 1);
    const QModelIndex row = m_viewModel->downloadsModel()->index(0, 0);
    QCOMPARE(row.data(LibraryRowDelegate::ErrorLineRole).toString(), line);
    // However the row words the failure, the tooltip still ends with the complete original line.
    QVERIFY(row.data(Qt::ToolTipRole).toString().endsWith(message));

    const QStringList buttons = buttonsOf(row);
    const QStringList retryAndDelete {u"arrow.clockwise "_s + t(u"library.retry"), u"trash "_s + t(u"library.delete")};
    // A failure with no remedy ends the test here, so the code below can count on a target other
    // than none.
    if (actionKey.isEmpty()) {
        QCOMPARE(buttons, retryAndDelete);
        return;
    }
    // What helps comes first, then retrying.
    QCOMPARE(buttons.mid(1), retryAndDelete);
    // Only the label is compared, as the table does not list the icon of the remedy button.
    QVERIFY2(buttons.first().endsWith(u' ' + t(actionKey)), qPrintable(buttons.first()));
    view.downloadsList()->triggerAction(row, LibraryDownloadsModel::remedyAction);
    // Another format can be chosen only after a new fetch, so the record's link is handed to Home
    // instead of opening a place on Settings.
    if (target == RemedyTarget::home) {
        QCOMPARE(m_navigation->pendingFetchUrl(), std::optional(link));
        QCOMPARE(m_navigation->selectedSection(), SidebarSection::home);
        return;
    }
    // Only the cookies, ytdlpUpdate and tools targets get this far, so the last branch stands for
    // tools alone.
    const SettingsPlace place = target == RemedyTarget::cookies       ? SettingsPlace::browserCookies
                                : target == RemedyTarget::ytdlpUpdate ? SettingsPlace::ytdlpUpdate
                                                                      : SettingsPlace::tools;
    QCOMPARE(m_navigation->selectedSection(), SidebarSection::settings);
    QCOMPARE(m_navigation->pendingSettingsPlace(), std::optional(place));
}

void TestLibrary::search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("titles");
    // The link fetched later comes first, so the news entry precedes the cooking one.
    QTest::newRow("empty lists all") << u""_s << QStringList {u"News at abc"_s, u"Cooking"_s};
    // The search text becomes "abc" once the blanks and the tab around it are dropped and case is
    // ignored.
    QTest::newRow("blanks trimmed, any case") << u" \tABC  "_s << QStringList {u"News at abc"_s};
    QTest::newRow("title runs into link") << u"kinghttps://cook"_s << QStringList {u"Cooking"_s};
    QTest::newRow("link alone") << u"tv.example"_s << QStringList {u"News at abc"_s};
    // Trimming leaves a line break in place. The search is then for "abc" followed by a break,
    // which no entry contains.
    QTest::newRow("line break kept") << u"abc\n"_s << QStringList {};
    QTest::newRow("nothing matches") << u"zzz"_s << QStringList {};
}

void TestLibrary::search()
{
    QFETCH(QString, search);
    QFETCH(QStringList, titles);
    m_history->upsert(u"https://cook.example/1"_s, u"Cooking"_s);
    QTest::qWait(1100); // a later fetch time, for a fixed order
    m_history->upsert(u"https://tv.example/n"_s, u"News at abc"_s);
    LibraryView view(*m_viewModel, *m_navigation);
    m_viewModel->setTab(LibraryViewModel::Tab::recent);
    QTRY_COMPARE(m_viewModel->recentLinks().size(), 2);

    // The filter works at once on links already read, so the rows can be compared without polling.
    m_viewModel->setRecentSearch(search);
    QStringList shown;
    for (const UrlHistoryEntry &entry : m_viewModel->recentModel()->rows())
        shown.append(entry.title);
    QCOMPARE(shown, titles);
    // With no rows the page is a label in place of the list, and the cast relies on that.
    if (titles.isEmpty())
        QCOMPARE(static_cast<QLabel *>(view.currentPage())->text(), t(u"library.recentEmpty"));
    else
        QCOMPARE(view.currentPage(), view.recentList());
    // The field shows the search exactly as set, blanks included, although the filter trims it.
    QCOMPARE(view.searchField()->text(), search);
}

void TestLibrary::fetchCountCaption()
{
    m_history->upsert(u"https://a.example"_s, u"Once"_s);
    // Fetching the same link again raises its count and adds no row, so four writes leave two
    // links.
    for (int i = 0; i < 3; ++i)
        m_history->upsert(u"https://b.example"_s, u"Thrice"_s);
    m_viewModel->setTab(LibraryViewModel::Tab::recent);
    QTRY_COMPARE(m_viewModel->recentLinks().size(), 2);
    for (const UrlHistoryEntry &entry : m_viewModel->recentLinks()) {
        const QString date = LocaleFormatting::abbreviatedDateTime(entry.lastFetchedAt);
        // A link fetched once shows just its date. The only other link here was fetched three
        // times, hence the fixed 3.
        const QString expected = entry.fetchCount == 1
                                     ? date
                                     : date + u" \u00B7 "_s + t(u"library.recentFetchCount", {{u"count", u"3"}});
        // The row is looked up by id, as the place of the two links in the list is not what this
        // test is about.
        const int row = m_viewModel->recentModel()->rowOf(*entry.id);
        QCOMPARE(m_viewModel->recentModel()->index(row, 0).data(LibraryRowDelegate::CaptionRole).toString(), expected);
    }
}

void TestLibrary::recentCaptionInTheChosenLanguage()
{
    UrlHistoryEntry entry;
    entry.fetchCount = 3;
    // The time is built as local and stored as UTC. The caption turns it back into local time, so
    // 15:04 is expected in whatever time zone the test runs.
    entry.lastFetchedAt = QDateTime(QDate(2026, 12, 13), QTime(15, 4)).toUTC();
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    QCOMPARE(RecentLinksModel::captionOf(entry), u"13 thg 12, 2026 15:04 \u00B7 đã lấy 3 lần"_s);
}

void TestLibrary::clearButtonFollowsTheLinksNotTheSearch()
{
    m_history->upsert(u"https://a.example"_s, u"Alpha"_s);
    LibraryView view(*m_viewModel, *m_navigation);
    QVERIFY(!view.toolBar()->actions().isEmpty());
    m_viewModel->setTab(LibraryViewModel::Tab::recent);
    QTRY_COMPARE(m_viewModel->recentLinks().size(), 1);
    // An action has a visible flag of its own. The view is never shown here, so asking a widget
    // for isVisible() would give false in any case.
    const auto clearShown = [&] { return view.clearAction()->isVisible(); };
    QVERIFY(clearShown());
    // Set as assistive technology or a paste sets it, with no key typed.
    QVERIFY(AccessibleUse::setText(view.searchField(), u"nothing like it"_s));
    QCOMPARE(m_viewModel->recentModel()->rowCount(), 0);
    // The search hides the only row, but the link is still stored, so there is still something to
    // clear.
    QVERIFY(clearShown());

    // The click returns with the question still open, so the dialog can be examined and answered
    // from here.
    view.clearButton()->click();
    QVERIFY(view.showClearRecentConfirm());
    QCOMPARE(view.confirmation()->text(), t(u"library.recentClearConfirmTitle"));
    clickButton(view.confirmation(), t(u"library.recentClear"));
    QVERIFY(!view.showClearRecentConfirm());
    // The dialog closes at once, but the deletion shows only after the next read, so this check is
    // polled.
    QTRY_VERIFY(m_viewModel->recentLinks().isEmpty());
    QVERIFY(!clearShown());
    QVERIFY(m_history->list(10).isEmpty());
}

void TestLibrary::deleteRecentAsksFirst()
{
    m_history->upsert(u"https://a.example"_s, u"Alpha"_s);
    m_history->upsert(u"https://b.example"_s, u"Beta"_s);
    LibraryView view(*m_viewModel, *m_navigation);
    m_viewModel->setTab(LibraryViewModel::Tab::recent);
    QTRY_COMPARE(m_viewModel->recentLinks().size(), 2);
    const QModelIndex first = m_viewModel->recentModel()->index(0, 0);
    // Whichever link is in row 0 is taken, as both were written in quick succession. It is copied
    // because the row itself will disappear.
    const UrlHistoryEntry doomed = m_viewModel->recentModel()->at(0);

    // Reached from the keyboard: the row's menu.
    std::unique_ptr<QMenu> menu(view.recentList()->makeActionMenu(first, nullptr));
    QCOMPARE(menu->actions().at(1)->text(), t(u"library.delete"));
    // Triggering the action only marks the link as pending and opens the question. Nothing is
    // deleted until it is confirmed.
    menu->actions().at(1)->trigger();
    QCOMPARE(view.pendingDeleteRecent(), doomed);
    QCOMPARE(view.confirmation()->text(), t(u"library.deleteRecentConfirmTitle"));
    view.confirmation()->reject();
    QCOMPARE(view.pendingDeleteRecent(), std::nullopt);
    // Rejecting the question leaves both links in the store, so the same menu can be used again
    // for the confirmed run.
    QCOMPARE(m_history->list(10).size(), 2);

    menu->actions().at(1)->trigger();
    clickButton(view.confirmation(), t(u"library.delete"));
    QTRY_COMPARE(m_viewModel->recentLinks().size(), 1);
    QVERIFY(m_viewModel->recentLinks().constFirst().id != doomed.id);
}

void TestLibrary::retryUsesTodaysSettings()
{
    // Changed through the settings and not stored with the record, so a retry can only get these
    // values from the settings.
    AppSettings::setOutputFormat(u"mkv"_s);
    AppSettings::setEmbedMetadata(true);
    const qint64 id = insert(DownloadStatus::error, u"boom"_s);
    m_viewModel->start();
    QTRY_COMPARE(m_viewModel->records().size(), 1);
    const Download record = m_viewModel->records().constFirst();

    awaitResult(m_viewModel->retry(record));
    QCOMPARE(m_starter->requests.size(), 1);
    const StartDownloadRequest &request = m_starter->requests.constFirst();
    // Link, title, format selector and folder come from the old record, and the options checked
    // after them do not.
    QCOMPARE(request.url, record.url);
    QCOMPARE(request.title, record.title);
    QCOMPARE(request.formatSelector, u"bestaudio"_s);
    QCOMPARE(request.outputDir, m_dir->path());
    QCOMPARE(request.outputFormat, u"mkv"_s);
    QVERIFY(request.embedMetadata);
    // The record's selector is "bestaudio", but a retry does not conclude from it that only audio
    // is wanted.
    QVERIFY(!request.audioOnly);
    QVERIFY(!request.splitChapters);
    // Not set in this test, so this is the default that a new settings file gives.
    QCOMPARE(request.subtitleLanguages, u"en,vi"_s);
    QCOMPARE(m_navigation->selectedSection(), SidebarSection::queue);
    // The old record stays.
    QCOMPARE(m_downloads->status(id), DownloadStatus::error);
}

void TestLibrary::retryFailureIsShown()
{
    insert(DownloadStatus::canceled);
    m_viewModel->start();
    QTRY_COMPARE(m_viewModel->records().size(), 1);
    m_starter->failing = true;
    awaitResult(m_viewModel->retry(m_viewModel->records().constFirst()));
    // retry() turns the failure held in the future into a message: the translated lead, a colon
    // and the text of the exception.
    QCOMPARE(m_viewModel->errorMessage(), std::optional(t(u"library.retryError") + u": disk full"_s));
    // Home is where a new navigation state starts. Only a successful retry moves on to the Queue.
    QCOMPARE(m_navigation->selectedSection(), SidebarSection::home);
}

void TestLibrary::refetchHandsTheLinkToHome()
{
    // Home is selected to begin with, so the test moves away first. Otherwise the final check
    // would pass without any change.
    m_navigation->setSelectedSection(SidebarSection::library);
    m_viewModel->refetch(u"https://cook.example/1"_s);
    QCOMPARE(m_navigation->pendingFetchUrl(), std::optional(u"https://cook.example/1"_s));
    QCOMPARE(m_navigation->selectedSection(), SidebarSection::home);
}

void TestLibrary::deletingARecordKeepsTheFile()
{
    const QString path = m_dir->filePath(u"kept.mp4"_s);
    QFile file(path);
    // A real file is needed, as the test must show that it is still there after its record is
    // gone.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("media");
    file.close();
    const qint64 id = insert(DownloadStatus::completed);
    m_downloads->setOutputPath(id, path);
    // start() is not called here: building the view is enough to get the records read, even though
    // it is never shown.
    LibraryView view(*m_viewModel, *m_navigation);
    QTRY_COMPARE(m_viewModel->records().size(), 1);

    std::unique_ptr<QMenu> menu(view.downloadsList()->makeActionMenu(m_viewModel->downloadsModel()->index(0, 0), nullptr));
    // Delete is the last action of a row, after play and reveal for a completed record with a
    // path.
    menu->actions().constLast()->trigger();
    QCOMPARE(view.pendingDeleteDownload()->id, id);
    QCOMPARE(view.confirmation()->text(), t(u"library.deleteDownloadConfirmTitle"));
    clickButton(view.confirmation(), t(u"library.delete"));
    QCOMPARE(view.pendingDeleteDownload(), std::nullopt);
    QTRY_VERIFY(m_viewModel->records().isEmpty());
    QCOMPARE(m_downloads->list().size(), 0);
    QVERIFY(QFile::exists(path));
    // The last record is gone, so the page switches from the list to the label for an empty
    // history.
    QCOMPARE(static_cast<QLabel *>(view.currentPage())->text(), t(u"library.empty"));
}

void TestLibrary::openReportsAMissingFile()
{
    QStringList opened;
    // Stands in for the desktop: it notes each path and reports success only for "there.mp4", so
    // the error message can be checked without opening anything.
    makeViewModel([&opened](const QString &path) {
        opened.append(path);
        return path.endsWith(u"there.mp4"_s);
    });
    m_viewModel->open(u"/files/there.mp4"_s);
    QCOMPARE(m_viewModel->errorMessage(), std::nullopt);
    m_viewModel->open(u"/files/gone.mp4"_s);
    QCOMPARE(m_viewModel->errorMessage(), std::optional(t(u"library.openError")));
    QCOMPARE(opened, (QStringList {u"/files/there.mp4"_s, u"/files/gone.mp4"_s}));
    // A file that is not there is never handed to the desktop.
    QVERIFY(!LibraryViewModel::defaultFileOpener()(m_dir->filePath(u"missing.mp4"_s)));
}

void TestLibrary::revealShowsTheFileOrOpensItsFolder()
{
    QStringList folders;
    // The second argument is called when no file manager answers, and here it only notes the
    // folder.
    FileRevealer revealer(QDBusConnection::sessionBus(), [&folders](const QString &folder) { folders.append(folder); });
    // The blank and the # test the encoding of the link. An unencoded # would start a fragment,
    // and toLocalFile() would then lose the end of the name.
    const QString path = m_dir->filePath(u"a clip #1.mp4"_s);
    {
        // The service lives only inside this block, so the same revealer is tried first with a
        // file manager and then without one.
        TestFileManagerService fileManager;
        QVERIFY(fileManager.isReady());
        revealer.reveal(path);
        QTRY_COMPARE(fileManager.shownItems(), QStringList {QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        QCOMPARE(QUrl(fileManager.shownItems().constFirst()).toLocalFile(), path);
    }
    // No file manager on the bus: the folder opens instead.
    revealer.reveal(path);
    // Exactly one folder is expected, which also shows that the first reveal did not fall back.
    QTRY_COMPARE(folders, QStringList {m_dir->path()});
}

void TestLibrary::retryInterruptedRestartsExactlyThose()
{
    const QString marker = DownloadRepository::interruptedErrorMessage;
    const qint64 oldest = insert(DownloadStatus::error, marker, u"https://example.org/a"_s);
    insert(DownloadStatus::completed, std::nullopt, u"https://example.org/b"_s);
    insert(DownloadStatus::error, u"HTTP Error 404"_s, u"https://example.org/c"_s);
    insert(DownloadStatus::error, marker, u"https://example.org/d"_s);
    const qint64 newer = insert(DownloadStatus::error, marker, u"https://example.org/e"_s);
    insert(DownloadStatus::completed, std::nullopt, u"https://example.org/d"_s); // d was started again since
    LibraryView view(*m_viewModel, *m_navigation);
    // Six records get ids 1 to 6, and only 1 and 5 qualify: b completed, c failed for another
    // reason, and d has a later record for the same link. The order is oldest first, the reverse
    // of the list on screen.
    QTRY_COMPARE(idsOf(m_viewModel->interruptedRecords()), (QList<qint64> {oldest, newer}));
    // The view is not shown, so isVisible() would be false regardless. isHidden() tells whether
    // the button itself was hidden.
    QVERIFY(!view.retryInterruptedButton()->isHidden());
    QCOMPARE(view.retryInterruptedButton()->text(), t(u"library.retryInterrupted", {{u"count", u"2"}}));

    // The starter stores a new record for each restarted link. The old ones keep their message,
    // but now have a later record, just like d, and so drop out of the interrupted ones.
    view.retryInterruptedButton()->click();
    QTRY_COMPARE(m_navigation->selectedSection(), SidebarSection::queue);
    QStringList started;
    for (const StartDownloadRequest &request : std::as_const(m_starter->requests)) {
        started.append(request.url);
        QVERIFY(!request.audioOnly);
    }
    // The restarts follow the order of the interrupted records, with the oldest first.
    QCOMPARE(started, (QStringList {u"https://example.org/a"_s, u"https://example.org/e"_s}));
    // Started again, they are no longer offered.
    QTRY_COMPARE_WITH_TIMEOUT(m_viewModel->interruptedRecords().size(), 0, 4500);
    QVERIFY(view.retryInterruptedButton()->isHidden());
}

void TestLibrary::toolBarOnlyWhileLibraryIsSelected()
{
    LibraryView *library = nullptr;
    ScreenFactories screens;
    screens.library = [&] { return library = new LibraryView(*m_viewModel, *m_navigation); };
    MainWindow window(*m_navigation, nullptr, screens);
    // The window builds the screen in its constructor, before the Library has ever been selected.
    QVERIFY(library);
    QVERIFY(m_viewModel->isStarted()); // before any showing
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Home is selected at first, so the Library and its bar stay out of sight although both exist.
    QVERIFY(!library->toolBar()->isVisible());

    // On the screen itself: opening the Library moves nothing else in the window.
    const QRect content = window.centralWidget()->geometry();
    m_navigation->setSelectedSection(SidebarSection::library);
    QTRY_VERIFY(library->toolBar()->isVisible());
    QVERIFY(library->isAncestorOf(library->toolBar()));
    QCOMPARE(window.centralWidget()->geometry(), content);
    QVERIFY(library->downloadsTabButton()->isChecked());
    // The search belongs to the recent links, so the field stays away while the downloads tab is
    // open.
    QVERIFY(!library->searchField()->isVisible());
    QCOMPARE(library->downloadsTabButton()->text(), t(u"library.tabDownloads"));

    library->recentTabButton()->click();
    QCOMPARE(m_viewModel->tab(), LibraryViewModel::Tab::recent);
    QTRY_VERIFY(library->searchField()->isVisible());
    QCOMPARE(library->searchField()->placeholderText(), t(u"library.recentSearchPlaceholder"));
    QCOMPARE(library->searchField()->width(), 200);

    // The tabs read as tabs, the chosen one selected, and are chosen through that interface.
    QAccessibleInterface *downloads = AccessibleUse::of(library->downloadsTabButton());
    QCOMPARE(downloads->role(), QAccessible::PageTab);
    QCOMPARE(downloads->text(QAccessible::Name), t(u"library.tabDownloads"));
    QVERIFY(!downloads->state().selected);
    // Press and toggle are both tried, as assistive technology may use either. Both must change
    // the view model's tab and not merely the look of the button.
    QVERIFY(AccessibleUse::press(library->downloadsTabButton()));
    QCOMPARE(m_viewModel->tab(), LibraryViewModel::Tab::downloads);
    QVERIFY(downloads->state().selected);
    QVERIFY(AccessibleUse::toggle(library->recentTabButton()));
    QCOMPARE(m_viewModel->tab(), LibraryViewModel::Tab::recent);

    m_navigation->setSelectedSection(SidebarSection::queue);
    QVERIFY(!library->toolBar()->isVisible());
}

void TestLibrary::textsFollowTheLanguage()
{
    // The record needs the interrupted message, as it supplies both the translated hint and the
    // count of 1 on the retry button.
    insert(DownloadStatus::error, DownloadRepository::interruptedErrorMessage);
    LibraryView view(*m_viewModel, *m_navigation);
    QTRY_COMPARE(m_viewModel->records().size(), 1);
    // The language changes while the view and its rows exist, so texts must be looked up again and
    // not kept from the first read.
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    const QModelIndex row = m_viewModel->downloadsModel()->index(0, 0);
    // The expected texts name the language outright instead of using t(), so they do not depend on
    // the switch under test.
    QCOMPARE(row.data(LibraryRowDelegate::ErrorLineRole).toString(),
             Localization::text(AppLocale::vi, u"library.status.interruptedHint"));
    QCOMPARE(row.data(LibraryRowDelegate::BadgeTextRole).toString(),
             Localization::text(AppLocale::vi, u"library.status.error"));
    // With no arguments given, the text keeps its {count} placeholder, which is filled in by hand
    // with the one interrupted record.
    QCOMPARE(view.retryInterruptedButton()->text(),
             Localization::text(AppLocale::vi, u"library.retryInterrupted", {}).replace(u"{count}"_s, u"1"_s));
    QCOMPARE(view.recentTabButton()->text(), Localization::text(AppLocale::vi, u"library.tabRecent"));
}

// The test class is defined in this source file, so the moc output for its Q_OBJECT has to be
// included after it.
QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
