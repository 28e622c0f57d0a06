/*
 * Follows a JavaScript runtime from being found to being used by yt-dlp: its version output is
 * read and judged, the bin folder and the search path are looked through, and the choice becomes
 * arguments for a yt-dlp new enough to know them. Tables cover the rules, with small fake programs
 * in temporary folders standing for the runtimes. The last tests run the real yt-dlp against a
 * local fixture site. PATH and the runtime option are shared by the whole process, so both are put
 * back after each test.
 */
#include "domain/JsRuntime.h"
#include "domain/YtdlpClient.h"

#include "AwaitFuture.h"
#include "FakeTool.h"
#include "FixtureSite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// deno's real build when scripts/fetch-deno.sh could get it, otherwise a stand-in that
// answers --version as deno does (enough for yt-dlp to name it).
QString denoFor(const QString &folder)
{
    // The folder is a string literal that the build has to define; without it this does not
    // compile.
    const QString real = QDir(QStringLiteral(REELHOLD_DENO_DIR)).filePath(u"deno"_s);
    if (QFileInfo(real).isExecutable())
        return real;
    return FakeTool(folder).printOut("deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)\nv8 15.0\n").write(u"deno"_s);
}

// Asks the yt-dlp under test itself, as what the tests may expect depends on its version. One that
// cannot be started gives an empty text.
QString ytdlpVersion()
{
    QProcess ytdlp;
    ytdlp.start(FixtureSite::ytDlpPath(), {u"--version"_s});
    ytdlp.waitForFinished(60000);
    return QString::fromUtf8(ytdlp.readAllStandardOutput()).trimmed();
}

} // namespace

class TestJsRuntime final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the tests, and cleanup() after each test and each table row.
    void initTestCase();
    void cleanup();

    void parseVersion_data();
    void parseVersion();
    void ytdlpTakesRuntimes_data();
    void ytdlpTakesRuntimes();
    void missingRuntimeWarning_data();
    void missingRuntimeWarning();
    void find_data();
    void find();
    void realDenoIsFound();
    void ytdlpUsesTheChosenRuntime();
    void fetchAndListingWorkWithTheOption();

private:
    QByteArray m_path;
    FixtureSite m_site;
};

void TestJsRuntime::initTestCase()
{
    // Kept before any test changes it: find() replaces the whole search path.
    m_path = qgetenv("PATH");
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(m_site.setVideo(u"clip"_s, u"Clip"_s));
    // The channel has the single entry n1, which the listing test expects back.
    QVERIFY(m_site.setChannel(u"news"_s, u"News"_s, {{u"n1"_s, u"One"_s}}));
}

void TestJsRuntime::cleanup()
{
    // Done here and not at the end of find(), because a failed check returns from the test at once
    // and would skip it.
    qputenv("PATH", m_path);
    JsRuntimeOption::set({});
}

// The programs announce themselves differently: deno by name, node with a leading v, bun with the
// bare number. The version must be read even when it is too old, since reading and judging are
// separate steps.
void TestJsRuntime::parseVersion_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("version"); // empty: none
    QTest::addColumn<bool>("supported");

    // Lines arrive joined without separators.
    QTest::newRow("deno 2.9") << u"deno"_s << u"deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)v8 15.0.245.2-rustytypescript 6.0.3"_s
                              << u"2.9.6"_s << true;
    // Together with the next row this brackets deno's lower limit: 2.3.0 is accepted and 2.2.12 is
    // not.
    QTest::newRow("deno 2.3.0") << u"deno"_s << u"deno 2.3.0 (stable)"_s << u"2.3.0"_s << true;
    QTest::newRow("deno too old") << u"deno"_s << u"deno 2.2.12 (stable)"_s << u"2.2.12"_s << false;
    QTest::newRow("debian's node 20") << u"node"_s << u"v20.20.2"_s << u"20.20.2"_s << false;
    QTest::newRow("node 22") << u"node"_s << u"v22.1.0\n"_s << u"22.1.0"_s << true;
    QTest::newRow("bun") << u"bun"_s << u"1.2.11"_s << u"1.2.11"_s << true;
    QTest::newRow("bun too old") << u"bun"_s << u"1.0.31"_s << u"1.0.31"_s << false;
    QTest::newRow("garbage") << u"deno"_s << u"command not found"_s << QString() << false;
    // A program called node that answers as deno does gives no version at all, so a wrongly named
    // file is not taken for a runtime.
    QTest::newRow("another program as node") << u"node"_s << u"deno 2.9.6"_s << QString() << false;
}

void TestJsRuntime::parseVersion()
{
    QFETCH(QString, name);
    QFETCH(QString, output);
    QFETCH(QString, version);
    QFETCH(bool, supported);
    const std::optional<QString> parsed = JsRuntimeFinder::parseVersion(name, output);
    QCOMPARE(parsed.value_or(QString()), version);
    // The left side guards the dereference: an output without a version counts as unsupported.
    QCOMPARE(parsed && JsRuntimeFinder::isSupported(name, *parsed), supported);
}

void TestJsRuntime::ytdlpTakesRuntimes_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("takes");
    QTest::newRow("debian 12") << u"2023.03.04"_s << false;
    // With the next row this fixes the limit to the day: 2025.11.11 gets no option and 2025.11.12
    // does.
    QTest::newRow("the day before") << u"2025.11.11"_s << false;
    QTest::newRow("first") << u"2025.11.12"_s << true;
    QTest::newRow("newest debian") << u"2026.10.26"_s << true;
    // A nightly has a fourth part after the date, which must not make the version unreadable.
    QTest::newRow("nightly") << u"2025.12.01.232911"_s << true;
    // A version that cannot be read is treated as too old: leaving the option out works with any
    // yt-dlp, while an unknown option would stop an old one.
    QTest::newRow("unreadable") << u"?"_s << false;
}

void TestJsRuntime::ytdlpTakesRuntimes()
{
    QFETCH(QString, version);
    QFETCH(bool, takes);
    QCOMPARE(JsRuntimeFinder::ytdlpTakesRuntimes(version), takes);
    const JsRuntime deno{u"deno"_s, u"2.9.6"_s, u"/opt/x/deno"_s};
    // The order matters: the first option clears the runtimes yt-dlp enables by default, then the
    // second adds the chosen one with its path. The other way round, the choice would be cleared
    // too.
    const QStringList expected = takes ? QStringList{u"--no-js-runtimes"_s, u"--js-runtimes"_s, u"deno:/opt/x/deno"_s}
                                       : QStringList();
    QCOMPARE(JsRuntimeOption::argumentsFor(deno, version), expected);
    // With no runtime found there are no arguments, even for a yt-dlp that would take them.
    QCOMPARE(JsRuntimeOption::argumentsFor(std::nullopt, version), QStringList());
}

void TestJsRuntime::missingRuntimeWarning_data()
{
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("missing");
    // As YtdlpClient::parseWarnings hands them on, from yt-dlp 2026.10.26's YouTube extractor.
    QTest::newRow("no runtime") << u"[youtube] abc: No supported JavaScript runtime could be found. Only deno is enabled "
                                   "by default; to use another runtime add  --js-runtimes RUNTIME[:PATH]  to your "
                                   "command/config. YouTube extraction without a JS runtime has been deprecated, and "
                                   "some formats may be missing."_s
                                << true;
    // Also about YouTube formats, but not caused by a missing runtime, so matching on the word
    // "formats" would be too loose.
    QTest::newRow("another warning") << u"[youtube] abc: Some formats are possibly damaged."_s << false;
}

void TestJsRuntime::missingRuntimeWarning()
{
    QFETCH(QString, warning);
    QFETCH(bool, missing);
    QCOMPARE(JsRuntimeFinder::isMissingRuntimeWarning(warning), missing);
}

void TestJsRuntime::find_data()
{
    QTest::addColumn<QByteArray>("binDeno");   // the bin folder's deno prints this; empty: none there
    QTest::addColumn<QByteArray>("pathDeno");  // the same for a deno on the search path
    QTest::addColumn<QByteArray>("pathNode");
    QTest::addColumn<QString>("expected");     // "bin deno", "path deno", "path node" or "none"

    // All three would do, so this row shows the order: the bin folder goes before the search path
    // even though both have a deno.
    QTest::newRow("bin folder first") << QByteArray("deno 2.9.6 (x)\n") << QByteArray("deno 2.8.0 (x)\n")
                                      << QByteArray("v22.3.0\n") << u"bin deno"_s;
    QTest::newRow("search path when bin has none") << QByteArray() << QByteArray("deno 2.8.0 (x)\n")
                                                   << QByteArray("v22.3.0\n") << u"path deno"_s;
    // An unsupported deno in the bin folder does not end the search: it goes on to the node on the
    // search path.
    QTest::newRow("too old deno skipped") << QByteArray("deno 1.46.3 (x)\n") << QByteArray()
                                          << QByteArray("v22.3.0\n") << u"path node"_s;
    QTest::newRow("node 20 does not count") << QByteArray() << QByteArray() << QByteArray("v20.20.2\n")
                                            << u"none"_s;
    QTest::newRow("broken deno skipped") << QByteArray("Segmentation fault\n") << QByteArray()
                                         << QByteArray() << u"none"_s;
}

void TestJsRuntime::find()
{
    QFETCH(QByteArray, binDeno);
    QFETCH(QByteArray, pathDeno);
    QFETCH(QByteArray, pathNode);
    QFETCH(QString, expected);

    QTemporaryDir bin;
    QTemporaryDir searchPath;
    // Maps a row's label to the path of the program made for it. A label without a program counts
    // as "none", so a row must fill the column its expected result names.
    QMap<QString, QString> made;
    if (!binDeno.isEmpty())
        made[u"bin deno"_s] = FakeTool(bin.path()).printOut(binDeno).write(u"deno"_s);
    if (!pathDeno.isEmpty())
        made[u"path deno"_s] = FakeTool(searchPath.path()).printOut(pathDeno).write(u"deno"_s);
    if (!pathNode.isEmpty())
        made[u"path node"_s] = FakeTool(searchPath.path()).printOut(pathNode).write(u"node"_s);
    // The search path becomes the temporary folder alone, so a deno or node installed on the
    // machine cannot change the result.
    qputenv("PATH", QFile::encodeName(searchPath.path()));

    const std::optional<JsRuntime> found = awaitResult(JsRuntimeFinder::find(bin.path()));
    // Paths are compared, not names: two denos differ only in where they lie.
    QCOMPARE(found ? found->path : u"none"_s, made.value(expected, u"none"_s));
}

void TestJsRuntime::realDenoIsFound()
{
    QTemporaryDir bin;
    const QString deno = denoFor(bin.path());
    if (QFileInfo(deno).path() != bin.path())
        QVERIFY(QFile::link(deno, bin.filePath(u"deno"_s)));
    const std::optional<JsRuntime> found = awaitResult(JsRuntimeFinder::find(bin.path()));
    QVERIFY(found);
    QCOMPARE(found->name, u"deno"_s);
    // The link's own path is expected, not that of the file it points to.
    QCOMPARE(found->path, bin.filePath(u"deno"_s));
    QVERIFY2(JsRuntimeFinder::isSupported(u"deno"_s, found->version), qPrintable(found->version));
}

// yt-dlp -v names the runtime it will use; it must be the one chosen here, also with a
// node 20 on the search path that yt-dlp would call unsupported.
void TestJsRuntime::ytdlpUsesTheChosenRuntime()
{
    const QString version = ytdlpVersion();
    if (!JsRuntimeFinder::ytdlpTakesRuntimes(version))
        QSKIP(qPrintable(u"yt-dlp %1 knows no JavaScript runtimes; the option is never passed to it"_s.arg(version)));
    QTemporaryDir bin;
    const QString deno = denoFor(bin.path());
    // Searches the folder deno really lies in, whether that is the real build's or the temporary
    // one.
    const std::optional<JsRuntime> found = awaitResult(JsRuntimeFinder::find(QFileInfo(deno).path()));
    QVERIFY(found);

    // The option goes in front of the client's usual fetch arguments, and -v makes yt-dlp print
    // its debug lines.
    const QStringList arguments = JsRuntimeOption::argumentsFor(found, version) + QStringList{u"-v"_s}
        + YtdlpClient::fetchArguments(m_site.videoUrl(u"clip"_s), std::nullopt, std::nullopt);
    QProcess ytdlp;
    ytdlp.start(FixtureSite::ytDlpPath(), arguments);
    QVERIFY(ytdlp.waitForFinished(90000));
    const QString errors = QString::fromUtf8(ytdlp.readAllStandardError());
    QCOMPARE(ytdlp.exitCode(), 0);
    const QString expected = u"[debug] JS runtimes: deno-%1"_s.arg(found->version);
    // The whole line has to match, so a second runtime listed after deno would fail the test too.
    QVERIFY2(errors.split(u'\n').contains(expected), qPrintable(expected + u" not in:\n"_s + errors));
    qInfo("yt-dlp %s -v: %s", qPrintable(version), qPrintable(expected));
}

// Every command the client runs carries the option for the yt-dlp in use, and works with it:
// the older yt-dlp gets nothing it does not know.
void TestJsRuntime::fetchAndListingWorkWithTheOption()
{
    QTemporaryDir bin;
    const QString deno = denoFor(bin.path());
    // The version is fixed and may differ from a real deno's; the arguments carry just the name
    // and path.
    const JsRuntime runtime{u"deno"_s, u"2.9.6"_s, deno};
    // Set for the whole process: the client below is not handed the option itself. For an older
    // yt-dlp the list is empty, and the same commands must then work without it.
    JsRuntimeOption::set(JsRuntimeOption::argumentsFor(runtime, ytdlpVersion()));

    const YtdlpClient client(FixtureSite::ytDlpPath());
    const VideoInfoFetch fetched =
        awaitResult(client.fetchVideoInfo(m_site.videoUrl(u"clip"_s), std::nullopt, std::nullopt), 90000);
    QCOMPARE(fetched.info.title, u"Clip"_s);
    // Listing is a different command from fetching, so it is tried separately with the same
    // option.
    const YtDlpPlaylistDump dump = awaitResult(client.dumpPlaylist(m_site.channelUrl(u"news"_s), 5), 90000);
    QCOMPARE(dump.entryIds(), QStringList{u"n1"_s});
}

// No window is opened, so a core application is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestJsRuntime)
#include "tst_js_runtime.moc"
