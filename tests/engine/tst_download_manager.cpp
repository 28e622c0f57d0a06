// The download manager's life table, driven by stand-in yt-dlp scripts for exact behaviour.

#include "DownloadManagerHarness.h"
#include "FakeTool.h"
#include "ForeignConnection.h"
#include "domain/WorkingFolder.h"
#include "process/ProcessRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Shell lines shared by the stand-ins. The working folder is the directory of the "-o"
// template, the sixth argument.
const QByteArray workingFolder = R"(dir=$(dirname "$6"); f="$dir/clip.mp4";)";
// Holds until the test writes an exit code into "<working folder>/.go.part" (partial data,
// like yt-dlp's own, so it never makes the folder one to keep).
const QByteArray holdUntilReleased =
    R"(while [ ! -e "$dir/.go.part" ]; do sleep 0.02; done; code=$(cat "$dir/.go.part");)";
// The fragments are joined into one script, so this one needs $f from workingFolder and $code from
// holdUntilReleased, or from a "code=0; " put before it. The file is written before its path is
// printed, so the path names a file that exists. It is also written and reported when $code is not
// 0, which lets a test fail a download that did produce a file.
const QByteArray finishWithFile = R"(printf data > "$f"; printf '%s\n' "$f"; exit "$code")";

bool release(qint64 id, int exitCode = 0)
{
    QFile go(QDir(DownloadInvocation::tempDownloadDir(id)).filePath(u".go.part"_s));
    return go.open(QIODevice::WriteOnly) && go.write(QByteArray::number(exitCode)) > 0;
}

// The tests read this in two ways: before the outcome the folder shows that the download has been
// launched, and afterwards its absence shows that nothing was left to keep.
bool folderExists(qint64 id)
{
    return QFileInfo::exists(DownloadInvocation::tempDownloadDir(id));
}

// Makes missing parent folders first, so a test can fill the working folder of a download that was
// never launched. The result of mkpath needs no check, since opening the file fails if the folder
// is not there.
bool writeFile(const QString &path, const QByteArray &bytes = "data")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A record the previous run left running, as the next start finds it.
qint64 interruptedRecord(const DownloadRepository &repo, const StartDownloadRequest &request)
{
    // The tests call this with their manager already made, after the point where a new manager
    // marks leftover records itself, so the record is put into that state by hand.
    const qint64 id = repo.insert(request.url, request.title, request.formatSelector, request.outputDir);
    repo.setStatus(id, DownloadStatus::error, DownloadRepository::interruptedErrorMessage);
    return id;
}

} // namespace

// Each test puts a shell script, or another program, in the place of yt-dlp and follows downloads
// by their ids through the events sent, the database record and the folders on disk. The tests
// share one cache folder, in which the working folders lie, so init() has to clear it between
// them; the script and the output folder lie in a folder made anew each time.
class TestDownloadManager final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void completesAndPlacesTheFile();
    void outcomeOutlastsAnotherProgramsLock();
    void failureOutcomes_data();
    void failureOutcomes();
    void onlyFilesOfItsOwnFolderAreTaken_data();
    void onlyFilesOfItsOwnFolderAreTaken();
    void launchFailureInsideStartThrows();
    void moveFailureKeepsTheFile();
    void placesEveryReportedFile();
    void pathInAnotherEncodingIsPlaced();
    void unreportedFinishedFileIsKept();
    void startsInAnEmptyFolderOfItsOwn();
    void waitingDownloadTakesTheSlotBeforeTheOutcome();
    void limitsBelowTwoMeanOne_data();
    void limitsBelowTwoMeanOne();
    void raisingTheLimitLaunchesOldestFirst();
    void waitingDownloadIsQueuedTheMomentStartAnswers();
    void cancelingAWaitingDownload();
    void cancelingARunningDownloadWinsOverItsOutcome();
    void cancelingAPausedDownloadEndsIt();
    void pauseAndResume();
    void launchFailureOfAWaitingDownloadIsAnEvent();
    void childEndingAtOnceKeepsItsOutcome();
    void terminateAllReachesEveryChild();
    void reconcilesInterruptedRecordsWhenMade();
    void startUpKeepsPartialDataOnlyForARetry();
    void startUpFinishesAnInterruptedPlacing();
    void startUpPlacesWhatACutShortRunReported_data();
    void startUpPlacesWhatACutShortRunReported();

private:
    QString fake(const QByteArray &body);
    StartDownloadRequest request() const;

    // One cache folder serves the whole run, because the environment variable that points to it is
    // set once.
    QTemporaryDir m_cache;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDownloadManager::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // QStandardPaths takes the cache location from this variable on Linux, so it has to be set
    // before a test asks for a working folder. It also keeps the user's real cache out of the
    // tests.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
}

// Qt Test calls this before each test function and again before each data row, so rows do not see
// one another's files either.
void TestDownloadManager::init()
{
    // Ids start at 1 again with every fresh database: clear the working folders too.
    QDir(m_cache.filePath(u"wex-downloader"_s)).removeRecursively();
    m_dir = std::make_unique<QTemporaryDir>();
}

// A test that cannot write its script has nothing to run, so the whole program stops. QVERIFY is
// no choice here: on failure it returns without a value, which a function with a result does not
// allow.
QString TestDownloadManager::fake(const QByteArray &body)
{
    const QString path = FakeTool(m_dir->path()).run(body).write(u"yt-dlp"_s);
    if (path.isEmpty())
        qFatal("could not write the stand-in yt-dlp");
    return path;
}

// Repeated calls within one test give equal values, so a check may use request().outputDir for the
// folder that was passed to start(). The output folder is not made here; placing a file has to do
// that.
StartDownloadRequest TestDownloadManager::request() const
{
    return StartDownloadRequest{.url = u"https://example.org/v"_s,
                                .title = u"Clip"_s,
                                .formatSelector = u"best"_s,
                                .outputDir = m_dir->filePath(u"out"_s),
                                .outputFormat = u"mp4"_s};
}

void TestDownloadManager::completesAndPlacesTheFile()
{
    // In the script's printf, %% prints one percent sign, so the line reads "WEX|
    // 50.0%|1.0MiB/s|00:01". The blank before the number is padding and is gone from the expected
    // progress, "50.0%".
    DownloadManagerHarness harness(
        fake(workingFolder + R"(printf 'WEX| 50.0%%|1.0MiB/s|00:01\n';)" + holdUntilReleased
             + finishWithFile),
        3);
    const qint64 id = awaitResult(harness.manager().start(request()));
    QCOMPARE(id, 1);
    QCOMPARE(harness.status(id), DownloadStatus::downloading);
    // The script prints this line before it starts to wait, so progress has to arrive while the
    // child is still running and not just with its end.
    QTRY_COMPARE(harness.progressCount(id), 1);
    QCOMPARE(harness.events().first().progress,
             (DownloadProgress{u"50.0%"_s, u"1.0MiB/s"_s, u"00:01"_s}));

    QVERIFY(release(id));
    QTRY_VERIFY(harness.ended(id));
    const QString placed = QDir(request().outputDir).filePath(u"clip.mp4"_s);
    // The whole list is compared, so a second ending for the same download would fail the test as
    // well.
    QCOMPARE(harness.endings(id), QList{DownloadEvent::completed(id, placed)});
    const Download record = harness.record(id);
    QCOMPARE(record.status, DownloadStatus::completed);
    QCOMPARE(record.outputPath, placed);
    QCOMPARE(record.errorMessage, std::nullopt);
    QVERIFY(QFile::exists(placed));
    // There is no waiting here: once the ending has been seen, the record has to be written and
    // the folder gone.
    QVERIFY(!folderExists(id));
}

// A database browser with unsaved edits holds the write lock far longer than anyone waits for
// it: the outcome is written once it lets go, and the working folder, whose notes would finish
// the record at the next start, stays until then.
void TestDownloadManager::outcomeOutlastsAnotherProgramsLock()
{
    const QString path = m_dir->filePath(u"downloads.db"_s);
    // The database lies in a file because a second connection has to lock it, which a private
    // in-memory one would not allow. The wait for the lock is cut to 200 ms, so the 1500 ms below
    // last over seven times as long.
    const AppDatabase database = AppDatabase::openOrRecover(path, std::chrono::milliseconds(200));
    const DownloadRepository records(database.dbQueue());
    DownloadManagerHarness harness(fake(workingFolder + holdUntilReleased + finishWithFile), 3,
                                   records);
    const qint64 id = awaitResult(harness.manager().start(request()));
    const QString placed = QDir(request().outputDir).filePath(u"clip.mp4"_s);
    {
        // BEGIN IMMEDIATE takes SQLite's write lock at once and not at the first write. Other
        // connections can still read, which is why the record's status can be checked inside this
        // block. The lock goes when the connection is destroyed at the block's end.
        ForeignConnection browser(path, "BEGIN IMMEDIATE");
        QVERIFY(browser.holdsLock());
        QVERIFY(release(id));
        // The file is placed and the ending announced although the record cannot be written yet:
        // the user does not wait for the database.
        QTRY_VERIFY(harness.ended(id));
        QCOMPARE(harness.endings(id), QList{DownloadEvent::completed(id, placed)});
        QTest::qWait(1500); // many times the wait for the lock
        QCOMPARE(records.status(id), DownloadStatus::downloading);
        QVERIFY(QFile::exists(placed));
        QVERIFY(folderExists(id));
    }
    // When the next attempt to write comes is up to the manager, so this allows 10 seconds instead
    // of the usual 5. The folder goes after the record is written, hence the second wait below.
    QTRY_COMPARE_WITH_TIMEOUT(records.status(id), DownloadStatus::completed, 10000);
    QCOMPARE(records.outputPath(id), placed);
    QTRY_VERIFY(!folderExists(id));
}

void TestDownloadManager::failureOutcomes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // The blank line between the two errors does not count as the last one. The path on standard
    // output is ignored because the exit code is 1.
    QTest::newRow("last error line wins, path ignored")
        << QByteArray(R"(printf 'ERROR: first\n\nERROR: last\n' >&2; printf '/x/clip.mp4\n'; exit 1)")
        << u"ERROR: last"_s;
    QTest::newRow("silent failure") << QByteArray("exit 1")
                                    << u"yt-dlp exited with code 1 without reporting an output file"_s;
    // A progress line is known as such, so it is neither taken for a path nor quoted as output
    // that was not understood.
    QTest::newRow("success without a path")
        << QByteArray("printf 'WEX|1%%|2|3\\n'; exit 0")
        << u"yt-dlp exited with code 0 without reporting an output file"_s;
    QTest::newRow("success without a path, with an error line")
        << QByteArray("printf 'ERROR: odd\\n' >&2; exit 0") << u"ERROR: odd"_s;
    // Only the line feed ends the line: the leading blanks and the carriage return stay in the
    // message.
    QTest::newRow("error line kept untrimmed") << QByteArray(R"(printf '  boom\r\n' >&2; exit 2)")
                                               << u"  boom\r"_s;
    // $$ is the shell's own process id, so the script kills itself and has no exit code to give.
    // The signal's number, 9, stands in the message where the code would be.
    QTest::newRow("killed by a signal") << QByteArray("kill -9 $$")
                                        << u"yt-dlp exited with code 9 without reporting an output file"_s;
    // The octal escapes print the bytes FF, FE and FD, which are not valid UTF-8. They must not
    // end up as the error message, which falls back to the text with the exit code.
    QTest::newRow("garbage output")
        << QByteArray(R"(printf '\377\376\375' ; printf '\377\n' >&2; exit 3)")
        << u"yt-dlp exited with code 3 without reporting an output file"_s;
    // With exit code 0 and no error line, the line that is neither progress nor a usable path is
    // quoted, so the user can see what the program said.
    QTest::newRow("success with output that is no file")
        << QByteArray(R"(printf 'WEX|1%%|2|3\nAll done here\n'; exit 0)")
        << u"yt-dlp's output was not understood: “All done here”"_s;
}

void TestDownloadManager::failureOutcomes()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    DownloadManagerHarness harness(fake(workingFolder + body), 3);
    const qint64 id = awaitResult(harness.manager().start(request()));
    QTRY_VERIFY(harness.ended(id));
    QCOMPARE(harness.endings(id), QList{DownloadEvent::failed(id, message)});
    QCOMPARE(harness.record(id).status, DownloadStatus::error);
    QCOMPARE(harness.record(id).errorMessage, message);
    // No finished file was left in the folder, so nothing is worth keeping after the failure.
    QVERIFY(!folderExists(id));
}

void TestDownloadManager::onlyFilesOfItsOwnFolderAreTaken_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("printed");
    // The file is made one level above the download's own folder. The first row prints its path as
    // it is; the second prints a path that looks right but is a link to it, so comparing the text
    // of the path would not be enough.
    const QByteArray notes = R"(o="$dir/../notes.txt"; printf mine > "$o";)";
    QTest::newRow("a file elsewhere") << notes + R"( printf '%s\n' "$o"; exit 0)" << QByteArray("/../notes.txt");
    QTest::newRow("a link in its folder to a file elsewhere")
        << notes + R"( ln -s "$o" "$f"; printf '%s\n' "$f"; exit 0)" << QByteArray("/clip.mp4");
}

// A replaced or misbehaving yt-dlp that names a file of the user's: the file stays where it is,
// and the download fails with what yt-dlp said.
void TestDownloadManager::onlyFilesOfItsOwnFolderAreTaken()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, printed);
    DownloadManagerHarness harness(fake(workingFolder + body), 3);
    const qint64 id = awaitResult(harness.manager().start(request()));
    QTRY_VERIFY(harness.ended(id));
    // The expected line keeps the "/../" as printed, so the message has to quote the program's
    // output and not a cleaned-up form of the path.
    const QString line = DownloadInvocation::tempDownloadDir(id) + QString::fromUtf8(printed);
    const QString message = u"yt-dlp's output was not understood: “%1”"_s.arg(line);
    QCOMPARE(harness.endings(id), QList{DownloadEvent::failed(id, message)});
    QCOMPARE(harness.record(id).errorMessage, message);
    QFile notes(QDir(DownloadInvocation::workingFoldersRoot()).filePath(u"notes.txt"_s));
    QVERIFY(notes.open(QIODevice::ReadOnly));
    QCOMPARE(notes.readAll(), "mine");
    // The output folder may have been made or not; either way nothing may have been put into it.
    QVERIFY(!QFileInfo::exists(request().outputDir) || QDir(request().outputDir).isEmpty());
    notes.remove();
}

void TestDownloadManager::launchFailureInsideStartThrows()
{
    DownloadManagerHarness harness(m_dir->filePath(u"missing-yt-dlp"_s), 3);
    // awaitResult() passes on the exception that the future carries. The try block is needed to
    // compare the exception's text with the text stored in the record.
    try {
        awaitResult(harness.manager().start(request()));
        QFAIL("start should have failed");
    } catch (const ProcessLaunchError &error) {
        // start() gave no id because it failed. The record is still there, and in a fresh database
        // the first one has id 1.
        const Download record = harness.record(1);
        QCOMPARE(record.status, DownloadStatus::error);
        QCOMPARE(record.errorMessage, QString::fromUtf8(error.what()));
    }
    // The caller has already learned of the failure from the exception. The short wait gives a
    // surplus event time to arrive, so that the check for none means something.
    QTest::qWait(50);
    QVERIFY(harness.events().isEmpty());
    QVERIFY(!folderExists(1));
}

void TestDownloadManager::moveFailureKeepsTheFile()
{
    DownloadManagerHarness harness(fake(workingFolder + "code=0; " + finishWithFile), 3);
    // A regular file stands where the output folder's parent should be, so "file/out" cannot be
    // made.
    QFile blocker(m_dir->filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    StartDownloadRequest unreachable = request();
    unreachable.outputDir = m_dir->filePath(u"file/out"_s);

    const qint64 id = awaitResult(harness.manager().start(unreachable));
    QTRY_VERIFY(harness.ended(id));
    // value(0) gives a default event if the list is empty, so a missing ending shows up as a
    // failed comparison and not as an access out of range.
    const DownloadEvent ending = harness.endings(id).value(0);
    QCOMPARE(ending.kind, DownloadEvent::Kind::failed);
    // The system's own reason stands between the checked start and end of the message. Its wording
    // is left open.
    QVERIFY2(ending.message.startsWith(u"Couldn't move the finished file to "_s
                                       + unreachable.outputDir + u": "_s),
             qPrintable(ending.message));
    const QString kept = DownloadInvocation::tempDownloadDir(id);
    QVERIFY2(ending.message.endsWith(u"It is kept in “%1” and placed at the next start."_s.arg(kept)),
             qPrintable(ending.message));
    QCOMPARE(harness.record(id).errorMessage, ending.message);
    QVERIFY(QFile::exists(QDir(kept).filePath(u"clip.mp4"_s)));

    // The folder can be made again: the next start places the file and completes the record.
    blocker.remove();
    // This is the work done at a start, asked of the same manager, so the test needs no second
    // one. The request's output folder and the finished file are known from the notes in the
    // working folder.
    awaitResult(harness.manager().recoverWorkingFolders());
    const QString placed = QDir(unreachable.outputDir).filePath(u"clip.mp4"_s);
    QVERIFY(QFile::exists(placed));
    QCOMPARE(harness.record(id).status, DownloadStatus::completed);
    QCOMPARE(harness.record(id).outputPath, placed);
    QTRY_VERIFY(!folderExists(id));
}

void TestDownloadManager::placesEveryReportedFile()
{
    // As for a playlist link: one path line per finished entry, the same one twice here.
    DownloadManagerHarness harness(
        fake(workingFolder
             + R"(for n in one two; do printf "$n" > "$dir/$n.mp4"; printf '%s\n' "$dir/$n.mp4"; done; )"
             + R"(printf '%s\n' "$dir/two.mp4")"),
        3);
    // The script has no exit of its own, so it ends with the status of its last printf, which is
    // 0.
    const qint64 id = awaitResult(harness.manager().start(request()));
    QTRY_VERIFY(harness.ended(id));
    const QDir out(request().outputDir);
    // The path of the last reported file becomes the download's output path. The exact listing
    // below shows that "two.mp4" was placed once although it was reported twice: there is no "two
    // (1).mp4".
    QCOMPARE(harness.endings(id), QList{DownloadEvent::completed(id, out.filePath(u"two.mp4"_s))});
    QCOMPARE(harness.record(id).outputPath, out.filePath(u"two.mp4"_s));
    QCOMPARE(out.entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u"one.mp4"_s, u"two.mp4"_s}));
    QVERIFY(!folderExists(id));
}

void TestDownloadManager::pathInAnotherEncodingIsPlaced()
{
    // yt-dlp in an ISO-8859-1 locale names "Café" with the byte E9, and prints it so.
    DownloadManagerHarness harness(
        fake(workingFolder + R"(f="$dir/Caf"$'\351'".mp4"; )" + "code=0; " + finishWithFile), 3);
    const qint64 id = awaitResult(harness.manager().start(request()));
    QTRY_VERIFY(harness.ended(id));
    // The expected name is decoded from the same bytes in the way Qt decodes file names, and is
    // not spelled with a letter that assumes one encoding.
    const QString placed = QDir(request().outputDir).filePath(QFile::decodeName("Caf\xe9.mp4"));
    QCOMPARE(harness.endings(id), QList{DownloadEvent::completed(id, placed)});
    QCOMPARE(harness.record(id).outputPath, placed);
    QFile file(placed);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("data"));
    QVERIFY(!folderExists(id));
}

void TestDownloadManager::unreportedFinishedFileIsKept()
{
    // A finished file whose path line never arrived, beside partial data.
    DownloadManagerHarness harness(
        fake(workingFolder + R"(printf data > "$f"; : > "$dir/b.mp4.part"; : > "$dir/b.mp4.ytdl"; exit 0)"),
        3);
    const qint64 id = awaitResult(harness.manager().start(request()));
    QTRY_VERIFY(harness.ended(id));
    // The message is read from the record first and then expected in the event, so both have to
    // carry the same text. It has to name the folder, since that is how the user finds the file.
    const QString message = harness.record(id).errorMessage.value_or(QString());
    QVERIFY2(message.contains(DownloadInvocation::tempDownloadDir(id)), qPrintable(message));
    QCOMPARE(harness.endings(id), QList{DownloadEvent::failed(id, message)});
    // Compare failureOutcomes(), where the folder goes: here a complete file lies in it, and
    // without a reported path it is kept but not placed.
    QVERIFY(QFile::exists(QDir(DownloadInvocation::tempDownloadDir(id)).filePath(u"clip.mp4"_s)));
}

void TestDownloadManager::startsInAnEmptyFolderOfItsOwn()
{
    // An earlier database's download 1 left its finished file behind.
    const QDir earlier(DownloadInvocation::tempDownloadDir(1));
    // Ids start at 1 in a new database, so a folder left by another database can bear the number
    // that the next download will get.
    QVERIFY(earlier.mkpath(u"."_s));
    QFile old(earlier.filePath(u"Old - 001 Intro.mp4"_s));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();

    DownloadManagerHarness harness(fake(workingFolder + "code=0; " + finishWithFile), 3);
    StartDownloadRequest chapters = request();
    // Chapter files are collected from the working folder by their names, without being reported.
    // The old file is named like a chapter, so it could be placed with this download if it were
    // still in the folder.
    chapters.splitChapters = true;
    const qint64 id = awaitResult(harness.manager().start(chapters));
    QCOMPARE(id, 1);
    QTRY_VERIFY(harness.ended(id));
    QCOMPARE(harness.endings(id).value(0).kind, DownloadEvent::Kind::completed);
    QCOMPARE(QDir(request().outputDir).entryList(QDir::Files | QDir::Hidden), QStringList{u"clip.mp4"_s});
    // Set aside, not deleted.
    const QDir cache(QFileInfo(earlier.path()).path());
    const QStringList aside = cache.entryList({u"1.*"_s}, QDir::Dirs);
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFile::exists(cache.filePath(aside.first() + u"/Old - 001 Intro.mp4"_s)));
}

void TestDownloadManager::waitingDownloadTakesTheSlotBeforeTheOutcome()
{
    // With a limit of 2, the first two downloads run and the third waits. A waiting download has
    // no working folder yet, since the folder is made when it is launched.
    DownloadManagerHarness harness(fake(workingFolder + holdUntilReleased + finishWithFile), 2);
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids.append(awaitResult(harness.manager().start(request())));
    QCOMPARE(harness.status(ids[0]), DownloadStatus::downloading);
    QCOMPARE(harness.status(ids[1]), DownloadStatus::downloading);
    QCOMPARE(harness.status(ids[2]), DownloadStatus::queued);
    QVERIFY(!folderExists(ids[2]));

    // Seen from the event's receiver: by the time the outcome is announced, the waiting
    // download already runs.
    std::optional<DownloadStatus> thirdAtOutcome;
    bool thirdRunningAtOutcome = false;
    // Progress events are passed over, so the two values are taken when the second download's
    // outcome is delivered. They record what a receiver would find if it looked at that moment.
    connect(&harness.manager(), &DownloadManager::events, this, [&](const DownloadEvent &event) {
        if (event.downloadId == ids[1] && event.kind != DownloadEvent::Kind::progress) {
            thirdAtOutcome = harness.status(ids[2]);
            thirdRunningAtOutcome = folderExists(ids[2]);
        }
    });
    // Exit code 1 makes this download fail, which has to free its slot just as success does.
    QVERIFY(release(ids[1], 1));
    QTRY_VERIFY(thirdAtOutcome.has_value());
    QCOMPARE(thirdAtOutcome, DownloadStatus::downloading);
    QVERIFY(thirdRunningAtOutcome);

    // Two files are expected from three downloads. The second one also wrote and reported its
    // "clip.mp4", but its exit code 1 keeps that file from being placed.
    QVERIFY(release(ids[0]));
    QVERIFY(release(ids[2]));
    QTRY_VERIFY(harness.ended(ids[0]) && harness.ended(ids[2]));
    // Same title, same folder: nothing replaced.
    QCOMPARE(QDir(request().outputDir).entryList(QDir::Files, QDir::Name),
             (QStringList{u"clip (1).mp4"_s, u"clip.mp4"_s}));
}

void TestDownloadManager::limitsBelowTwoMeanOne_data()
{
    QTest::addColumn<int>("initial");
    // An empty value means that the limit is left as the manager was made with it.
    QTest::addColumn<std::optional<int>>("changedTo");

    QTest::newRow("made with 0") << 0 << std::optional<int>();
    QTest::newRow("made with -5") << -5 << std::optional<int>();
    QTest::newRow("changed to 0") << 4 << std::optional<int>(0);
}

void TestDownloadManager::limitsBelowTwoMeanOne()
{
    QFETCH(int, initial);
    QFETCH(std::optional<int>, changedTo);

    DownloadManagerHarness harness(fake(workingFolder + holdUntilReleased + finishWithFile), initial);
    if (changedTo)
        awaitResult(harness.manager().setMaxConcurrent(*changedTo));
    const qint64 first = awaitResult(harness.manager().start(request()));
    const qint64 second = awaitResult(harness.manager().start(request()));
    // Taken literally, a limit of 0 or -5 would leave the first download waiting for good. The
    // second has to wait, which shows that the limit is 1 and not simply ignored.
    QCOMPARE(harness.status(first), DownloadStatus::downloading);
    QCOMPARE(harness.status(second), DownloadStatus::queued);
    QVERIFY(release(first));
    QTRY_COMPARE(harness.status(second), DownloadStatus::downloading);
    QVERIFY(release(second));
    QTRY_VERIFY(harness.ended(second));
}

void TestDownloadManager::raisingTheLimitLaunchesOldestFirst()
{
    DownloadManagerHarness harness(fake(workingFolder + holdUntilReleased + finishWithFile), 1);
    QList<qint64> ids;
    for (int i = 0; i < 4; ++i)
        ids.append(awaitResult(harness.manager().start(request())));
    // One download runs and the limit becomes 3, so two more are launched, the second and the
    // third. The fourth stays behind because it was started last.
    awaitResult(harness.manager().setMaxConcurrent(3));
    QCOMPARE(harness.status(ids[1]), DownloadStatus::downloading);
    QCOMPARE(harness.status(ids[2]), DownloadStatus::downloading);
    QCOMPARE(harness.status(ids[3]), DownloadStatus::queued);

    // Lowering stops nothing; the last one waits until two have ended.
    awaitResult(harness.manager().setMaxConcurrent(1));
    QVERIFY(release(ids[0]));
    QTRY_VERIFY(harness.ended(ids[0]));
    // Two downloads still run here, above the new limit of 1, so the slot that came free is not
    // given away.
    QCOMPARE(harness.status(ids[3]), DownloadStatus::queued);
    QVERIFY(release(ids[1]));
    QVERIFY(release(ids[2]));
    QTRY_COMPARE(harness.status(ids[3]), DownloadStatus::downloading);
    QVERIFY(release(ids[3]));
    QTRY_VERIFY(harness.ended(ids[3]));
}

void TestDownloadManager::waitingDownloadIsQueuedTheMomentStartAnswers()
{
    // A yt-dlp that is slow to get going, as newer ones are: the first download is still
    // launching while the next ones are handed in.
    const QString ytdlp = FakeTool(m_dir->path()).sleepFor(1000).run(workingFolder + holdUntilReleased + finishWithFile).write(u"yt-dlp"_s);
    QVERIFY2(!ytdlp.isEmpty(), "could not write the stand-in yt-dlp");
    DownloadManagerHarness harness(ytdlp, 1);

    // Read the way a screen reads it when start() answers: at once, not after the manager's
    // later record writes are in.
    const auto startAndRead = [&harness](const StartDownloadRequest &request) {
        const DownloadRepository repo = harness.repo();
        return awaitResult(harness.manager().start(request).then(
            QtFuture::Launch::Sync, [repo](qint64 id) { return std::pair(id, repo.status(id)); }));
    };
    const auto [first, firstStatus] = startAndRead(request());
    QCOMPARE(firstStatus, DownloadStatus::downloading);
    QList<qint64> waiting;
    for (int i = 0; i < 3; ++i) { // the same request again and again
        const auto [id, status] = startAndRead(request());
        QCOMPARE(status, DownloadStatus::queued);
        waiting.append(id);
    }

    // While the first is still launching: a waiting one is cancelled, another cannot be paused,
    // the launching one can.
    awaitResult(harness.manager().cancel(waiting[0]));
    QTRY_COMPARE(harness.endings(waiting[0]), QList{DownloadEvent::canceled(waiting[0])});
    QCOMPARE(harness.status(waiting[0]), DownloadStatus::canceled);
    // Pausing a download that has no child yet is answered with false and changes nothing: it is
    // still queued below. For the one being launched, pausing and resuming both succeed, and it
    // goes on to complete.
    QVERIFY(!awaitResult(harness.manager().pause(waiting[1])));
    QVERIFY(awaitResult(harness.manager().pause(first)));
    QVERIFY(awaitResult(harness.manager().resume(first)));
    QCOMPARE(harness.status(waiting[1]), DownloadStatus::queued);
    QCOMPARE(harness.status(waiting[2]), DownloadStatus::queued);

    // One at a time, oldest first; the cancelled one never runs.
    for (const qint64 id : {first, waiting[1], waiting[2]}) {
        // The folder appears when the download is launched, so waiting for it also makes sure that
        // release() has a place to write to.
        QTRY_VERIFY(folderExists(id));
        QCOMPARE(harness.status(id), DownloadStatus::downloading);
        // While one of the first two runs, the last has to be queued still, which shows that they
        // are not running side by side.
        if (id != waiting[2])
            QCOMPARE(harness.status(waiting[2]), DownloadStatus::queued);
        QVERIFY(release(id));
        QTRY_VERIFY(harness.ended(id));
        QCOMPARE(harness.endings(id).value(0).kind, DownloadEvent::Kind::completed);
    }
    // The cancelled download left no file either: the three that ran account for the three names
    // in the output folder.
    QVERIFY(!folderExists(waiting[0]));
    QCOMPARE(QDir(request().outputDir).entryList(QDir::Files, QDir::Name),
             (QStringList{u"clip (1).mp4"_s, u"clip (2).mp4"_s, u"clip.mp4"_s}));
}

void TestDownloadManager::cancelingAWaitingDownload()
{
    DownloadManagerHarness harness(fake(workingFolder + holdUntilReleased + finishWithFile), 1);
    const qint64 running = awaitResult(harness.manager().start(request()));
    const qint64 waiting = awaitResult(harness.manager().start(request()));
    awaitResult(harness.manager().cancel(waiting));
    QTRY_COMPARE(harness.endings(waiting), QList{DownloadEvent::canceled(waiting)});
    QCOMPARE(harness.status(waiting), DownloadStatus::canceled);

    // The end of the running download frees the slot, which is the moment a cancelled one still in
    // the queue would be launched. The 100 ms give that time to show.
    QVERIFY(release(running));
    QTRY_VERIFY(harness.ended(running));
    QTest::qWait(100);
    QVERIFY(!folderExists(waiting)); // never launched
    QCOMPARE(harness.endings(waiting).size(), 1);
}

void TestDownloadManager::cancelingARunningDownloadWinsOverItsOutcome()
{
    // The stand-in answers the termination request by finishing "successfully".
    DownloadManagerHarness harness(
        fake(workingFolder + R"(trap 'printf data > "$f"; printf "%s\n" "$f"; exit 0' TERM; )"
             + R"(printf 'WEX|1%%|x|y\n'; while true; do sleep 0.02; done)"),
        3);
    const qint64 id = awaitResult(harness.manager().start(request()));
    // The script prints its progress line after setting the trap, so once the line has arrived,
    // the termination request will find the trap in place.
    QTRY_COMPARE(harness.progressCount(id), 1);
    awaitResult(harness.manager().cancel(id));
    QTRY_VERIFY(harness.ended(id));
    QCOMPARE(harness.endings(id), QList{DownloadEvent::canceled(id)});
    QCOMPARE(harness.status(id), DownloadStatus::canceled);
    // The finished file is not worth keeping here: the user has cancelled, so it goes with the
    // folder and is not placed.
    QVERIFY(!folderExists(id));
    QVERIFY(!QFileInfo::exists(request().outputDir + u"/clip.mp4"_s));
}

void TestDownloadManager::cancelingAPausedDownloadEndsIt()
{
    // Like ffmpeg, the stand-in handles the termination request itself, so a stopped child
    // only acts on it once continued.
    DownloadManagerHarness harness(
        fake(workingFolder
             + R"(trap 'exit 0' TERM; printf 'WEX|1|2|3\n'; while true; do sleep 0.02; done)"),
        3);
    const qint64 id = awaitResult(harness.manager().start(request()));
    QTRY_COMPARE(harness.progressCount(id), 1); // the handler is in place
    QVERIFY(awaitResult(harness.manager().pause(id)));
    awaitResult(harness.manager().cancel(id));
    // The child's end shows that cancelling also continues it. A child left stopped would keep the
    // request pending, and this wait would run out.
    QTRY_VERIFY_WITH_TIMEOUT(harness.ended(id), 5000);
    QCOMPARE(harness.endings(id), QList{DownloadEvent::canceled(id)});
}

void TestDownloadManager::pauseAndResume()
{
    // Counts while running; a paused child's count stands still.
    DownloadManagerHarness harness(
        fake(workingFolder + R"(i=0; while true; do i=$((i+1)); printf 'WEX|%s|s|e\n' $i; sleep 0.02; done)"),
        1);
    const qint64 running = awaitResult(harness.manager().start(request()));
    const qint64 waiting = awaitResult(harness.manager().start(request()));
    // A waiting download and an id that does not exist are both answered with false, and neither
    // throws.
    QVERIFY(!awaitResult(harness.manager().pause(waiting)));
    QVERIFY(!awaitResult(harness.manager().pause(99)));

    QTRY_VERIFY(harness.progressCount(running) > 2);
    QVERIFY(awaitResult(harness.manager().pause(running)));
    // Lines printed before the child was stopped may still be on their way. They get 150 ms to
    // arrive, and the count is taken after that.
    QTest::qWait(150);
    const int whilePaused = harness.progressCount(running);
    // At one line about every 20 ms, a child still running would add some 15 lines in these 300
    // ms.
    QTest::qWait(300);
    QCOMPARE(harness.progressCount(running), whilePaused);
    // Being paused is no status of its own in the record: the download still counts as
    // downloading.
    QCOMPARE(harness.status(running), DownloadStatus::downloading);

    QVERIFY(awaitResult(harness.manager().resume(running)));
    QTRY_VERIFY(harness.progressCount(running) > whilePaused);
    // The script's loop has no end, so both downloads have to be cancelled, including the one that
    // may get the slot when the first goes.
    awaitResult(harness.manager().cancel(running));
    awaitResult(harness.manager().cancel(waiting));
    QTRY_VERIFY(harness.ended(running));
}

void TestDownloadManager::launchFailureOfAWaitingDownloadIsAnEvent()
{
    DownloadManagerHarness harness(fake(workingFolder + holdUntilReleased + finishWithFile), 1);
    const qint64 running = awaitResult(harness.manager().start(request()));
    const qint64 waiting = awaitResult(harness.manager().start(request()));
    // Its working folder cannot be made: a file holds the name.
    QFile blocker(DownloadInvocation::tempDownloadDir(waiting));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The launch is tried when the slot comes free, long after start() has answered, so no caller
    // is left to throw to. Compare launchFailureInsideStartThrows(), where the exception is the
    // report and no event follows.
    QVERIFY(release(running));
    QTRY_VERIFY(harness.ended(waiting));
    const DownloadEvent ending = harness.endings(waiting).value(0);
    QCOMPARE(ending.kind, DownloadEvent::Kind::failed);
    QVERIFY2(ending.message.contains(DownloadInvocation::tempDownloadDir(waiting)), qPrintable(ending.message));
    QCOMPARE(harness.record(waiting).errorMessage, ending.message);
    QCOMPARE(harness.status(waiting), DownloadStatus::error);
}

void TestDownloadManager::childEndingAtOnceKeepsItsOutcome()
{
    // /bin/false ends so fast that a waiting download's child may already have ended, and
    // its outcome be recorded, while it is still being launched. Busy threads make the
    // manager's thread lose the processor in between more often.
    std::atomic<bool> busy = true;
    std::vector<std::thread> burners;
    for (int i = 0; i < 4; ++i)
        burners.emplace_back([&busy] {
            while (busy) {
            }
        });
    // With a limit of 1 the downloads are launched one after another, which gives 300 chances for
    // a child to end during its own launch.
    DownloadManagerHarness harness(u"/bin/false"_s, 1);
    QList<qint64> ids;
    for (int i = 0; i < 300; ++i)
        ids.append(awaitResult(harness.manager().start(request())));
    QTRY_VERIFY_WITH_TIMEOUT(harness.ended(ids.last()), 60000);
    busy = false;
    for (std::thread &burner : burners)
        burner.join();
    // A status of downloading written after the child's outcome would overwrite it and leave the
    // record there for good. The check for error would catch that for any of the 300 ids.
    for (const qint64 id : std::as_const(ids)) {
        QVERIFY(harness.ended(id));
        QCOMPARE(harness.status(id), DownloadStatus::error);
    }
}

void TestDownloadManager::terminateAllReachesEveryChild()
{
    // The mark is made beside the working folder, with ".term" added to its name, so it stays if
    // the folder itself is removed.
    DownloadManagerHarness harness(
        fake(workingFolder + R"(trap 'touch "$dir.term"; exit 0' TERM; while true; do sleep 0.02; done)"),
        3);
    const qint64 first = awaitResult(harness.manager().start(request()));
    const qint64 second = awaitResult(harness.manager().start(request()));
    QTRY_VERIFY(folderExists(first) && folderExists(second));
    QTest::qWait(100); // let both shells install their trap

    const QFuture<void> done = harness.manager().terminateAll();
    // The future has to be finished on return, before the event loop has had a turn, so the call
    // also works while the application is quitting.
    QVERIFY(done.isFinished());
    QTRY_VERIFY(QFile::exists(DownloadInvocation::tempDownloadDir(first) + u".term"_s));
    QTRY_VERIFY(QFile::exists(DownloadInvocation::tempDownloadDir(second) + u".term"_s));
}

void TestDownloadManager::reconcilesInterruptedRecordsWhenMade()
{
    // The records have to be there before the manager is made, so this test builds the manager
    // itself and does without the harness.
    const DownloadRepository repo(AppDatabase::inMemory().dbQueue());
    const qint64 queued = repo.insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    repo.setStatus(queued, DownloadStatus::queued);
    const qint64 running = repo.insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    const qint64 done = repo.insert(u"u"_s, u"t"_s, u"f"_s, u"/o"_s);
    repo.setStatus(done, DownloadStatus::completed);

    // No program is written to this path: leftover records are marked as failed, not started
    // again. The completed one has to keep its status.
    DownloadManager manager(m_dir->filePath(u"yt-dlp"_s), std::nullopt, repo, 2);
    QTRY_COMPARE(repo.status(queued), DownloadStatus::error);
    QCOMPARE(repo.status(running), DownloadStatus::error);
    QCOMPARE(repo.status(done), DownloadStatus::completed);
}

// What an interrupted download fetched waits for its retry, for a month; partial data of no
// record, or of nothing to retry, goes; finished files are the user's and stay.
void TestDownloadManager::startUpKeepsPartialDataOnlyForARetry()
{
    DownloadManagerHarness harness(fake(workingFolder + holdUntilReleased + finishWithFile), 3);
    const qint64 running = awaitResult(harness.manager().start(request()));
    // The URL and the output folder are those of the records made below, which is how a folder is
    // known to belong to its record. The empty list says that yt-dlp has reported no finished
    // file.
    const WorkingFolder::Description described{request().url, request().outputDir, false, {}};
    // Cut short while downloading: only partial data.
    const qint64 partial = interruptedRecord(harness.repo(), request());
    const QDir partialDir(DownloadInvocation::tempDownloadDir(partial));
    QVERIFY(writeFile(partialDir.filePath(u"clip.f137.mp4.part"_s)));
    QVERIFY(writeFile(partialDir.filePath(u"clip.f137.mp4.part-Frag3"_s)));
    QVERIFY(writeFile(partialDir.filePath(u"clip.f137.mp4.ytdl"_s)));
    WorkingFolder(partialDir.path()).describe(described);
    // Cut short while ffmpeg merged: complete formats, but nothing yt-dlp called finished.
    const qint64 merging = interruptedRecord(harness.repo(), request());
    const QDir mergingDir(DownloadInvocation::tempDownloadDir(merging));
    QVERIFY(writeFile(mergingDir.filePath(u"clip.f137.mp4"_s)));
    QVERIFY(writeFile(mergingDir.filePath(u"clip.f140.m4a"_s)));
    QVERIFY(writeFile(mergingDir.filePath(u"clip.temp.mp4"_s)));
    WorkingFolder(mergingDir.path()).describe(described);
    // Interrupted over a month ago: nobody is going to continue it.
    const qint64 stale = interruptedRecord(harness.repo(), request());
    const QDir staleDir(DownloadInvocation::tempDownloadDir(stale));
    QVERIFY(writeFile(staleDir.filePath(u"clip.mp4.part"_s)));
    WorkingFolder(staleDir.path()).describe(described);
    // One day more than the time partial data is kept, so the folder is just past the limit.
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-(DownloadManager::keptPartialDataDays + 1));
    // The two entries are the times of last access and last change. They are set after the notes
    // are written, because adding a file to a folder renews the folder's time of last change.
    const timespec times[2] = {{longAgo.toSecsSinceEpoch(), 0}, {longAgo.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(staleDir.path()).constData(), times, 0), 0);
    // Set aside from another database, a folder no record knows, and one of a deleted record.
    const QDir root(DownloadInvocation::workingFoldersRoot());
    // This folder bears a name like those given to folders set aside, and it holds nothing but
    // partial data, so it goes. Folder 40 has no record either, but it holds a finished file and
    // therefore stays.
    QVERIFY(writeFile(root.filePath(u"1.old-x/clip.mp4.part"_s)));
    QVERIFY(writeFile(root.filePath(u"40/Kept.webm"_s)));
    const qint64 deleted = interruptedRecord(harness.repo(), request());
    QVERIFY(writeFile(QDir(DownloadInvocation::tempDownloadDir(deleted)).filePath(u"clip.mp4.part"_s)));
    WorkingFolder(DownloadInvocation::tempDownloadDir(deleted)).describe(described);
    // The record goes after its folder has been described, so the folder's notes are complete but
    // lead to no record.
    harness.repo().remove(deleted);

    awaitResult(harness.manager().recoverWorkingFolders());
    for (const QString &name : {u"clip.f137.mp4.part"_s, u"clip.f137.mp4.part-Frag3"_s, u"clip.f137.mp4.ytdl"_s})
        QVERIFY2(QFile::exists(partialDir.filePath(name)), qPrintable(name));
    // These look like complete files, but yt-dlp did not report them, so they are neither placed
    // nor deleted: a retry can merge them. What becomes of "clip.temp.mp4" is not checked.
    for (const QString &name : {u"clip.f137.mp4"_s, u"clip.f140.m4a"_s})
        QVERIFY2(QFile::exists(mergingDir.filePath(name)), qPrintable(name));
    QVERIFY(!folderExists(stale));
    QVERIFY(!folderExists(deleted));
    QVERIFY(!QFileInfo::exists(root.filePath(u"1.old-x"_s)));
    QVERIFY(QFile::exists(root.filePath(u"40/Kept.webm"_s)));
    // Both records keep the message of an interrupted download, as there was no finished file to
    // complete them with.
    QCOMPARE(harness.record(merging).errorMessage, DownloadRepository::interruptedErrorMessage);
    QCOMPARE(harness.record(partial).errorMessage, DownloadRepository::interruptedErrorMessage);
    // A running download's folder is its own.
    QVERIFY(folderExists(running));
    // The download still completes, so the clearing up done while it ran has left its folder
    // alone.
    QVERIFY(release(running));
    QTRY_COMPARE(harness.endings(running).value(0).kind, DownloadEvent::Kind::completed);
}

void TestDownloadManager::startUpFinishesAnInterruptedPlacing()
{
    DownloadManagerHarness harness(fake("exit 0"), 3);
    const QDir out(request().outputDir);
    // This file belongs to someone else and takes the plain name, so the recovered file has to
    // become "clip (1).mp4".
    QVERIFY(writeFile(out.filePath(u"clip.mp4"_s), "someone else's"));
    // The copy into the output folder was cut short; so was an unrelated hidden file's life.
    const QString partialCopy = out.filePath(u".clip.mp4.0b3c2f57-9f1e-4d7a-8a43-2c9e5c1d7b10.part"_s);
    // A partial copy is named with a dot, the file's name, a UUID and ".part". The next file has
    // "notes" in place of the UUID, so it is not one of them and has to stay.
    QVERIFY(writeFile(partialCopy, "da"));
    QVERIFY(writeFile(out.filePath(u".clip.mp4.notes.part"_s)));

    const qint64 id = interruptedRecord(harness.repo(), request());
    const QDir tempDir(DownloadInvocation::tempDownloadDir(id));
    QVERIFY(writeFile(tempDir.filePath(u"clip.mp4"_s)));
    // The last field lists the file as finished. These notes are what lets the next start place it
    // instead of treating it as data for a retry.
    WorkingFolder(tempDir.path())
        .describe({request().url, request().outputDir, false, {tempDir.filePath(u"clip.mp4"_s)}});
    // Same id, but a download of another database: its folder is only kept.
    StartDownloadRequest other = request();
    // The record gets another URL than the one in its folder's notes. The matching number alone
    // must not let the record claim the file.
    other.url = u"https://example.org/other"_s;
    const qint64 stranger = interruptedRecord(harness.repo(), other);
    const QDir strangerDir(DownloadInvocation::tempDownloadDir(stranger));
    QVERIFY(writeFile(strangerDir.filePath(u"old.mp4"_s)));
    WorkingFolder(strangerDir.path())
        .describe({request().url, request().outputDir, false, {strangerDir.filePath(u"old.mp4"_s)}});

    awaitResult(harness.manager().recoverWorkingFolders());
    const Download record = harness.record(id);
    QCOMPARE(record.status, DownloadStatus::completed);
    QCOMPARE(record.errorMessage, std::nullopt);
    // Recovery clears the old error and stores the name the file really got, not the one it had in
    // the working folder.
    QCOMPARE(record.outputPath, out.filePath(u"clip (1).mp4"_s));
    QCOMPARE(out.entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u".clip.mp4.notes.part"_s, u"clip (1).mp4"_s, u"clip.mp4"_s}));
    QVERIFY(!folderExists(id));
    QVERIFY(QFile::exists(strangerDir.filePath(u"old.mp4"_s)));
    QCOMPARE(harness.status(stranger), DownloadStatus::error);
}

void TestDownloadManager::startUpPlacesWhatACutShortRunReported_data()
{
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<bool>("splitChapters");
    // The order counts for the playlist row: the test takes the last name as the entry that was
    // under way.
    QTest::addColumn<QStringList>("left"); // in the working folder
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<QStringList>("placed"); // the output folder afterwards
    QTest::addColumn<bool>("completed");

    QTest::newRow("single video")
        << false << false << QStringList{u"clip.mp4"_s, u"clip.f140.m4a.part"_s}
        << QStringList{u"clip.mp4"_s} << QStringList{u"clip.mp4"_s} << true;
    // Only "Talk.mkv" is reported, and the two chapters are found by their names beside it. The
    // third chapter is still partial, and "Talk.f137.mp4" is a single format from before the
    // merge, so neither is placed.
    QTest::newRow("chapters of a single video")
        << false << true
        << QStringList{u"Talk.mkv"_s, u"Talk - 001 Opening.mkv"_s, u"Talk - 002 Ending.mkv"_s,
                       u"Talk - 003 Encore.mkv.part"_s, u"Talk.f137.mp4"_s}
        << QStringList{u"Talk.mkv"_s}
        << QStringList{u"Talk - 001 Opening.mkv"_s, u"Talk - 002 Ending.mkv"_s, u"Talk.mkv"_s}
        << true;
    // Entries may have been still to come: the record stays interrupted, and says where the
    // last placed file went.
    QTest::newRow("playlist")
        << true << false
        << QStringList{u"Entry one.mp4"_s, u"Entry two.mp4"_s, u"Entry three.f137.mp4"_s,
                       u"Entry three.mp4.part"_s}
        << QStringList{u"Entry one.mp4"_s, u"Entry two.mp4"_s}
        << QStringList{u"Entry one.mp4"_s, u"Entry two.mp4"_s} << false;
}

void TestDownloadManager::startUpPlacesWhatACutShortRunReported()
{
    QFETCH(bool, playlist);
    QFETCH(bool, splitChapters);
    QFETCH(QStringList, left);
    QFETCH(QStringList, reported);
    QFETCH(QStringList, placed);
    QFETCH(bool, completed);

    DownloadManagerHarness harness(fake("exit 0"), 3);
    const qint64 id = interruptedRecord(harness.repo(), request());
    const QDir tempDir(DownloadInvocation::tempDownloadDir(id));
    for (const QString &name : std::as_const(left))
        QVERIFY(writeFile(tempDir.filePath(name)));
    const WorkingFolder working(tempDir.path());
    // The notes are written in the order of a real run: the description first, with no finished
    // file, then one entry for each file reported. The last field tells a playlist from a single
    // video, and the outcome depends on it.
    working.describe({request().url, request().outputDir, splitChapters, {}, playlist});
    for (const QString &name : std::as_const(reported))
        working.noteReported(tempDir.filePath(name));

    awaitResult(harness.manager().recoverWorkingFolders());
    const QDir out(request().outputDir);
    // The listing is sorted by name, so the names in the data rows have to be in that order too.
    // Hidden files are included to show up a partial copy left behind.
    QCOMPARE(out.entryList(QDir::Files | QDir::Hidden, QDir::Name), placed);
    if (completed) {
        QTRY_VERIFY(!folderExists(id)); // once the record says where the files went
    } else {
        // The entry under way when the run was cut short is what its retry continues.
        QVERIFY(QFile::exists(tempDir.filePath(left.last())));
    }
    const Download record = harness.record(id);
    // The output path is that of the last reported file. With chapters it is the whole video,
    // although the chapters are placed as well.
    QCOMPARE(record.outputPath, out.filePath(reported.last()));
    // Comparing two truth values also covers the playlist row, where the record must not be
    // completed.
    QCOMPARE(record.status == DownloadStatus::completed, completed);
    if (!completed)
        QCOMPARE(record.errorMessage, DownloadRepository::interruptedErrorMessage);
}

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_download_manager.moc"
