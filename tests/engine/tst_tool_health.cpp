/*
 * Probes external tools through ToolHealth at three levels: running an executable, parsing version
 * text, and deciding from a request whether ffmpeg is needed. The last two tests carry that
 * decision into a download manager whose configured ffmpeg path names a file that nothing here
 * creates. The tests share process-wide state: the cache root is redirected once before the first
 * test and its application folder is emptied before each one. PATH is saved once and put back
 * after each test, because the aria2c rows overwrite it.
 */
#include "DownloadManagerHarness.h"
#include "FakeTool.h"
#include "FixtureSite.h"
#include "domain/MissingToolError.h"
#include "domain/ToolHealth.h"

#include "AwaitFuture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ToolStatus::Tool)
Q_DECLARE_METATYPE(ToolStatus::State)

class TestToolHealth final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void check_data();
    void check();
    void parseVersion_data();
    void parseVersion();
    void needsFfmpeg_data();
    void needsFfmpeg();
    void downloadNeedingMissingFfmpegFailsAtStart();
    void downloadNotNeedingFfmpegStillStarts();

private:
    // Replaces the user's cache root for the whole run, so leftovers found in it can only come
    // from these tests.
    QTemporaryDir m_cache;
    // Holds fake tools and download output. Unlike the cache it is not emptied between tests, so
    // names used in it must not clash.
    QTemporaryDir m_dir;
    QByteArray m_path;
};

void TestToolHealth::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // Has to happen before any code asks for the cache location, or that code would see the real
    // user cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    m_path = qgetenv("PATH");
}

void TestToolHealth::init()
{
    // QtTest calls init() before every data row as well. The result is ignored because the folder
    // need not exist yet.
    QDir(m_cache.filePath(u"wex-downloader"_s)).removeRecursively();
}

void TestToolHealth::cleanup()
{
    // QtTest runs cleanup() after a failed or skipped row too, so a PATH narrowed by one row does
    // not leak into the next.
    qputenv("PATH", m_path);
}

void TestToolHealth::check_data()
{
    QTest::addColumn<ToolStatus::Tool>("tool");
    QTest::addColumn<QString>("stand"); // real, missing, fails, garbage, not executable
    QTest::addColumn<ToolStatus::State>("state");

    using Tool = ToolStatus::Tool;
    using State = ToolStatus::State;
    // Three tools times five situations gives 15 rows. A file without the execute bit counts as
    // missing, while broken is kept for a tool that ran but failed or printed no usable version.
    for (const auto &[name, tool] : {std::pair {"yt-dlp", Tool::ytdlp}, std::pair {"ffmpeg", Tool::ffmpeg},
                                     std::pair {"aria2c", Tool::aria2c}}) {
        QTest::addRow("%s present", name) << tool << u"real"_s << State::found;
        QTest::addRow("%s missing", name) << tool << u"missing"_s << State::missing;
        QTest::addRow("%s exits 1", name) << tool << u"fails"_s << State::broken;
        QTest::addRow("%s prints garbage", name) << tool << u"garbage"_s << State::broken;
        QTest::addRow("%s not executable", name) << tool << u"not executable"_s << State::missing;
    }
}

void TestToolHealth::check()
{
    QFETCH(ToolStatus::Tool, tool);
    QFETCH(QString, stand);
    QFETCH(ToolStatus::State, state);

    QTemporaryDir folder;
    const QString name = ToolHealth::executableName(tool);
    QString executable;
    if (stand == u"real"_s) {
        executable = tool == ToolStatus::Tool::ytdlp ? FixtureSite::ytDlpPath()
                   : tool == ToolStatus::Tool::ffmpeg ? FixtureSite::ffmpegPath()
                                                      : QStandardPaths::findExecutable(name);
        if (executable.isEmpty())
            QSKIP("the tool is not installed here");
    } else if (stand == u"missing"_s) {
        // The folder is new and empty, so this path is well formed but leads to no file.
        executable = folder.filePath(name);
    } else if (stand == u"fails"_s) {
        executable = FakeTool(folder.path()).printErr("ERROR: broken installation\n").exitWith(1).write(name);
    } else if (stand == u"garbage"_s) {
        // The control bytes 1 and 2 matter: the last check of this test looks for byte 1 in the
        // reported problem.
        executable = FakeTool(folder.path()).printOut("\x01\x02 not a version\n").write(name);
    } else {
        // The text is a version that the yt-dlp parser accepts, so in the yt-dlp row only the file
        // permission can lead to the missing state.
        executable = FakeTool(folder.path()).printOut("2023.03.04\n").writeNotExecutable(name);
    }
    QVERIFY(!executable.isEmpty());

    // aria2c is found on the search path, as yt-dlp finds it.
    std::optional<QString> path = executable;
    if (tool == ToolStatus::Tool::aria2c) {
        path = std::nullopt;
        // PATH is replaced, not extended. In the missing row it holds just the empty folder, so an
        // aria2c installed elsewhere cannot be found instead.
        qputenv("PATH", QFile::encodeName(QFileInfo(executable).absolutePath()));
    }
    // Must outlive the asynchronous check, which is why it sits on the stack until awaitResult has
    // returned.
    QObject context;
    const ToolStatus status = awaitResult(ToolHealth::check(tool, path, &context));
    QCOMPARE(status.tool, tool);
    QCOMPARE(status.state, state);
    if (state == ToolStatus::State::found) {
        QVERIFY(!status.version.isEmpty());
        // Either side may reach the file through a symbolic link, so both are resolved before they
        // are compared.
        QCOMPARE(QFileInfo(status.path).canonicalFilePath(), QFileInfo(executable).canonicalFilePath());
    } else if (state == ToolStatus::State::broken) {
        QVERIFY(!status.problem.isEmpty());
        QVERIFY(!status.problem.contains(QChar(1))); // shown on one line of the screen as it is
    }
}

void TestToolHealth::parseVersion_data()
{
    QTest::addColumn<ToolStatus::Tool>("tool");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("version"); // empty: not a version

    using Tool = ToolStatus::Tool;
    QTest::newRow("yt-dlp") << Tool::ytdlp << u"2023.03.04"_s << u"2023.03.04"_s;
    // The trailing line feed, as a real run would print it, must not end up in the version.
    QTest::newRow("yt-dlp nightly") << Tool::ytdlp << u"2024.08.06.232702\n"_s << u"2024.08.06.232702"_s;
    QTest::newRow("yt-dlp words") << Tool::ytdlp << u"Traceback (most recent call last)"_s << QString();
    QTest::newRow("ffmpeg") << Tool::ffmpeg << u"ffmpeg version 5.1.4-0+deb12u1 Copyright (c) 2000-2023"_s
                            << u"5.1.4-0+deb12u1"_s;
    // A bare version is valid for yt-dlp but not for ffmpeg, whose output must carry its own name.
    // This catches a different program installed under the ffmpeg name.
    QTest::newRow("ffmpeg impostor") << Tool::ffmpeg << u"2023.03.04"_s << QString();
    QTest::newRow("aria2") << Tool::aria2c << u"aria2 version 1.36.0Copyright (C) 2006"_s << u"1.36.0Copyright"_s;
    QTest::newRow("empty") << Tool::aria2c << QString() << QString();
}

void TestToolHealth::parseVersion()
{
    QFETCH(ToolStatus::Tool, tool);
    QFETCH(QString, output);
    QFETCH(QString, version);
    const std::optional<QString> parsed = ToolHealth::parseVersion(tool, output);
    // No result and an empty string compare equal here, which lets the table use an empty column
    // for rejected output.
    QCOMPARE(parsed.value_or(QString()), version);
}

void TestToolHealth::needsFfmpeg_data()
{
    QTest::addColumn<StartDownloadRequest>("request");
    QTest::addColumn<bool>("needs");
    const StartDownloadRequest plain {.url = u"https://example.com/v"_s, .formatSelector = u"22"_s};
    // Each row gets its own copy of the plain request with one change, so a true result can be
    // traced to that single option.
    auto with = [&](auto change) {
        StartDownloadRequest request = plain;
        change(request);
        return request;
    };
    QTest::newRow("single format") << plain << false;
    QTest::newRow("best") << with([](auto &r) { r.formatSelector = u"best"_s; }) << false;
    // The plus sign asks for two streams to be joined, which takes ffmpeg. Plain "best" names one
    // ready-made file and does not.
    QTest::newRow("merge") << with([](auto &r) { r.formatSelector = u"137+bestaudio"_s; }) << true;
    QTest::newRow("audio only") << with([](auto &r) { r.audioOnly = true; }) << true;
    QTest::newRow("embedding") << with([](auto &r) { r.embedMetadata = true; }) << true;
    QTest::newRow("chapters") << with([](auto &r) { r.splitChapters = true; }) << true;
}

void TestToolHealth::needsFfmpeg()
{
    QFETCH(StartDownloadRequest, request);
    QFETCH(bool, needs);
    QCOMPARE(ToolHealth::needsFfmpeg(request), needs);
}

void TestToolHealth::downloadNeedingMissingFfmpegFailsAtStart()
{
    const QString output = m_dir.filePath(u"out"_s);
    DownloadManagerHarness harness(FixtureSite::ytDlpPath(), 2, m_dir.filePath(u"bin/ffmpeg"_s));
    // The plus in the format makes ffmpeg necessary. The loopback address keeps the request on
    // this machine even if the download were started.
    StartDownloadRequest request {.url = u"http://127.0.0.1:9/reelhold/watch/merge"_s, .title = u"Merged"_s,
                                  .formatSelector = u"bestvideo+bestaudio"_s, .outputDir = output,
                                  .outputFormat = u"mp4"_s};
    const std::optional<MissingToolError> error = awaitError<MissingToolError>(harness.manager().start(request));
    // Guards the dereferences below: on failure QVERIFY leaves the test function.
    QVERIFY(error);
    QCOMPARE(QString::fromUtf8(error->what()), ToolHealth::ffmpegMissingMessage());
    QVERIFY(QString::fromUtf8(error->what()).startsWith(u"ffmpeg is missing"_s));

    // The record says what happened, and nothing was left anywhere.
    const QList<Download> records = harness.repo().list();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, DownloadStatus::error);
    QCOMPARE(records.first().errorMessage, std::optional<QString>(ToolHealth::ffmpegMissingMessage()));
    QVERIFY(!QFileInfo::exists(DownloadInvocation::tempDownloadDir(records.first().id.value_or(-1))));
    // QDir::isEmpty() is also true for a folder that does not exist, so this accepts both no cache
    // folder and an empty one.
    QVERIFY(QDir(m_cache.filePath(u"wex-downloader"_s)).isEmpty());
    QVERIFY(!QFileInfo::exists(output) || QDir(output).isEmpty());
}

void TestToolHealth::downloadNotNeedingFfmpegStillStarts()
{
    const QString ytdlp = FakeTool(m_dir.path()).exitWith(0).write(u"quiet-yt-dlp"_s);
    DownloadManagerHarness harness(ytdlp, 2, m_dir.filePath(u"bin/ffmpeg"_s));
    const StartDownloadRequest request {.url = u"https://example.com/v"_s, .title = u"Single"_s,
                                        .formatSelector = u"best"_s, .outputDir = m_dir.filePath(u"out"_s),
                                        .outputFormat = u"mp4"_s};
    // The ffmpeg path is as absent as in the previous test. Getting an id instead of an error
    // shows that "best" passed the check.
    const qint64 id = awaitResult(harness.manager().start(request));
    QVERIFY(id > 0);
    QTRY_VERIFY(harness.ended(id)); // yt-dlp ran: whatever it reports is its own outcome
}

QTEST_MAIN(TestToolHealth)
#include "tst_tool_health.moc"
