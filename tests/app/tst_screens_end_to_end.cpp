/*
 * Runs a single download through the real database, manager, event centre, view models and views,
 * and checks what each screen shows on the way. The download manager starts it, the event centre
 * passes progress on to the Queue, and the finished record turns up in the Library. Playing is
 * replaced by a function that notes the path, and revealing ends at a file manager service owned
 * by the test. The steps depend on one another, so they form one test function with generous
 * timeouts.
 */
#include "AwaitFuture.h"
#include "FixtureSite.h"
#include "TestFileManagerService.h"

#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "data/UrlHistoryRepository.h"
#include "domain/DownloadManager.h"
#include "i18n/LocalizationCenter.h"
#include "notifications/NotificationManager.h"
#include "screens/library/FileRevealer.h"
#include "screens/library/LibraryDownloadsModel.h"
#include "screens/library/LibraryView.h"
#include "screens/library/LibraryViewModel.h"
#include "screens/queue/QueueListModel.h"
#include "screens/queue/QueueView.h"
#include "screens/queue/QueueViewModel.h"
#include "screens/shared/RowActionListView.h"
#include "services/AppNavigationState.h"
#include "services/DownloadEventCenter.h"
#include "settings/AppSettings.h"

#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

// One download with the real yt-dlp on the loopback site, started the way Home starts one,
// followed through the Queue into the Library, then played and revealed from its row.
class TestScreensEndToEnd final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void downloadGoesFromQueueToLibrary();

private:
    FixtureSite m_site;
    QTemporaryDir m_dir;
};

void TestScreensEndToEnd::initTestCase()
{
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(m_dir.isValid());
    // Cache, settings, database and videos all go below the temporary directory, so a run neither
    // reads nor changes the user's own. Processes started later inherit this variable.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(u"cache"_s)));
    AppSettings::setStore(std::make_shared<QSettings>(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setNotificationsEnabled(false);
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestScreensEndToEnd::downloadGoesFromQueueToLibrary()
{
    // The objects below refer to one another and are destroyed in reverse order, so each view goes
    // before its view model and the database goes last.
    const AppDatabase database(m_dir.filePath(u"wex-downloader.db"_s));
    const DownloadRepository downloads(database.dbQueue());
    DownloadManager manager(FixtureSite::ytDlpPath(), FixtureSite::ffmpegPath(), downloads, 3);
    NotificationManager notifications(QDBusConnection::sessionBus());
    DownloadEventCenter events(manager, downloads, notifications);
    events.start();
    AppNavigationState navigation;

    QueueViewModel queue(downloads, manager, events.progressById());
    connect(&events, &DownloadEventCenter::progressChanged, &queue, &QueueViewModel::progressChanged);
    QueueView queueView(queue);
    QStringList played;
    LibraryViewModel library(downloads, UrlHistoryRepository(database.dbQueue()), manager, navigation,
                             [&played](const QString &path) {
                                 // Notes the path instead of opening a player, and reports success
                                 // only when the file is really there.
                                 played.append(path);
                                 return QFile::exists(path);
                             });
    // The second argument must not be called here. QFAIL leaves only the lambda, but it still
    // marks the test as failed.
    FileRevealer revealer(QDBusConnection::sessionBus(), [](const QString &) { QFAIL("the file manager answers"); });
    LibraryView libraryView(library, navigation, &revealer);
    TestFileManagerService fileManager;
    // Checked before the download, so that a missing service shows at once and not after the long
    // waits.
    QVERIFY(fileManager.isReady());

    const qint64 id = awaitResult(manager.start(StartDownloadRequest {
        .url = m_site.sizedVideoUrl(3 * 1024 * 1024, 768 * 1024),
        .title = u"Slow clip"_s,
        .formatSelector = u"bestvideo[height<=240]+bestaudio/best"_s,
        .outputDir = m_dir.filePath(u"Videos"_s),
        .outputFormat = AppSettings::outputFormat(),
        .embedMetadata = AppSettings::embedMetadata(),
        .subtitleLanguages = AppSettings::subtitleLanguages(),
    }));

    // Running: listed on the Queue with its progress as it comes.
    const auto queueRow = [&] { return queue.model()->index(queue.model()->rowOf(id), 0); };
    QTRY_VERIFY_WITH_TIMEOUT(queue.model()->rowOf(id) == 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(queueRow().data(QueueListModel::BarValueRole).toDouble() > 0.0, 20000);
    QVERIFY(queueRow().data(QueueListModel::PercentTextRole).toString().endsWith(u'%'));
    // There is one download in the database, so the first record is the one now running. The
    // Library must not list it yet.
    QVERIFY(!library.downloadsModel()->window().contains(downloads.list().constFirst()));

    // Finished: gone from the Queue, completed in the Library with its file.
    QTRY_COMPARE_WITH_TIMEOUT(library.records().size(), 1, 60000);
    // The two screens are updated separately, so the Queue gets a short time of its own to drop
    // the row.
    QTRY_COMPARE_WITH_TIMEOUT(queue.downloads().size(), 0, 3000);
    const Download record = library.records().constFirst();
    QCOMPARE(record.id, id);
    QCOMPARE(record.status, DownloadStatus::completed);
    // The path is optional and is tested before it is read, which the checks below rely on.
    QVERIFY(record.outputPath && QFile::exists(*record.outputPath));

    const QModelIndex row = library.downloadsModel()->index(0, 0);
    // The menu has no parent, so the unique_ptr is its only owner.
    std::unique_ptr<QMenu> menu(libraryView.downloadsList()->makeActionMenu(row, nullptr));
    QCOMPARE(menu->actions().size(), 3); // Play, Reveal, Delete
    menu->actions().at(0)->trigger();
    // Triggering an action runs its slots directly, so the path can be compared without waiting.
    QCOMPARE(played, QStringList {*record.outputPath});
    QCOMPARE(library.errorMessage(), std::nullopt);
    menu->actions().at(1)->trigger();
    // The request travels over the session bus, hence the retry. The service is given a fully
    // encoded file URL, not a plain path.
    QTRY_COMPARE(fileManager.shownItems(), QStringList {QUrl::fromLocalFile(*record.outputPath).toString(QUrl::FullyEncoded)});
}

QTEST_MAIN(TestScreensEndToEnd)
#include "tst_screens_end_to_end.moc"
