/*
 * Checks the download queue from the stored records up to the rows, buttons and accessible items
 * on screen. The manager set up for each test runs a fake yt-dlp that hangs, so a started download
 * stays running until something ends it. Records come into the store either by direct insertion or
 * through the manager, and the view model picks them up in its refresh loop, which is why many
 * checks poll. Progress takes another way: the test writes it to a map that the view model reads,
 * and announces changes with progressChanged.
 */
#include "AccessibleTestSupport.h"
#include "AwaitFuture.h"
#include "FakeTool.h"
#include "FixtureSite.h"

#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "domain/DownloadManager.h"
#include "domain/TransferRate.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "screens/queue/QueueListModel.h"
#include "screens/queue/QueueView.h"
#include "screens/queue/QueueViewModel.h"
#include "screens/shared/RowActionListView.h"
#include "screens/shared/RowActionsDelegate.h"
#include "settings/AppSettings.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using OptionalDouble = std::optional<double>;
Q_DECLARE_METATYPE(OptionalDouble)

namespace {

// A record without an id becomes -1, which matches no stored one, so the comparison fails with a
// readable list.
QList<qint64> idsOf(const QList<Download> &records)
{
    QList<qint64> ids;
    for (const Download &record : records)
        ids.append(record.id.value_or(-1));
    return ids;
}

// Gives the row's buttons in model order as icon and label, such as "xmark Cancel" in English, so
// one comparison covers number, order, icon and text.
QStringList buttonsOf(const QAbstractItemModel &model, int row)
{
    QStringList buttons;
    for (const RowAction &action : model.index(row, 0).data(RowAction::role).value<QList<RowAction>>())
        buttons.append(action.icon + u' ' + action.label);
    return buttons;
}

} // namespace

class TestQueue final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listsRunningThenWaitingOldestFirst();
    void rowsFollowTheStoreWithoutReset();
    void emptyQueueShowsOnlyTheMessage();
    void percentReading_data();
    void percentReading();
    void unknownProgressTexts_data();
    void unknownProgressTexts();
    void pauseFlipsTheButtonAndResumeRestoresIt();
    void waitingRowCancelsWithoutPauseButton();
    void cancellingAPausedDownloadEndsItAndForgetsThePause();
    void failedReadKeepsTheRows();
    void endedDownloadLeavesBeforeItsRecordSaysSo();
    void textsFollowTheLanguage();
    void fragmentDownloadShowsItsSpeed();

private:
    // A manager whose every download prints one progress line and then runs until it is ended.
    void makeManager(int maxConcurrent);
    qint64 insert(DownloadStatus status);
    StartDownloadRequest request(const QString &title) const;

    QTemporaryDir m_cache;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DownloadRepository> m_repo;
    std::unique_ptr<DownloadManager> m_manager;
    // The view model is built on this map and sees later changes to it. It is declared before the
    // view model and so outlives it.
    QHash<qint64, DownloadProgress> m_progress;
    std::unique_ptr<QueueViewModel> m_viewModel;
    // Watches the model in the background and fails the running test when the model's signals and
    // contents do not agree.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestQueue::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // Keeps whatever is cached during the tests out of the user's own cache folder. The folder
    // belongs to the class, not to a single test.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestQueue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Settings are read and written in this test's folder, so neither the user's settings nor
    // those of an earlier test play a part.
    AppSettings::setStore(std::make_shared<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat));
    m_repo = std::make_unique<DownloadRepository>(AppDatabase(m_dir->filePath(u"wex-downloader.db"_s)).dbQueue());
    makeManager(2);
}

void TestQueue::cleanup()
{
    // Taken down against the order of use: the tester watches the model, the view model uses
    // manager and store, and the manager uses the store.
    m_tester.reset();
    m_viewModel.reset();
    // The fake downloads do not end by themselves, so they are stopped before the manager goes.
    if (m_manager)
        m_manager->terminateAll();
    m_manager.reset();
    m_repo.reset();
    m_progress.clear();
    // One test switches to Vietnamese. Resetting here covers the case that it fails halfway.
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestQueue::makeManager(int maxConcurrent)
{
    // The line carries percent, speed and time left between bars. It does not reach m_progress by
    // itself, so rows show only the progress a test puts there.
    const QString ytdlp = FakeTool(m_dir->path()).printOut("WEX| 12.5%|1.00MiB/s|00:42\n").hang().write(u"yt-dlp"_s);
    QVERIFY(!ytdlp.isEmpty());
    m_manager = std::make_unique<DownloadManager>(ytdlp, std::nullopt, *m_repo, maxConcurrent);
    // The records a test stores stand for this run's downloads: the manager's start-up
    // marking of the last run's ones as interrupted must be done first. Its calls run in order.
    awaitResult(m_manager->setMaxConcurrent(maxConcurrent));
    m_viewModel = std::make_unique<QueueViewModel>(*m_repo, *m_manager, m_progress);
    m_tester = std::make_unique<QAbstractItemModelTester>(m_viewModel->model(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
}

// Writes to the store behind the manager's back: the record looks like a download, but no process
// belongs to it. Tests that pause or cancel start theirs through the manager instead.
qint64 TestQueue::insert(DownloadStatus status)
{
    const qint64 id = m_repo->insert(u"https://example.org/"_s, u"Clip"_s, u"best"_s, m_dir->path());
    // Only a failed record carries a message.
    m_repo->setStatus(id, status, status == DownloadStatus::error ? std::optional(u"boom"_s) : std::nullopt);
    return id;
}

StartDownloadRequest TestQueue::request(const QString &title) const
{
    return StartDownloadRequest {.url = u"https://example.org/v"_s, .title = title, .formatSelector = u"best"_s,
                                 .outputDir = m_dir->filePath(u"out"_s), .outputFormat = u"mp4"_s};
}

void TestQueue::listsRunningThenWaitingOldestFirst()
{
    for (const DownloadStatus status : {DownloadStatus::completed, DownloadStatus::error, DownloadStatus::canceled,
                                        DownloadStatus::completed, DownloadStatus::error, DownloadStatus::canceled})
        insert(status);
    // The six ended records took the ids 1 to 6, so these get 7 to 10. Running ones (7, 9) come
    // before waiting ones (8, 10), each group in order of age, and the ended ones are absent.
    for (const DownloadStatus status : {DownloadStatus::downloading, DownloadStatus::queued,
                                        DownloadStatus::downloading, DownloadStatus::queued})
        insert(status);
    m_viewModel->start();
    QTRY_COMPARE(idsOf(m_viewModel->downloads()), (QList<qint64> {7, 9, 8, 10}));
}

void TestQueue::rowsFollowTheStoreWithoutReset()
{
    for (const DownloadStatus status : {DownloadStatus::downloading, DownloadStatus::queued,
                                        DownloadStatus::downloading, DownloadStatus::queued})
        insert(status);
    // The spies are in place before the first read, so filling the empty model must also happen by
    // inserting rows. A reset would cost a view its selection and scroll position.
    QSignalSpy resets(m_viewModel->model(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(m_viewModel->model(), &QAbstractItemModel::rowsMoved);
    m_viewModel->start();
    QTRY_COMPARE(idsOf(m_viewModel->downloads()), (QList<qint64> {1, 3, 2, 4}));

    // A waiting download starts (it moves up), a running one ends, a new one waits.
    m_repo->setStatus(2, DownloadStatus::downloading);
    m_repo->setStatus(1, DownloadStatus::completed);
    insert(DownloadStatus::queued);
    // From 1, 3, 2, 4 the row of 1 goes, 2 moves above 3 and 5 is added at the end. That is one
    // move, even if the three writes are picked up by separate refreshes.
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_viewModel->downloads()), (QList<qint64> {2, 3, 4, 5}), 3000);
    QCOMPARE(m_viewModel->downloads().constFirst().status, DownloadStatus::downloading);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(moves.count(), 1);

    // A changed title reaches its row alone.
    QSignalSpy changed(m_viewModel->model(), &QAbstractItemModel::dataChanged);
    // Taking the last row away must not report changed data for the rows that stay.
    m_repo->remove(5);
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_viewModel->downloads()), (QList<qint64> {2, 3, 4}), 3000);
    QCOMPARE(changed.count(), 0);
}

void TestQueue::emptyQueueShowsOnlyTheMessage()
{
    // The store is not empty, but a completed download is no part of the queue, so the message
    // must still show.
    insert(DownloadStatus::completed);
    QueueView view(*m_viewModel);
    QVERIFY(m_viewModel->isStarted()); // built, not shown: the loop runs already
    auto *stack = view.findChild<QStackedLayout *>();
    QCOMPARE(stack->currentWidget(), view.emptyLabel());
    QCOMPARE(view.emptyLabel()->text(), t(u"queue.empty"));

    const qint64 running = insert(DownloadStatus::downloading);
    // The list may sit inside a container page, so the check asks whether the current page holds
    // it instead of comparing the two.
    QTRY_VERIFY_WITH_TIMEOUT(stack->currentWidget()->isAncestorOf(view.list()), 3000);
    m_repo->setStatus(running, DownloadStatus::completed);
    QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), view.emptyLabel(), 3000);
}

void TestQueue::percentReading_data()
{
    QTest::addColumn<bool>("hasProgress");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("eta");
    // An empty value means that the row gives no number for its bar, which is different from 0.
    QTest::addColumn<OptionalDouble>("bar");
    QTest::addColumn<QString>("percentText");
    QTest::addColumn<QString>("etaText");

    QTest::newRow("no progress yet") << false << QString() << QString() << OptionalDouble() << u"0%"_s << QString();
    // The comma is read as a decimal point for the bar, giving 12.5, while the text stays as it
    // was printed.
    QTest::newRow("decimal comma") << true << u"12,5%"_s << u"00:42"_s << OptionalDouble(12.5) << u"12,5%"_s
                                   << u"00:42 left"_s;
    QTest::newRow("blanks and point") << true << u" \t50.0% "_s << u" "_s << OptionalDouble(50.0) << u"50.0%"_s
                                      << QString();
    // A percentage that is no number leaves the bar without a value but is still shown. "--" does
    // not count as a placeholder for the time left, so it gets the usual wording.
    QTest::newRow("a word") << true << u"Unknown"_s << u"--"_s << OptionalDouble() << u"Unknown"_s << u"-- left"_s;
    // yt-dlp's "don't know" for the time left is no time to show.
    QTest::newRow("no estimate") << true << u"5.0%"_s << u"NA"_s << OptionalDouble(5.0) << u"5.0%"_s << QString();
    QTest::newRow("unknown estimate") << true << u"5.0%"_s << u" Unknown"_s << OptionalDouble(5.0) << u"5.0%"_s
                                      << QString();
    // "nan" can be parsed as a floating-point number, so a check for a successful conversion alone
    // would let it through to the bar.
    QTest::newRow("not finite") << true << u"nan%"_s << QString() << OptionalDouble() << u"nan%"_s << QString();
    // The bar is capped at 100; the text keeps the 100.4 that was reported.
    QTest::newRow("past the end") << true << u"100.4%"_s << QString() << OptionalDouble(100.0) << u"100.4%"_s
                                  << QString();
}

void TestQueue::percentReading()
{
    QFETCH(bool, hasProgress);
    QFETCH(QString, percent);
    QFETCH(QString, eta);
    QFETCH(OptionalDouble, bar);
    QFETCH(QString, percentText);
    QFETCH(QString, etaText);

    const qint64 id = insert(DownloadStatus::downloading);
    // Stored before the first read, so the row has its progress from the moment it appears.
    if (hasProgress)
        m_progress.insert(id, DownloadProgress {percent, u"1.00MiB/s"_s, eta});
    m_viewModel->start();
    QTRY_COMPARE(m_viewModel->downloads().size(), 1);
    const QModelIndex row = m_viewModel->model()->index(0, 0);
    const QVariant value = row.data(QueueListModel::BarValueRole);
    // An invalid variant would turn into 0.0, so it is mapped to an empty optional first. That
    // keeps "no value" and "zero" apart.
    QCOMPARE(value.isValid() ? OptionalDouble(value.toDouble()) : OptionalDouble(), bar);
    QCOMPARE(row.data(QueueListModel::PercentTextRole).toString(), percentText);
    QCOMPARE(row.data(QueueListModel::SpeedTextRole).toString(), hasProgress ? u"1.00MiB/s"_s : QString());
    QCOMPARE(row.data(QueueListModel::EtaTextRole).toString(), etaText);

    // News of the progress redraws that row.
    QSignalSpy changed(m_viewModel->model(), &QAbstractItemModel::dataChanged);
    m_progress.insert(id, DownloadProgress {u"99%"_s, {}, {}});
    // The second id has no row and must be passed over without a signal, so exactly one change is
    // counted.
    m_viewModel->progressChanged({id, id + 100});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(row.data(QueueListModel::BarValueRole).toDouble(), 99.0);
}

void TestQueue::unknownProgressTexts_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("shown");
    // What yt-dlp prints for a value it does not know, through the output template ("NA") or
    // its own formatting.
    for (const QString &unknown : {u"NA"_s, u"N/A"_s, u"Unknown"_s, u" Unknown B/s"_s, u"--:--:--"_s})
        QTest::newRow(qPrintable(unknown)) << unknown << QString();
    // A known value keeps its unit and loses only the blanks around it.
    QTest::newRow("speed") << u"  1.00MiB/s"_s << u"1.00MiB/s"_s;
    QTest::newRow("time") << u"00:42"_s << u"00:42"_s;
    QTest::newRow("a word that is no placeholder") << u"--"_s << u"--"_s;
}

void TestQueue::unknownProgressTexts()
{
    QFETCH(QString, printed);
    QFETCH(QString, shown);
    QCOMPARE(QueueListModel::knownText(printed), shown);
}

// Walks one download through pause and resume by menu, mouse, keyboard and accessibility interface
// in turn. Each step starts from the state the one before left, so their order matters.
void TestQueue::pauseFlipsTheButtonAndResumeRestoresIt()
{
    QueueView view(*m_viewModel);
    // Started through the manager, because pausing needs a real process. Building the view has
    // already set the refresh loop going.
    const qint64 id = awaitResult(m_manager->start(request(u"Running"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_viewModel->downloads()), QList<qint64> {id}, 3000);
    const QStringList running {u"pause.fill "_s + t(u"queue.pause"), u"xmark "_s + t(u"queue.cancel")};
    QCOMPARE(buttonsOf(*m_viewModel->model(), 0), running);

    // The keyboard's route: the row's menu names the same actions.
    view.list()->setCurrentIndex(m_viewModel->model()->index(0, 0));
    // The menu is made without a parent, so the test owns it.
    std::unique_ptr<QMenu> menu(view.list()->makeActionMenu(view.list()->currentIndex(), nullptr));
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), t(u"queue.pause"));
    // No progressChanged follows: the row reads the map whenever it is asked, so the checks below
    // see these values.
    m_progress.insert(id, DownloadProgress {u"40.0%"_s, u"1.00MiB/s"_s, u"00:10"_s});
    menu->actions().at(0)->trigger();
    // Pausing is finished after the trigger has returned, so the set of paused ids is polled.
    QTRY_COMPARE(m_viewModel->pausedIds(), QSet<qint64> {id});
    QCOMPARE(buttonsOf(*m_viewModel->model(), 0),
             (QStringList {u"play.fill "_s + t(u"queue.resume"), u"xmark "_s + t(u"queue.cancel")}));
    // A paused row says so, instead of its last speed and time left; it keeps how far it got.
    const QModelIndex paused = m_viewModel->model()->index(0, 0);
    QCOMPARE(paused.data(QueueListModel::SpeedTextRole).toString(), t(u"queue.paused"));
    QCOMPARE(paused.data(QueueListModel::EtaTextRole).toString(), QString());
    QCOMPARE(paused.data(QueueListModel::PercentTextRole).toString(), u"40.0%"_s);
    QVERIFY(paused.data(Qt::AccessibleTextRole).toString().contains(t(u"queue.paused")));

    // The mouse's route: a click on the painted button.
    view.resize(600, 300);
    view.show();
    // The row needs its final place in a visible window before its rectangle can be used for a
    // click.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *delegate = static_cast<RowActionsDelegate *>(view.list()->itemDelegate());
    const QRect row = view.list()->visualRect(m_viewModel->model()->index(0, 0));
    // The delegate works out where the two buttons lie in the row; the first is the one that
    // pauses or resumes. The rectangles are in viewport coordinates, so the click goes to the
    // viewport and not to the list.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, delegate->buttonRects(row, 2).at(0).center());
    QTRY_COMPARE(m_viewModel->pausedIds(), QSet<qint64>());
    QCOMPARE(buttonsOf(*m_viewModel->model(), 0), running);
    // No new progress has arrived since the pause, so the row falls back to the values still in
    // the map.
    QCOMPARE(m_viewModel->model()->index(0, 0).data(QueueListModel::SpeedTextRole).toString(), u"1.00MiB/s"_s);
    QCOMPARE(m_viewModel->model()->index(0, 0).data(QueueListModel::EtaTextRole).toString(), t(u"queue.eta", {{u"eta", u"00:10"}}));

    // The keyboard on the row itself: Right reaches the first button, Return presses it.
    QTest::keyClick(view.list(), Qt::Key_Right);
    QCOMPARE(view.list()->focusedAction(), 0);
    QTest::keyClick(view.list(), Qt::Key_Return);
    QTRY_COMPARE(m_viewModel->pausedIds(), QSet<qint64> {id});
    QTest::keyClick(view.list(), Qt::Key_Left);
    // With -1 the focus is on the row itself and not on one of its buttons.
    QCOMPARE(view.list()->focusedAction(), -1);

    // Assistive technology: the row is a list item holding its buttons, each named.
    QAccessibleInterface *item = AccessibleUse::row(view.list(), 0);
    QVERIFY(item);
    QCOMPARE(item->role(), QAccessible::ListItem);
    QCOMPARE(item->text(QAccessible::Name), m_viewModel->model()->index(0, 0).data(Qt::AccessibleTextRole).toString());
    QCOMPARE(item->childCount(), 2);
    // The keyboard step left the download paused, so the first button is now found under the name
    // for resuming.
    QAccessibleInterface *resume = AccessibleUse::find(item, QAccessible::Button, t(u"queue.resume"));
    QVERIFY(AccessibleUse::act(resume, QAccessibleActionInterface::pressAction()));
    QTRY_COMPARE(m_viewModel->pausedIds(), QSet<qint64>());
    // The row offers the same as actions of its own, under the same names.
    QVERIFY(AccessibleUse::act(AccessibleUse::row(view.list(), 0), t(u"queue.pause")));
    QTRY_COMPARE(m_viewModel->pausedIds(), QSet<qint64> {id});
}

void TestQueue::waitingRowCancelsWithoutPauseButton()
{
    // With room for a single download, the second one started has to wait.
    makeManager(1);
    const qint64 running = awaitResult(m_manager->start(request(u"Running"_s)));
    const qint64 waiting = awaitResult(m_manager->start(request(u"Waiting"_s)));
    m_viewModel->start();
    QTRY_COMPARE(idsOf(m_viewModel->downloads()), (QList<qint64> {running, waiting}));
    QCOMPARE(m_viewModel->model()->index(1, 0).data(QueueListModel::WaitingRole).toBool(), true);
    // A waiting download has no process to pause, so cancel is its only button.
    QCOMPARE(buttonsOf(*m_viewModel->model(), 1), QStringList {u"xmark "_s + t(u"queue.cancel")});

    // Gone with the refresh that follows the cancel, not a second later.
    awaitResult(m_viewModel->cancel(waiting));
    // The limit of 300 ms is well below the second between regular reads, so the row can only go
    // in time if cancelling causes a refresh itself.
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_viewModel->downloads()), QList<qint64> {running}, 300);
}

void TestQueue::cancellingAPausedDownloadEndsItAndForgetsThePause()
{
    const qint64 id = awaitResult(m_manager->start(request(u"Running"_s)));
    m_viewModel->start();
    QTRY_COMPARE(idsOf(m_viewModel->downloads()), QList<qint64> {id});
    awaitResult(m_viewModel->togglePause(id));
    // Checked without polling: once the future has finished, the paused id must be recorded.
    QCOMPARE(m_viewModel->pausedIds(), QSet<qint64> {id});

    awaitResult(m_viewModel->cancel(id));
    // Being paused must not keep a download from ending. The store is checked first, then the
    // list, which follows it.
    QTRY_COMPARE_WITH_TIMEOUT(m_repo->status(id), std::optional(DownloadStatus::canceled), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_viewModel->downloads().size(), 0, 3000);
    // An id left behind here would keep a record of a pause for a download that no longer exists
    // in the queue.
    QCOMPARE(m_viewModel->pausedIds(), QSet<qint64>());
}

void TestQueue::failedReadKeepsTheRows()
{
    const qint64 id = insert(DownloadStatus::downloading);
    m_viewModel->start();
    m_viewModel->setShown(true); // another program's writes are looked for while shown
    QTRY_COMPARE(idsOf(m_viewModel->downloads()), QList<qint64> {id});

    // Opens the same file anew for a single write, so the repository under test does not see the
    // change as its own. The statement has no condition and sets the date of every record.
    const auto setCreatedAt = [&](const QString &text) {
        AppDatabase(m_dir->filePath(u"wex-downloader.db"_s)).dbQueue()->write([&](Database &database) {
            database.execute("UPDATE downloads SET created_at = ?", text);
        });
    };
    // Written through another connection, as an outside tool would; the next read fails.
    setCreatedAt(u"not a date"_s);
    // This write goes through the repository and so asks for a new read. That read meets the
    // broken date of the first record and fails as a whole.
    const qint64 second = insert(DownloadStatus::queued);
    // Long enough for more than one read a second to fail. The list must neither become empty nor
    // show the second record alone.
    QTest::qWait(2500);
    QCOMPARE(idsOf(m_viewModel->downloads()), QList<qint64> {id});

    setCreatedAt(u"2030-01-01 00:00:00"_s);
    // Once the date can be read again, the loop recovers by itself and the second record appears.
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(m_viewModel->downloads()), (QList<qint64> {id, second}), 3000);
}

// Another program holding the database delays the record's outcome, not the screen: the row
// goes with the event, and reads that still list the record do not bring it back.
void TestQueue::endedDownloadLeavesBeforeItsRecordSaysSo()
{
    const qint64 id = awaitResult(m_manager->start(request(u"Running"_s)));
    m_viewModel->start();
    m_viewModel->setShown(true); // reads once a second too
    QTRY_COMPARE(idsOf(m_viewModel->downloads()), QList<qint64> {id});

    m_viewModel->downloadEnded(id); // as the download event centre passes it on
    // No polling here: the row has to be gone when the call returns.
    QCOMPARE(idsOf(m_viewModel->downloads()), QList<qint64>());
    const qint64 waiting = insert(DownloadStatus::queued); // a write: the next refresh reads again
    // The new row proves that the store was read after the event, and that read still listed the
    // ended download as running.
    QTRY_COMPARE(idsOf(m_viewModel->downloads()), QList<qint64> {waiting});
    // Two more intervals give further reads the chance to bring the row back.
    QTest::qWait(int(2 * QueueViewModel::refreshInterval.count()));
    QCOMPARE(idsOf(m_viewModel->downloads()), QList<qint64> {waiting});
    // The record still says downloading, so the row stays away because the view model remembers
    // the event, not because the store changed.
    QCOMPARE(m_repo->status(id), DownloadStatus::downloading);
}

void TestQueue::textsFollowTheLanguage()
{
    insert(DownloadStatus::queued);
    QueueView view(*m_viewModel);
    QTRY_COMPARE(m_viewModel->downloads().size(), 1);
    QSignalSpy changed(m_viewModel->model(), &QAbstractItemModel::dataChanged);
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    // The language switch takes effect at once, so the texts are compared without waiting. t()
    // already answers in the new language.
    QCOMPARE(view.emptyLabel()->text(), t(u"queue.empty"));
    QCOMPARE(buttonsOf(*m_viewModel->model(), 0), QStringList {u"xmark "_s + t(u"queue.cancel")});
    // Guards the check above: if both languages used the same word, it would pass without any
    // switch.
    QVERIFY(t(u"queue.cancel") != Localization::text(AppLocale::en, u"queue.cancel"));
    // The single row is told to redraw once, which is how a view learns that its button labels
    // have changed.
    QCOMPARE(changed.count(), 1);
}


void TestQueue::fragmentDownloadShowsItsSpeed()
{
    // The real yt-dlp on a DASH video and audio pair, slowed so that it runs a few seconds:
    // newer yt-dlp versions report "0.00B/s" for such fragment downloads themselves.
    FixtureSite site;
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY(site.setVideo(u"dash"_s, u"Dash"_s));
    // Takes the place of the manager with the fake tool, since this test is about what the real
    // program reports.
    m_manager = std::make_unique<DownloadManager>(FixtureSite::ytDlpPath(), FixtureSite::ffmpegPath(), *m_repo, 2);
    m_viewModel = std::make_unique<QueueViewModel>(*m_repo, *m_manager, m_progress);
    QStringList speeds;
    // Passes progress on as the application would: store it, announce it, then note what the row
    // shows at that moment.
    connect(m_manager.get(), &DownloadManager::events, this, [&](const DownloadEvent &event) {
        if (event.kind != DownloadEvent::Kind::progress)
            return;
        m_progress.insert(event.downloadId, event.progress);
        m_viewModel->progressChanged({event.downloadId});
        // There is one download, so it has the first row. Before the first read lists it the index
        // is invalid, and nothing is noted.
        const QModelIndex row = m_viewModel->model()->index(0, 0);
        if (row.isValid())
            speeds.append(row.data(QueueListModel::SpeedTextRole).toString());
    });
    StartDownloadRequest dash = request(u"Dash"_s);
    dash.url = site.videoUrl(u"dash"_s);
    // Joins two formats, which are fetched one after the other; the change from one to the other
    // is a moment when the speed could drop out.
    dash.formatSelector = u"dash-1+dash-2"_s;
    dash.rateLimit = u"60K"_s;
    const qint64 id = awaitResult(m_manager->start(dash));
    m_viewModel->start();
    // Waits for any end, not only success, so a failed download is reported by the status check
    // below and not after a minute.
    QTRY_VERIFY_WITH_TIMEOUT(m_repo->status(id) != DownloadStatus::downloading, 60000);
    qInfo("speeds the row showed: %s", qPrintable(speeds.join(u", "_s)));
    QCOMPARE(m_repo->status(id), DownloadStatus::completed);
    // Once there is a speed to show, the row never falls back to none or zero: not between
    // fragments, not when the audio follows the video.
    const auto shown = [](const QString &speed) { return !TransferRate::saysNoSpeed(speed); };
    // Entries without a speed are allowed only before the first real one. An empty text followed
    // by 58KiB/s and 60KiB/s passes; 58KiB/s followed by 0.00B/s does not.
    const auto first = std::find_if(speeds.cbegin(), speeds.cend(), shown);
    // Without this check a run that showed no speed at all would pass, because a condition on an
    // empty range is true.
    QVERIFY(first != speeds.cend());
    QVERIFY2(std::all_of(first, speeds.cend(), shown), qPrintable(speeds.join(u", "_s)));
}

QTEST_MAIN(TestQueue)
#include "tst_queue.moc"
