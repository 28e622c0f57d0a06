// The yt-dlp client against the real yt-dlp on the loopback site, and against stand-ins for
// exact failures.

#include "domain/JsonDecodingError.h"
#include "domain/PlaylistLinkError.h"
#include "domain/YtdlpClient.h"
#include "domain/YtdlpError.h"
#include "process/ProcessRunner.h"

#include "AwaitFuture.h"
#include "FakeTool.h"
#include "FixtureSite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Qt::StringLiterals;

// One object serves the whole run, so its members are shared: Qt Test calls initTestCase first,
// then the other slots in the order they are declared. A slot whose name ends in _data fills a
// table, and the slot of the same name without that ending runs once per row.
// dumpsAndExpandsChannels adds an upload to the "news" channel, so a test placed after it sees
// five entries there instead of four.
class TestYtdlpClient final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fetchesVideoInfo();
    void fetchKeepsWarnings();
    void fetchFailureCarriesTheErrorLine();
    void linkThatLooksLikeAnOptionStaysALink();
    void dumpsAndExpandsChannels();
    void singleVideoIsNotAPlaylist();
    void boundedCommandOutcomes_data();
    void boundedCommandOutcomes();
    void timeLimitEndsTheChild();
    void cancelingEndsTheChild();
    void launchFailuresPassThrough_data();
    void launchFailuresPassThrough();
    void garbageOutputFailsToDecode();
    void cancelingAnOperationEndsItsChild_data();
    void cancelingAnOperationEndsItsChild();
    void playlistOfAnySiteIsRecognised();
    void secondDocumentEndsTheFetchAtOnce();
    void fetchOutputClassification_data();
    void fetchOutputClassification();

private:
    // Writes the configured tool to disk under a fresh name and returns its path, ready to be
    // handed to the client as the yt-dlp program.
    QString fake(FakeTool &tool);

    // Started once in initTestCase; the tests that use the real yt-dlp read the videos and
    // channels set up there.
    FixtureSite m_site;
    QTemporaryDir m_dir;
    int m_fakes = 0;
};

// A failed check here makes Qt Test skip the remaining test functions, so they can rely on the
// site being up and these videos being present.
void TestYtdlpClient::initTestCase()
{
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(m_site.setVideo(u"clip"_s, u"Phở & Bánh mì"_s));
    FixtureVideo warned;
    warned.title = u"Warned"_s;
    warned.warning = u"careful"_s;
    QVERIFY(m_site.setVideo(u"warned"_s, warned));
    // Carries a warning as well as an error, so that fetchFailureCarriesTheErrorLine can show that
    // the error line alone is reported.
    FixtureVideo broken;
    broken.title = u"Broken"_s;
    broken.warning = u"first this"_s;
    broken.error = u"Private video"_s;
    QVERIFY(m_site.setVideo(u"broken"_s, broken));
    // Two entries are irregular on purpose. n3 has no title and must end up titled by its id; n2
    // has no link and must appear in a dump but be left out of an expanded list.
    QVERIFY(m_site.setChannel(u"news"_s, u"News"_s,
                              {{u"n4"_s, u"Fourth"_s}, {u"n3"_s, std::nullopt},
                               {u"n2"_s, u"No link"_s, false}, {u"n1"_s, u"First"_s}}));
}

QString TestYtdlpClient::fake(FakeTool &tool)
{
    const QString path = tool.write(u"yt-dlp-%1"_s.arg(++m_fakes));
    // QVERIFY returns without a value and so cannot be used in a function that returns a QString.
    // Ending the run here also keeps a missing script from being mistaken for the launch failure
    // some tests expect.
    if (path.isEmpty())
        qFatal("could not write a stand-in: %s", qPrintable(tool.errorString()));
    return path;
}

void TestYtdlpClient::fetchesVideoInfo()
{
    const YtdlpClient client(FixtureSite::ytDlpPath());
    const VideoInfoFetch fetch =
        awaitResult(client.fetchVideoInfo(m_site.videoUrl(u"clip"_s), std::nullopt, std::nullopt));
    const VideoInfo &info = fetch.info;
    QCOMPARE(info.id, u"clip"_s);
    QCOMPARE(info.title, u"Phở & Bánh mì"_s);
    QCOMPARE(info.thumbnail, m_site.thumbnailUrl());
    QCOMPARE(info.duration, 6.0);
    QCOMPARE(info.chapterCount, 3);
    QCOMPARE(fetch.warnings, QStringList());

    // Keyed by id so that the checks do not depend on the order in which yt-dlp lists the formats.
    QHash<QString, VideoFormat> byId;
    for (const VideoFormat &format : info.formats)
        byId.insert(format.formatId, format);
    // Has to come before the lookups below: operator[] on a QHash that is not const inserts an
    // empty VideoFormat for an unknown key, while a failed comparison here leaves the test at
    // once.
    QCOMPARE(QSet<QString>(byId.keyBegin(), byId.keyEnd()),
             (QSet<QString>{u"progressive"_s, u"dash-0"_s, u"dash-1"_s, u"dash-2"_s}));
    QCOMPARE(byId[u"progressive"_s].height, 360);
    QVERIFY(byId[u"progressive"_s].hasVideo && byId[u"progressive"_s].hasAudio);
    QVERIFY(byId[u"progressive"_s].filesize.has_value());
    QCOMPARE(byId[u"dash-0"_s].height, 144);
    QCOMPARE(byId[u"dash-1"_s].height, 240);
    QVERIFY(byId[u"dash-1"_s].hasVideo && !byId[u"dash-1"_s].hasAudio);
    // The audio stream of the split formats: its video codec is the text "none", which is what
    // clears hasVideo, and it has no height at all rather than a height of 0.
    QVERIFY(!byId[u"dash-2"_s].hasVideo && byId[u"dash-2"_s].hasAudio);
    QCOMPARE(byId[u"dash-2"_s].vcodec, u"none"_s);
    QCOMPARE(byId[u"dash-2"_s].height, std::nullopt);
}

void TestYtdlpClient::fetchKeepsWarnings()
{
    const YtdlpClient client(FixtureSite::ytDlpPath());
    const VideoInfoFetch fetch =
        awaitResult(client.fetchVideoInfo(m_site.videoUrl(u"warned"_s), std::nullopt, std::nullopt));
    QCOMPARE(fetch.info.title, u"Warned"_s);
    // The "WARNING:" marker is cut off but the bracketed prefix stays, since it belongs to the
    // text after the marker.
    QCOMPARE(fetch.warnings, QStringList{u"[reelhold:fixture] warned: careful"_s});
}

void TestYtdlpClient::fetchFailureCarriesTheErrorLine()
{
    const YtdlpClient client(FixtureSite::ytDlpPath());
    const std::optional<YtdlpError> error = awaitError<YtdlpError>(
        client.fetchVideoInfo(m_site.videoUrl(u"broken"_s), std::nullopt, std::nullopt));
    QVERIFY(error);
    QCOMPARE(error->kind(), YtdlpError::Kind::processFailed);
    // Unlike a warning, an error keeps its marker. The warning "first this", set up for the same
    // video, must not appear in the message.
    QCOMPARE(error->message(), u"ERROR: [reelhold:fixture] broken: Private video"_s);
}

void TestYtdlpClient::linkThatLooksLikeAnOptionStaysALink()
{
    // Were it read as an option, "--version" would succeed and print a version.
    const YtdlpClient client(FixtureSite::ytDlpPath());
    const std::optional<YtdlpError> error =
        awaitError<YtdlpError>(client.fetchVideoInfo(u"--version"_s, std::nullopt, std::nullopt));
    QVERIFY(error);
    // A message that quotes the text shows that yt-dlp tried it as an address. This rests on the
    // "--" that fetchArguments puts in front of the link.
    QVERIFY2(error->message().contains(u"--version"_s), qPrintable(error->message()));
}

void TestYtdlpClient::dumpsAndExpandsChannels()
{
    const YtdlpClient client(FixtureSite::ytDlpPath());
    // A limit of 2 takes entries from the top of the channel, so n4 and n3 come back and the older
    // n2 and n1 do not.
    const YtDlpPlaylistDump limited = awaitResult(client.dumpPlaylist(m_site.channelUrl(u"news"_s), 2));
    QCOMPARE(limited.entryIds(), (QStringList{u"n4"_s, u"n3"_s}));

    const YtDlpPlaylistDump whole =
        awaitResult(client.dumpPlaylist(m_site.channelUrl(u"news"_s), std::nullopt));
    QCOMPARE(whole.title, u"News"_s);
    QCOMPARE(whole.entryIds(), (QStringList{u"n4"_s, u"n3"_s, u"n2"_s, u"n1"_s}));

    // Same channel, seen as entries to download: n2 is dropped for want of a link, and n3 takes
    // its id as title, which leaves three of the four.
    const QList<PlaylistEntry> entries = awaitResult(client.expandPlaylist(m_site.channelUrl(u"news"_s)));
    QCOMPARE(entries, (QList<PlaylistEntry>{{u"Fourth"_s, m_site.videoUrl(u"n4"_s)},
                                            {u"n3"_s, m_site.videoUrl(u"n3"_s)},
                                            {u"First"_s, m_site.videoUrl(u"n1"_s)}}));

    // A new upload between two listings comes first.
    QVERIFY(m_site.prependToChannel(u"news"_s, {u"n5"_s, u"Fifth"_s}));
    const YtDlpPlaylistDump after = awaitResult(client.dumpPlaylist(m_site.channelUrl(u"news"_s), 1));
    QCOMPARE(after.entryIds(), QStringList{u"n5"_s});
}

// The reverse of playlistOfAnySiteIsRecognised. The document of a single video has no "entries",
// which a dump requires, so it fails as a decoding error and not as a YtdlpError.
void TestYtdlpClient::singleVideoIsNotAPlaylist()
{
    const YtdlpClient client(FixtureSite::ytDlpPath());
    QVERIFY(awaitError<JsonDecodingError>(client.dumpPlaylist(m_site.videoUrl(u"clip"_s), 5)));
}

// Each row gives what the child prints and its exit code. The column "output" is compared just
// when the code is 0 and "message" just when it is not, so the other one stays empty.
void TestYtdlpClient::boundedCommandOutcomes_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");   // on success
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("message");  // on failure

    // The space in the result comes from the start of the second line; the line feed itself is
    // dropped and nothing is put in its place.
    QTest::newRow("lines joined without separators")
        << QByteArray("{\"a\":\n 1}\n") << QByteArray() << 0 << u"{\"a\": 1}"_s << QStringList()
        << QString();
    // Lines are split at the line feed, so the carriage return stays in the text. The unfinished
    // last line "two" still counts.
    QTest::newRow("CRLF and no final line feed")
        << QByteArray("one\r\ntwo") << QByteArray() << 0 << u"one\rtwo"_s << QStringList() << QString();
    // The bytes FF FE are not valid UTF-8. Their line is left out whole while its neighbours
    // survive, giving "a" + "b".
    QTest::newRow("invalid UTF-8 line dropped")
        << QByteArray("a\n\xff\xfe\nb\n") << QByteArray() << 0 << u"ab"_s << QStringList() << QString();
    // The second line trims down to the same "a" as the first and is dropped as a duplicate;
    // "noise" has no marker and is ignored.
    QTest::newRow("warnings on success")
        << QByteArray("ok\n") << QByteArray("WARNING: a\n  WARNING:  a \nWARNING: b\nnoise\n") << 0
        << u"ok"_s << QStringList{u"a"_s, u"b"_s} << QString();
    QTest::newRow("warning then error")
        << QByteArray() << QByteArray("WARNING: w\nERROR: real\n") << 1 << QString() << QStringList()
        << u"ERROR: real"_s;
    // With no other line to report, the warning itself becomes the message, marker included.
    QTest::newRow("only a warning") << QByteArray() << QByteArray("WARNING: w\n") << 1 << QString()
                                    << QStringList() << u"WARNING: w"_s;
    // Text on standard output does not stand in for a missing error message: "partial" is
    // discarded and the message stays empty.
    QTest::newRow("silent failure") << QByteArray("partial") << QByteArray() << 2 << QString()
                                    << QStringList() << QString();
}

void TestYtdlpClient::boundedCommandOutcomes()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QStringList, warnings);
    QFETCH(QString, message);

    FakeTool tool(m_dir.path());
    tool.printOut(out).printErr(err).exitWith(exitCode);
    // Thirty seconds is far more than these scripts need, so that a row ends by its exit code and
    // not by the time limit.
    const QFuture<CommandOutput> run = YtdlpClient::run(fake(tool), {}, std::chrono::seconds(30));
    if (exitCode == 0) {
        QCOMPARE(awaitResult(run), (CommandOutput{output, warnings}));
    } else {
        const std::optional<YtdlpError> error = awaitError<YtdlpError>(run);
        QVERIFY(error);
        // Compares the complete error, so a row fails on a wrong kind as well as on a wrong
        // message.
        QCOMPARE(*error, YtdlpError::processFailed(message));
    }
}

void TestYtdlpClient::timeLimitEndsTheChild()
{
    const QString recorded = m_dir.filePath(u"hang-pid"_s);
    FakeTool tool(m_dir.path());
    // In a shell $$ is the script's own process id. It is written before the hang, so the test can
    // later ask the system whether that process is gone.
    tool.run("echo $$ > '" + recorded.toUtf8() + "'").hang();
    QElapsedTimer timer;
    timer.start();
    const std::optional<YtdlpError> error =
        awaitError<YtdlpError>(YtdlpClient::run(fake(tool), {}, std::chrono::milliseconds(300)));
    QVERIFY(error);
    QCOMPARE(error->kind(), YtdlpError::Kind::timedOut);
    // The limit is 300 ms; the allowance up to 2 s leaves room for a slow machine, yet still fails
    // if the result waits for a child that does not end by itself.
    QVERIFY2(timer.elapsed() < 2000, "reported at the limit, not when the child ended");

    QFile file(recorded);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    // Signal 0 delivers nothing and just reports whether the pid exists. A process that has ended
    // but has not been waited for still exists, so this also needs the child to be reaped. The
    // macro keeps the event loop turning while it retries.
    QTRY_VERIFY(::kill(pid, 0) != 0);
}

void TestYtdlpClient::cancelingEndsTheChild()
{
    const QString marker = m_dir.filePath(u"cancel-term"_s);
    FakeTool tool(m_dir.path());
    // The marker file proves that the child received SIGTERM and had time to act on it, which an
    // immediate SIGKILL would not allow. The sleeps are short because a shell runs a trap after
    // the current command has ended.
    tool.run("trap \"touch '" + marker.toUtf8() + "'; exit 0\" TERM; while true; do sleep 0.02; done");
    QFuture<CommandOutput> run = YtdlpClient::run(fake(tool), {}, std::chrono::seconds(30));
    // Gives the script time to install its trap; a SIGTERM before that would end it without
    // leaving the marker.
    QTest::qWait(200);
    run.cancel();
    QTRY_VERIFY(QFile::exists(marker));
    QTRY_VERIFY(run.isFinished());
    // The script exits with code 0 after the signal, but the run must still count as canceled and
    // not as a success.
    QVERIFY(run.isCanceled());
}

void TestYtdlpClient::launchFailuresPassThrough_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

// Neither path can be started, one because nothing is there and the other for lack of execute
// permission. Both operations must hand on the ProcessLaunchError itself instead of turning it
// into a YtdlpError.
void TestYtdlpClient::launchFailuresPassThrough()
{
    QFETCH(bool, exists);
    FakeTool tool(m_dir.path());
    const QString path = exists ? tool.writeNotExecutable(u"plain-file"_s)
                                : m_dir.filePath(u"no-such-yt-dlp"_s);
    const YtdlpClient client(path);
    QVERIFY(awaitError<ProcessLaunchError>(client.fetchVideoInfo(u"x"_s, std::nullopt, std::nullopt)));
    QVERIFY(awaitError<ProcessLaunchError>(client.dumpPlaylist(u"x"_s, 5)));
}

void TestYtdlpClient::garbageOutputFailsToDecode()
{
    FakeTool tool(m_dir.path());
    tool.printOut("<html>rate limited</html>\n");
    const YtdlpClient client(fake(tool));
    QVERIFY(awaitError<JsonDecodingError>(client.fetchVideoInfo(u"x"_s, std::nullopt, std::nullopt)));
    QVERIFY(awaitError<JsonDecodingError>(client.dumpPlaylist(u"x"_s, std::nullopt)));
}

// The number selects the branch of the switch in the test; 2 is handled by its default branch.
void TestYtdlpClient::cancelingAnOperationEndsItsChild_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("fetchVideoInfo") << 0;
    QTest::newRow("dumpPlaylist") << 1;
    QTest::newRow("expandPlaylist") << 2;
}

// Cancels the futures that the three client operations return, where cancelingEndsTheChild cancels
// the one from run() itself. The request has to reach the process behind them.
void TestYtdlpClient::cancelingAnOperationEndsItsChild()
{
    QFETCH(int, operation);
    // Named after the operation, so that a file left by an earlier row is not read as the pid of
    // this row's child.
    const QString recorded = m_dir.filePath(u"op-pid-%1"_s.arg(operation));
    FakeTool tool(m_dir.path());
    tool.run("echo $$ > '" + recorded.toUtf8() + "'").hang();
    const YtdlpClient client(fake(tool));

    // The operations yield different result types. A QFuture<void> made from any of them refers to
    // the same computation, so one variable is enough to cancel it and watch it finish.
    QFuture<void> future;
    switch (operation) {
    case 0:
        future = QFuture<void>(client.fetchVideoInfo(u"x"_s, std::nullopt, std::nullopt));
        break;
    case 1:
        future = QFuture<void>(client.dumpPlaylist(u"x"_s, std::nullopt));
        break;
    default:
        future = QFuture<void>(client.expandPlaylist(u"x"_s));
        break;
    }
    // The shell creates the file before echo writes to it, so existence alone is not enough. An
    // empty file would be read as pid 0, and kill(0, 0) succeeds for the test's own process group.
    QTRY_VERIFY(QFile::exists(recorded) && QFileInfo(recorded).size() > 0);
    QFile file(recorded);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    // Shows that the child was alive before the cancel, so that its end can be put down to the
    // cancel.
    QVERIFY(::kill(pid, 0) == 0);

    future.cancel();
    // Gone within a few turns of the event loop, far from the 90 s limit.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 1000);
    QTRY_VERIFY(future.isFinished());
}

void TestYtdlpClient::playlistOfAnySiteIsRecognised()
{
    // Reuses two videos from initTestCase, so the entries lead to videos the site can serve and
    // yt-dlp has more than one document to print.
    QVERIFY(m_site.setChannel(u"shows"_s, u"Shows"_s, {{u"clip"_s, u"Clip"_s}, {u"warned"_s, u"Warned"_s}}));
    const YtdlpClient client(FixtureSite::ytDlpPath());
    // Written out instead of using awaitError so that an unexpected exception is reported with its
    // own text.
    try {
        awaitResult(client.fetchVideoInfo(m_site.channelUrl(u"shows"_s), std::nullopt, std::nullopt));
        QFAIL("a playlist link was fetched as one video");
    } catch (const PlaylistLinkError &) {
    } catch (const std::exception &error) {
        QFAIL(error.what());
    }
}

void TestYtdlpClient::secondDocumentEndsTheFetchAtOnce()
{
    const QString recorded = m_dir.filePath(u"second-doc-pid"_s);
    FakeTool tool(m_dir.path());
    // The first document is complete and has braces inside a text, which must not count as
    // structure. The second is opened but not closed, and then the script hangs, so the error can
    // come neither from a finished second document nor from the child's exit.
    tool.run("echo $$ > '" + recorded.toUtf8() + "'")
        .printOut("{\"id\": \"a\", \"title\": \"{not a brace}\"}\n")
        .printOut("{\"id\": \"b\",\n")
        .hang();
    const YtdlpClient client(fake(tool));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(awaitError<PlaylistLinkError>(client.fetchVideoInfo(u"x"_s, std::nullopt, std::nullopt)));
    // Well below the 90 s limit, so a fetch that waited for the time limit would fail here.
    QVERIFY(timer.elapsed() < 10000);
    QFile file(recorded);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    QTRY_VERIFY(::kill(pid, 0) != 0);
}

void TestYtdlpClient::fetchOutputClassification_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("outcome"); // "video", "playlist" or "json"

    // Has braces inside the title and a "_type" other than "playlist"; neither may turn a single
    // video into a playlist.
    const QString video = u"{\"id\": \"v\", \"title\": \"T {1}\", \"_type\": \"video\"}"_s;
    QTest::newRow("one document") << video << u"video"_s;
    QTest::newRow("one document over several lines") << u"{\"id\": \"v\",\n \"title\": \"t\"}"_s
                                                     << u"video"_s;
    // Placed back to back as "}{", the form two printed lines take once they are joined without a
    // separator.
    QTest::newRow("two documents") << video + video << u"playlist"_s;
    QTest::newRow("playlist document") << u"{\"_type\": \"playlist\", \"id\": \"p\", \"title\": \"P\", \"entries\": []}"_s
                                       << u"playlist"_s;
    // The "entries" key is enough by itself, without a "_type".
    QTest::newRow("document with entries") << u"{\"id\": \"p\", \"title\": \"P\", \"entries\": []}"_s
                                           << u"playlist"_s;
    // Blank output counts as a playlist link and not as broken JSON.
    QTest::newRow("nothing printed") << u"  "_s << u"playlist"_s;
    QTest::newRow("garbage") << u"<html>rate limited</html>"_s << u"json"_s;
    // The opening brace has no partner, so this is one damaged document and not the start of a
    // second.
    QTest::newRow("cut short") << u"{\"id\": \"v\""_s << u"json"_s;
}

// Calls the decoder directly, without a child process, and turns the way it ends into a word to
// compare. The decoded value is ignored because the decoding itself is checked in the tests of the
// documents.
void TestYtdlpClient::fetchOutputClassification()
{
    QFETCH(QString, output);
    QFETCH(QString, outcome);
    QString result;
    try {
        YtdlpClient::decodeVideoInfo(output);
        result = u"video"_s;
    } catch (const PlaylistLinkError &) {
        result = u"playlist"_s;
    } catch (const JsonDecodingError &) {
        result = u"json"_s;
    }
    QCOMPARE(result, outcome);
}

// Creates a QCoreApplication without any GUI; its event loop is what the child processes and the
// QTRY macros depend on.
QTEST_GUILESS_MAIN(TestYtdlpClient)
#include "tst_ytdlp_client.moc"
