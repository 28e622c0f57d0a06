// Start-up, background work and quit: the launch order, the recovery notice across two real
// launches, announcements, notification routes, the update check, and quitting with
// downloads running.

#include "composition/AppDelegate.h"
#include "services/AppNavigationState.h"
#include "composition/BackgroundServices.h"
#include "startup/BackgroundWork.h"
#include "i18n/LocalizationCenter.h"
#include "startup/UnixSignalWatcher.h"
#include "shell/HideInsteadOfCloseDelegate.h"
#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "data/WatchedChannelRepository.h"
#include "domain/DownloadManager.h"
#include "domain/YtdlpError.h"

#include "AwaitFuture.h"
#include "FakeTool.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

struct Posted
{
    QString title;
    QString body;
    std::optional<QString> route;
    bool operator==(const Posted &) const = default;
};

// Background collaborators that only record what is asked of them.
struct RecordingBackground
{
    // Borrowed from the test. The lambdas for starting, subscribing and checking for updates
    // append through it without a null check, so it has to be set before BackgroundServices is
    // asked to do such work.
    QStringList *steps = nullptr;
    QList<Posted> posted;
    // Empty until the services subscribe. A test calls it by hand to play a watcher that has found
    // a video.
    std::function<void(const WatchEvent &)> watcherHandler;
    std::function<void(const QString &)> clickHandler;
    bool notificationsOn = true;
    // A finished future holding no version is the default, which updateCheck() uses for its
    // "current" row: nothing was installed, so nothing is announced.
    QFuture<std::optional<QString>> updateAnswer = QtFuture::makeReadyFuture(std::optional<QString>());
    std::shared_ptr<QPromise<void>> heldPosting; // when set, posting waits for it

    // The lambdas capture this object and read its fields when they are called, not when they are
    // built. A test can therefore flip notificationsOn or drop heldPosting while the services run,
    // but the object must stay where it is and outlive them.
    BackgroundServices::Collaborators collaborators(AppNavigationState *navigation)
    {
        BackgroundServices::Collaborators c;
        c.startEventListener = [this] { steps->append(u"event listener"_s); };
        c.startWatcher = [this](std::chrono::seconds interval) {
            steps->append(u"watcher every %1 s"_s.arg(interval.count()));
        };
        // The context object is ignored: the handler is merely kept, and it runs in the test's own
        // call, with no event loop between them.
        c.subscribeToWatcher = [this](QObject *, BackgroundServices::WatchEventHandler handler) {
            steps->append(u"watcher events"_s);
            watcherHandler = std::move(handler);
        };
        c.setClickHandler = [this](std::function<void(const QString &)> handler) {
            steps->append(u"click handler"_s);
            clickHandler = std::move(handler);
        };
        c.updateYtdlp = [this] {
            steps->append(u"update check"_s);
            return updateAnswer;
        };
        c.notify = [this](const QString &title, const QString &body, const std::optional<QString> &route) {
            // Recorded before the wait, so a posting that is still held already shows up in the
            // list. That is how newVideosAreAnnouncedOneAtATime() tells "asked for" from
            // "finished".
            posted.append({title, body, route});
            if (heldPosting)
                return heldPosting->future();
            return QtFuture::makeReadyFuture();
        };
        c.notificationsEnabled = [this] { return notificationsOn; };
        c.navigation = navigation;
        return c;
    }
};

// Per-user folders for a real launch of the application, and the environment that points
// it at them.
struct RealHome
{
    // Removed with this object, so a test declares its RealHome before its QProcess: the process
    // object is then destroyed first, and the application has ended before its folders go.
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    // Each variable's name doubles as the name of its folder, for example XDG_DATA_HOME points at
    // <dir>/XDG_DATA_HOME. The rest of the environment is inherited.
    RealHome()
    {
        for (const QString &name : {u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s,
                                    u"XDG_RUNTIME_DIR"_s}) {
            QDir().mkpath(dir.filePath(name));
            environment.insert(name, dir.filePath(name));
        }
        // The runtime folder must belong to the user alone (mode 0700), and mkpath() leaves the
        // mode to the umask, so it is narrowed here.
        QFile::setPermissions(dir.filePath(u"XDG_RUNTIME_DIR"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }
    QString appData() const { return dir.filePath(u"XDG_DATA_HOME/org.reelhold.Reelhold"_s); }
    QString database() const { return appData() + u"/wex-downloader.db"_s; }
    QString workingFolder(qint64 id) const
    {
        return dir.filePath(u"XDG_CACHE_HOME/wex-downloader/%1"_s.arg(id));
    }
    // Starts the built application and returns at once. The caller waits for the start and ends
    // the process; the environment has to be set first, because it is read when the process
    // starts.
    void launch(QProcess &app) const
    {
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(REELHOLD_BINARY), {});
    }
};

} // namespace

// Qt Test runs the slots in the order declared, each _data slot before its namesake. The tests
// either replace collaborators with recording lambdas and stay in this process, or launch a real
// program on temporary folders and watch it through files, output and exit codes.
class TestStartup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void launchSequenceRunsInOrder();
    void recoveryNoticeOnceAcrossLaunches();
    void recoveryNoticeTexts_data();
    void recoveryNoticeTexts();
    void newVideosAreAnnouncedOneAtATime();
    void newVideosRespectTheSetting();
    void notificationRoutes_data();
    void notificationRoutes();
    void updateCheck_data();
    void updateCheck();
    void quittingEndsRunningDownloads();
    void quitIsNotRefusedByWindows();
    void reopenShowsTheWindow();
    void openLinks_data();
    void openLinks();
    void sessionSignalsReachTheQuitSequence();
    void realApplicationQuitsOnSigterm();
    void realApplicationQuitEndsItsDownloads();
    void realApplicationQuitEndsEveryChild();
    void backgroundWork_data();
    void backgroundWork();

private:
    QTemporaryDir m_home;
};

void TestStartup::initTestCase()
{
    // Tests below compare whole English sentences, such as "yt-dlp updated", so the language is
    // fixed before the first of them runs.
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// Both the delegate and the background services write into one list, so the list shows how their
// steps interleave. The test reads it once before the event loop has turned, for the direct steps,
// and again afterwards for the queued ones.
void TestStartup::launchSequenceRunsInOrder()
{
    QStringList steps;
    RecordingBackground background;
    background.steps = &steps;
    AppNavigationState navigation;
    BackgroundServices services(background.collaborators(&navigation));

    AppDelegate::Collaborators c;
    c.startMenuBarStats = [&] { steps.append(u"menu-bar count"_s); };
    c.startBackgroundServices = [&] { services.start(); };
    c.startSelfUpdate = [&] { steps.append(u"self-update"_s); };
    // An empty answer means there was no recovery: the step is recorded, and there is nothing to
    // show.
    c.databaseRecovery = [&] {
        steps.append(u"recovery notice"_s);
        return std::optional<DatabaseRecovery>();
    };
    AppDelegate delegate(c);
    delegate.applicationDidFinishLaunching();
    // The watcher, its consumer and the update check are queued: none has run yet.
    QCOMPARE(steps, (QStringList{u"menu-bar count"_s, u"event listener"_s, u"click handler"_s,
                                 u"self-update"_s, u"recovery notice"_s}));
    // Five steps ran directly and three were queued, which makes eight. mid(5) skips the direct
    // ones and leaves the queued ones in their order.
    QTRY_COMPARE(steps.size(), 8);
    QCOMPARE(steps.mid(5), (QStringList{u"watcher every 300 s"_s, u"watcher events"_s,
                                        u"update check"_s}));

    // The short wait gives a second round of queued steps time to run, had one been queued; a
    // count still at eight shows that this start did nothing.
    services.start(); // once per launch
    QTest::qWait(50);
    QCOMPARE(steps.size(), 8);
}

void TestStartup::recoveryNoticeOnceAcrossLaunches()
{
    // Two real launches of a small probe (this program in another mode) on one data folder
    // whose database file is damaged.
    QTemporaryDir data;
    // The probe finds this folder through XDG_DATA_HOME, so it must carry the name that the
    // application uses under that variable.
    const QString folder = data.filePath(u"org.reelhold.Reelhold"_s);
    QVERIFY(QDir().mkpath(folder));
    QFile damaged(folder + u"/wex-downloader.db"_s);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // An SQLite file begins with a fixed header text, so 4096 bytes of "x" cannot be opened as a
    // database, yet the file exists and is not empty.
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();

    // Runs one launch to its end and returns the lines it printed. The program starts itself
    // again, and main() hands "--launch-probe" to runLaunchProbe(). Empty parts are skipped, so a
    // launch that prints nothing gives an empty list.
    auto launch = [&] {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, data.path());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(), {u"--launch-probe"_s});
        probe.waitForFinished(30000);
        return QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    const QStringList first = launch();
    // One line, although the probe asks for the notice twice: once through the launch sequence and
    // once directly.
    QCOMPARE(first.size(), 1);
    // The moved file's name goes on after "corrupt-" with a part that the test cannot foretell, so
    // the beginning alone is compared.
    QVERIFY2(first.first().startsWith(u"notice: Your download history couldn’t be opened | "
                                      "The damaged database was moved to "_s + folder
                                      + u"/wex-downloader.db.corrupt-"_s),
             qPrintable(first.first()));
    // The first launch moved the damaged file away and left a usable database behind, so the
    // second has nothing to report.
    QCOMPARE(launch(), QStringList());
}

// Each row pairs a kind of recovery with a fragment that its sentence must contain. Where the kind
// has a path, the fragment includes it, so the row also proves that the path reached the text.
void TestStartup::recoveryNoticeTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("replaced") << int(DatabaseRecovery::Kind::replaced)
                              << u"The damaged database was moved to /d/x.db.corrupt-5 "_s;
    QTest::newRow("in memory") << int(DatabaseRecovery::Kind::inMemory) << u"temporary"_s;
    QTest::newRow("locked") << int(DatabaseRecovery::Kind::locked)
                            << u"Another program is using the database at /d/x.db,"_s;
    QTest::newRow("read-only") << int(DatabaseRecovery::Kind::readOnly)
                               << u"The database at /d/x.db can’t be written to"_s;
}

void TestStartup::recoveryNoticeTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    // Called on the spot so that the result can be const. The switch has no default, which lets a
    // compiler warn about a kind added later; inMemory leaves the switch and takes the final
    // return.
    const DatabaseRecovery recovery = [&] {
        switch (DatabaseRecovery::Kind(kind)) {
        case DatabaseRecovery::Kind::replaced:
            return DatabaseRecovery::replaced(u"/d/x.db.corrupt-5"_s);
        case DatabaseRecovery::Kind::locked:
            return DatabaseRecovery::locked(u"/d/x.db"_s);
        case DatabaseRecovery::Kind::readOnly:
            return DatabaseRecovery::readOnly(u"/d/x.db"_s);
        case DatabaseRecovery::Kind::inMemory:
            break;
        }
        return DatabaseRecovery::inMemory();
    }();
    QList<std::pair<QString, QString>> shown;
    AppDelegate::Collaborators c;
    c.databaseRecovery = [&] { return std::optional(recovery); };
    c.showNotice = [&](const QString &title, const QString &text) { shown.append({title, text}); };
    AppDelegate delegate(c);
    // Asked twice on purpose. The collaborator gives the same recovery both times, so the single
    // notice counted below is the delegate's own doing.
    delegate.presentDatabaseRecoveryAlertIfNeeded();
    delegate.presentDatabaseRecoveryAlertIfNeeded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().first, u"Your download history couldn’t be opened"_s);
    QVERIFY2(shown.first().second.contains(expected), qPrintable(shown.first().second));
}

// The first posting is held open by an unfinished promise. While it is, the second video must not
// reach notify; once the promise finishes, it must follow.
void TestStartup::newVideosAreAnnouncedOneAtATime()
{
    QStringList steps;
    RecordingBackground background;
    background.steps = &steps;
    background.heldPosting = std::make_shared<QPromise<void>>();
    background.heldPosting->start();
    AppNavigationState navigation;
    BackgroundServices services(background.collaborators(&navigation));

    services.announceNewVideo({u"Chan"_s, u"First video"_s, 1});
    services.announceNewVideo({u"Chan"_s, u"Second video"_s, 2});
    QCOMPARE(background.posted, (QList<Posted>{{u"New video from Chan"_s, u"First video"_s, u"queue"_s}}));

    // This copy keeps the promise alive while the field is cleared. Destroying an unfinished
    // QPromise would cancel its future instead of completing it, and with the field empty the
    // second posting gets a ready future.
    auto held = background.heldPosting;
    background.heldPosting.reset();
    held->finish();
    QTRY_COMPARE(background.posted.size(), 2);
    QCOMPARE(background.posted.last(), (Posted{u"New video from Chan"_s, u"Second video"_s, u"queue"_s}));
}

void TestStartup::newVideosRespectTheSetting()
{
    QStringList steps;
    RecordingBackground background;
    background.steps = &steps;
    background.notificationsOn = false;
    AppNavigationState navigation;
    BackgroundServices services(background.collaborators(&navigation));
    services.start();
    // start() only queues the subscription, so the handler does not exist until the event loop has
    // turned. Calling it earlier would call an empty std::function.
    QTRY_VERIFY(background.watcherHandler);
    background.watcherHandler({u"Chan"_s, u"Quiet"_s, 3});
    // Nothing signals that a notice was withheld, so the test allows a moment for one to appear.
    QTest::qWait(50);
    QVERIFY(background.posted.isEmpty());

    background.notificationsOn = true;
    background.watcherHandler({u"Chan"_s, u"Loud"_s, 4});
    // A count of one also shows that the "Quiet" video was dropped while notifications were off,
    // not kept back for later.
    QTRY_COMPARE(background.posted.size(), 1);
    // Its click selects the Queue.
    background.clickHandler(*background.posted.first().route);
    QCOMPARE(navigation.selectedSection(), SidebarSection::queue);
}

// The test starts on the watch section, so rows whose route is not recognised expect to stay there
// with no change signalled. Matching is exact: "library" works and "Library" does not.
void TestStartup::notificationRoutes_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<SidebarSection>("expected");
    QTest::addColumn<int>("changes");

    QTest::newRow("library") << u"library"_s << SidebarSection::library << 1;
    QTest::newRow("queue") << u"queue"_s << SidebarSection::queue << 1;
    QTest::newRow("none") << QString() << SidebarSection::watch << 0;
    QTest::newRow("unknown") << u"settings"_s << SidebarSection::watch << 0;
    QTest::newRow("case matters") << u"Library"_s << SidebarSection::watch << 0;
}

void TestStartup::notificationRoutes()
{
    QFETCH(QString, route);
    QFETCH(SidebarSection, expected);
    QFETCH(int, changes);

    QStringList steps;
    RecordingBackground background;
    background.steps = &steps;
    AppNavigationState navigation;
    navigation.setSelectedSection(SidebarSection::watch);
    BackgroundServices services(background.collaborators(&navigation));
    // Created after the starting section is set, so that first change is not counted. A known
    // route selected twice then gives one signal.
    QSignalSpy changed(&navigation, &AppNavigationState::selectedSectionChanged);
    services.selectRoute(route);
    services.selectRoute(route); // the same section again writes nothing
    QCOMPARE(navigation.selectedSection(), expected);
    QCOMPARE(changed.size(), changes);
}

void TestStartup::updateCheck_data()
{
    QTest::addColumn<QString>("outcome"); // "current", "failed" or the installed version
    QTest::addColumn<bool>("notificationsOn");
    QTest::addColumn<bool>("expectNotice");

    QTest::newRow("already current") << u"current"_s << true << false;
    QTest::newRow("installed") << u"2025.01.15"_s << true << true;
    QTest::newRow("installed, notifications off") << u"2025.01.15"_s << false << false;
    QTest::newRow("failed") << u"failed"_s << true << false;
}

// Runs the check alone, without start(), against an answer prepared beforehand. A notice is due in
// one case: a version was installed and notifications are on. A failure stays silent.
void TestStartup::updateCheck()
{
    QFETCH(QString, outcome);
    QFETCH(bool, notificationsOn);
    QFETCH(bool, expectNotice);

    QStringList steps;
    RecordingBackground background;
    background.steps = &steps;
    background.notificationsOn = notificationsOn;
    if (outcome == u"failed"_s) {
        // The failure travels inside the future, as it would from a real run. The promise may go
        // out of scope here because it is already finished, and the future shares its state.
        QPromise<std::optional<QString>> failing;
        failing.start();
        failing.setException(std::make_exception_ptr(YtdlpError::timedOut()));
        failing.finish();
        background.updateAnswer = failing.future();
    } else if (outcome != u"current"_s) {
        background.updateAnswer = QtFuture::makeReadyFuture(std::optional<QString>(outcome));
    }
    AppNavigationState navigation;
    BackgroundServices services(background.collaborators(&navigation));
    services.checkForYtdlpUpdate();
    // Rows that expect silence have no event to wait for, so every row gets the same short wait
    // before the list is read.
    QTest::qWait(50);
    if (expectNotice) {
        QCOMPARE(background.posted, (QList<Posted>{{u"yt-dlp updated"_s,
                                                    u"yt-dlp was updated to version 2025.01.15."_s,
                                                    std::nullopt}}));
    } else {
        QVERIFY(background.posted.isEmpty());
    }
}

void TestStartup::quittingEndsRunningDownloads()
{
    QTemporaryDir dir;
    // Set before the manager exists, so that the working folders are made under the temporary
    // directory and not in the user's own cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(u"cache"_s)));
    const QString databasePath = dir.filePath(u"wex-downloader.db"_s);
    // A stand-in that notes the termination request and takes a moment to end, as yt-dlp does.
    const QString ytdlp = FakeTool(dir.path())
                              .run(R"(dir=$(dirname "$6"); trap 'touch "$dir.term"; sleep 1; exit 0' TERM; )"
                                   R"(printf 'WEX|1%%|x|y\n'; while true; do sleep 0.02; done)")
                              .write(u"yt-dlp"_s);
    // Held by pointer so that the test can destroy it halfway, as the end of the application
    // would, and open the same database with another manager.
    auto manager = std::make_unique<DownloadManager>(
        ytdlp, std::nullopt, DownloadRepository(AppDatabase(databasePath).dbQueue()), 3);
    StartDownloadRequest request{.url = u"https://example.org/v"_s, .title = u"t"_s,
                                 .formatSelector = u"best"_s, .outputDir = dir.filePath(u"out"_s),
                                 .outputFormat = u"mp4"_s};
    const qint64 first = awaitResult(manager->start(request));
    const qint64 second = awaitResult(manager->start(request));
    // A SIGTERM that comes before the trap is set would end the shell by default, and no mark
    // would be left.
    QTest::qWait(300); // both shells have their trap in place

    bool quit = false;
    AppDelegate::Collaborators c;
    c.terminateAllDownloads = [&] { return manager->terminateAll(); };
    // Replaced by a flag, since really quitting would end the test program as well.
    c.quitNow = [&] { quit = true; };
    AppDelegate delegate(c);
    delegate.applicationShouldTerminate();
    QTRY_VERIFY(quit);
    manager.reset(); // the application is gone: nothing more is written
    // Waited for, not just checked: the quit is allowed to finish before the shells have got round
    // to writing their marks.
    QTRY_VERIFY(QFile::exists(DownloadInvocation::tempDownloadDir(first) + u".term"_s));
    QTRY_VERIFY(QFile::exists(DownloadInvocation::tempDownloadDir(second) + u".term"_s));

    // The next launch.
    const DownloadRepository repo(AppDatabase(databasePath).dbQueue());
    // Creating a manager on the same file is what marks the downloads left over from the previous
    // one as interrupted, so the records turn to error although nobody starts them.
    DownloadManager next(ytdlp, std::nullopt, repo, 3);
    QTRY_COMPARE(repo.status(first), DownloadStatus::error);
    QCOMPARE(repo.status(second), DownloadStatus::error);
    for (const Download &download : repo.list())
        QCOMPARE(download.errorMessage, DownloadRepository::interruptedErrorMessage);
}

void TestStartup::quitIsNotRefusedByWindows()
{
    // The main window only hides when asked to close, and a parentless window (such as the
    // self-update notice) that does not close either is open beside it: the quit must end the
    // event loop all the same.
    QMainWindow window;
    HideInsteadOfCloseDelegate hideInstead;
    hideInstead.install(&window);
    window.show();
    QMessageBox notice(QMessageBox::Information, u"Update"_s, u"A newer version"_s);
    // A modal box would block the main window; this one has to stand beside it as a second window
    // that does not close.
    notice.setModal(false);
    hideInstead.install(&notice);
    notice.show();

    bool terminated = false;
    // The shared collaborators keep the real quit in place, since that is what is being tested.
    // The ending of downloads alone is swapped, for an answer that is ready at once.
    AppDelegate::Collaborators c = AppDelegate::Collaborators::shared();
    c.terminateAllDownloads = [&] {
        terminated = true;
        return QtFuture::makeReadyFuture();
    };
    AppDelegate delegate(c);
    // Run from inside the event loop: QCoreApplication::exit() has no effect before exec() has
    // started, so a direct call here would be lost.
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationShouldTerminate(); });
    // A safety net that turns a hang into a failure: exec() then returns 1 where 0 is expected.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // the quit was refused
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(terminated);
}

void TestStartup::reopenShowsTheWindow()
{
    int shown = 0;
    AppDelegate::Collaborators c;
    c.showMainWindow = [&] { ++shown; };
    AppDelegate delegate(c);
    delegate.applicationShouldHandleReopen();
    QCOMPARE(shown, 1);
}

// One usable link goes to the fetch field, two go to the batch list, and none leaves both empty.
// In "an option and a link", "-x" is dropped and the other text is trimmed, which leaves one link
// and so a fetch, not a batch.
void TestStartup::openLinks_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<std::optional<QString>>("fetch");
    QTest::addColumn<QStringList>("batch");

    const QString a = u"https://example.org/a"_s;
    const QString b = u"https://example.org/b"_s;
    QTest::newRow("none") << QStringList() << std::optional<QString>() << QStringList();
    QTest::newRow("one") << QStringList{a} << std::optional(a) << QStringList();
    QTest::newRow("two") << QStringList{a, b} << std::optional<QString>() << QStringList{a, b};
    // Whatever reaches the socket, an option never reaches Home and so never yt-dlp.
    QTest::newRow("an option and a link") << QStringList{u"-x"_s, u" "_s + a + u"\n"_s} << std::optional(a)
                                         << QStringList();
    QTest::newRow("only an option") << QStringList{u" --exec=rm"_s} << std::optional<QString>() << QStringList();
}

void TestStartup::openLinks()
{
    QFETCH(QStringList, links);
    QFETCH(std::optional<QString>, fetch);
    QFETCH(QStringList, batch);

    int shown = 0;
    AppNavigationState navigation;
    // Starting away from Home makes both outcomes visible: handed links switch to Home, and a
    // request with nothing usable stays on the Queue.
    navigation.setSelectedSection(SidebarSection::queue);
    AppDelegate::Collaborators c;
    c.showMainWindow = [&] { ++shown; };
    c.navigation = &navigation;
    AppDelegate delegate(c);
    delegate.applicationOpenLinks(links);
    // The window comes forward even when no link was usable.
    QCOMPARE(shown, 1);
    QCOMPARE(navigation.pendingFetchUrl(), fetch);
    QCOMPARE(navigation.pendingBatchUrls(), batch);
    const bool handed = fetch || !batch.isEmpty();
    QCOMPARE(navigation.selectedSection(), handed ? SidebarSection::home : SidebarSection::queue);
}

void TestStartup::sessionSignalsReachTheQuitSequence()
{
    // Must exist before the signals are raised, because the default action of SIGTERM and SIGINT
    // would end the test program.
    UnixSignalWatcher watcher({SIGTERM, SIGINT});
    QSignalSpy received(&watcher, &UnixSignalWatcher::received);
    std::raise(SIGTERM);
    std::raise(SIGINT);
    // The signals are reported through the event loop, so they are waited for; the checks below
    // also want them in the order raised.
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(0).at(0).toInt(), SIGTERM);
    QCOMPARE(received.at(1).at(0).toInt(), SIGINT);
}

void TestStartup::realApplicationQuitsOnSigterm()
{
    QTemporaryDir home;
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s,
                                u"XDG_RUNTIME_DIR"_s}) {
        QVERIFY(QDir().mkpath(home.filePath(name)));
        environment.insert(name, home.filePath(name));
    }
    QFile::setPermissions(home.filePath(u"XDG_RUNTIME_DIR"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(REELHOLD_BINARY), {});
    QVERIFY(app.waitForStarted());
    // Running: its database file appears during start-up.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(u"XDG_DATA_HOME/org.reelhold.Reelhold/wex-downloader.db"_s)),
                             15000);
    // Sent only after the wait above. A SIGTERM that arrives before the application handles it
    // kills the process, which QProcess reports as a crash and not as NormalExit.
    app.terminate(); // SIGTERM
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void TestStartup::realApplicationQuitEndsItsDownloads()
{
    // A watched channel is due at launch; its listing has two new videos, whose downloads run
    // until they are asked to end. The stand-in yt-dlp lies in the application's own "bin".
    RealHome home;
    QVERIFY(QDir().mkpath(home.appData() + u"/bin"_s));
    const QString ytdlp =
        FakeTool(home.appData() + u"/bin"_s)
            .run(R"(case "$1" in --version) echo 2099.01.01; exit 0;; -J) printf '%s\n' )"
                 R"('{"title": "Chan", "entries": [{"id": "a", "title": "A", "url": "http://127.0.0.1:9/a"}, )"
                 R"({"id": "b", "title": "B", "url": "http://127.0.0.1:9/b"}]}'; exit 0;; esac; )"
                 R"(dir=$(dirname "$6"); trap 'touch "$dir.term"; exit 0' TERM; )"
                 R"(while true; do sleep 0.05; done)")
            .write(u"yt-dlp"_s);
    QVERIFY(!ytdlp.isEmpty());
    {
        // The block ends the test's hold on the database before the application opens it. No video
        // is marked as known for the channel, so both entries of the listing count as new.
        const WatchedChannelRepository channels(AppDatabase(home.database()).dbQueue());
        channels.insert(u"http://127.0.0.1:9/channel"_s, u"Chan"_s, home.dir.filePath(u"out"_s), u"mp4"_s);
    }

    QProcess app;
    home.launch(app);
    QVERIFY(app.waitForStarted());
    // The database is fresh, so the two downloads get the ids 1 and 2, and their working folders
    // show that both have begun.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.workingFolder(1)) && QFileInfo::exists(home.workingFolder(2)),
                             20000);
    QTest::qWait(300); // both stand-ins have their trap in place
    app.terminate();   // the session's SIGTERM
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QTRY_VERIFY(QFile::exists(home.workingFolder(1) + u".term"_s));
    QTRY_VERIFY(QFile::exists(home.workingFolder(2) + u".term"_s));

    // Nothing was written on the way out; the next launch marks both interrupted.
    QProcess next;
    home.launch(next);
    QVERIFY(next.waitForStarted());
    const DownloadRepository records(AppDatabase(home.database()).dbQueue());
    // Gives each record's error message, or its status where it has none, so that a failed
    // comparison shows what state the record was in. A read that throws yields an incomplete list,
    // and the surrounding wait tries again.
    auto messages = [&] { // the running application may hold the file for a moment
        QStringList texts;
        try {
            for (const Download &download : records.list())
                texts.append(download.errorMessage.value_or(downloadStatusRawText(download.status)));
        } catch (const std::exception &) {
        }
        return texts;
    };
    const QStringList interrupted(2, DownloadRepository::interruptedErrorMessage);
    QTRY_COMPARE_WITH_TIMEOUT(messages(), interrupted, 15000);
    next.terminate();
    // Ended before the test returns, since the temporary folders it works in are removed then.
    QVERIFY(next.waitForFinished(10000));
}

void TestStartup::realApplicationQuitEndsEveryChild()
{
    // The watcher's listing of a due channel hangs, with a helper of its own as yt-dlp has
    // (ffmpeg, aria2c). Quitting must reach both, not only the downloads.
    RealHome home;
    QVERIFY(QDir().mkpath(home.appData() + u"/bin"_s));
    const QString helpers = home.dir.filePath(u"helpers"_s);
    // Calls other than "--version" start a sleep in the background, append its process id to the
    // helpers file and wait for it. The 300 seconds exceed the waits in this test, so a helper
    // that disappears was ended and did not just run out.
    const QString ytdlp =
        FakeTool(home.appData() + u"/bin"_s)
            .run(R"(case "$1" in --version) echo 2099.01.01; exit 0;; esac; )"
                 "sleep 300 & echo $! >> '" + helpers.toUtf8() + "'; wait")
            .write(u"yt-dlp"_s);
    QVERIFY(!ytdlp.isEmpty());
    {
        const WatchedChannelRepository channels(AppDatabase(home.database()).dbQueue());
        channels.insert(u"http://127.0.0.1:9/channel"_s, u"Chan"_s, home.dir.filePath(u"out"_s), u"mp4"_s);
    }

    QProcess app;
    home.launch(app);
    QVERIFY(app.waitForStarted());
    // An absent file gives an empty list, whose value(0) is an empty id, so the wait below simply
    // goes on. Trimming first keeps the last line break from adding an empty id: "4711\n" becomes
    // one entry.
    auto helperPids = [&] {
        QFile file(helpers);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split('\n')
                                              : QList<QByteArray>();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!helperPids().value(0).isEmpty(), 20000);
    app.terminate(); // the session's SIGTERM
    QVERIFY(app.waitForFinished(10000));
    // Printed before the exit code is compared, so that a failure there comes with the end of the
    // application's own error output.
    qWarning() << "STATUS" << app.exitStatus() << app.readAllStandardError().right(3000);
    QCOMPARE(app.exitCode(), 0);

    // Reads the process state from /proc. A missing file means the process is gone; "4711 (sleep)
    // Z ..." is a zombie, which has ended and merely waits for its parent to collect it, so it
    // does not count as running.
    auto running = [](const QByteArray &pid) {
        QFile stat(u"/proc/%1/stat"_s.arg(QString::fromLatin1(pid)));
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
    };
    for (const QByteArray &pid : helperPids()) {
        QTRY_VERIFY2_WITH_TIMEOUT(!running(pid), pid.constData(), 5000);
    }
}

// The probe: one launch's recovery notice, with the real database opening.
static int runLaunchProbe(int argc, char *argv[])
{
    // The parts of a launch that would start work are emptied, while the database recovery stays
    // the real one. The notice is printed to standard output, where the parent launch reads it.
    QApplication app(argc, argv);
    AppDelegate::Collaborators c = AppDelegate::Collaborators::shared();
    c.startMenuBarStats = [] {};
    c.startBackgroundServices = [] {};
    c.startSelfUpdate = [] {};
    c.showNotice = [](const QString &title, const QString &text) {
        std::printf("notice: %s | %s\n", qPrintable(title), qPrintable(text));
    };
    // Set before the launch sequence, since the parent compares the English sentence.
    LocalizationCenter::shared().setLocale(AppLocale::en);
    AppDelegate delegate(c);
    delegate.applicationDidFinishLaunching();
    // Asks again after the launch sequence has already done so; a repeated notice would give the
    // parent a second line.
    delegate.presentDatabaseRecoveryAlertIfNeeded();
    return 0;
}

// Work is pending when a download is queued or running, or when at least one channel is enabled.
// One enabled channel beside a paused one is enough, while finished, failed and cancelled
// downloads do not count.
void TestStartup::backgroundWork_data()
{
    QTest::addColumn<QStringList>("downloads"); // the records' statuses
    QTest::addColumn<QList<bool>>("channels");  // whether each watched channel is enabled
    QTest::addColumn<bool>("pending");

    QTest::newRow("nothing") << QStringList() << QList<bool>() << false;
    QTest::newRow("finished downloads") << QStringList{u"completed"_s, u"error"_s, u"canceled"_s} << QList<bool>()
                                        << false;
    QTest::newRow("one queued") << QStringList{u"completed"_s, u"queued"_s} << QList<bool>() << true;
    QTest::newRow("one running") << QStringList{u"downloading"_s} << QList<bool>() << true;
    QTest::newRow("a watched channel") << QStringList() << QList<bool>{true} << true;
    QTest::newRow("paused channels") << QStringList{u"completed"_s} << QList<bool>{false, false} << false;
    QTest::newRow("paused and watched") << QStringList() << QList<bool>{false, true} << true;
}

// What keeps the application running without its window on a desktop without a tray.
void TestStartup::backgroundWork()
{
    QFETCH(QStringList, downloads);
    QFETCH(QList<bool>, channels);
    QFETCH(bool, pending);

    // A new database in memory for each row, so no records carry over from the row before.
    const AppDatabase database = AppDatabase::inMemory();
    const DownloadRepository downloadRepo(database.dbQueue());
    const WatchedChannelRepository channelRepo(database.dbQueue());
    for (const QString &status : downloads) {
        const qint64 id = downloadRepo.insert(u"https://example.org/v"_s, u"v"_s, u"best"_s, u"/tmp"_s);
        // The result is dereferenced unchecked, so the statuses in the data rows must be raw texts
        // that the conversion knows.
        downloadRepo.setStatus(id, *downloadStatusFromRawText(status));
    }
    int number = 0;
    for (const bool enabled : channels) {
        // Gives each channel a link of its own (@c1, @c2), so that two rows are not the same
        // channel.
        const qint64 id = channelRepo.insert(u"https://example.org/@c%1"_s.arg(++number), u"c"_s, u"/tmp"_s, u"mp4"_s);
        channelRepo.setEnabled(id, enabled);
    }
    QCOMPARE(BackgroundWork::isPending(downloadRepo, channelRepo), pending);
}

int main(int argc, char *argv[])
{
    // Decided before a QApplication is made, because the probe creates its own and a process may
    // hold one at a time. It also keeps the option away from Qt Test, which would not know it.
    if (argc > 1 && QByteArray(argv[1]) == "--launch-probe")
        return runLaunchProbe(argc, argv);
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
