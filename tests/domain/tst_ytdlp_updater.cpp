/*
 * Runs YtdlpUpdater and DenoInstaller against a small release server on the loopback address, with
 * a fake yt-dlp that reports a chosen version. A typical test writes the files to serve with
 * release(), starts the server, lets update() run the future to its end, and then judges three
 * things: the result or error type, the requests the server logged in order, and what lies in the
 * bin folder. Every row gets its own temporary folder, server and network manager. The server has
 * to be started before an updater is made, because its address, with the port, is read at that
 * moment.
 */
#include "FakeTool.h"
#include "domain/DenoInstaller.h"
#include "domain/ZipEntryReader.h"
#include "domain/FileSystemError.h"
#include "domain/JsonDecodingError.h"
#include "domain/NetworkError.h"
#include "domain/YtdlpError.h"
#include "domain/YtdlpUpdater.h"
#include "domain/YtdlpUpdaterError.h"
#include "process/ProcessRunner.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <typeinfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// An upper limit for a hanging update, not a pause: the waits end as soon as the future has
// finished.
constexpr int updateTimeoutMs = 30000;
const QString releasePath = u"/repos/yt-dlp/yt-dlp/releases/latest"_s;

// With the tag "2025.02.01" and the file "SHA2-256SUMS" this gives
// "/yt-dlp/yt-dlp/releases/download/2025.02.01/SHA2-256SUMS", in the form in which the server's
// log lists a request.
QString downloadPath(const QString &tag, const QString &file)
{
    return u"/yt-dlp/yt-dlp/releases/download/%1/%2"_s.arg(tag, file);
}

QByteArray sha256(const QByteArray &bytes)
{
    // Gives 64 lower-case hex digits. The case matters, since the updater is expected to refuse a
    // yt-dlp digest listed in upper case.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Big enough to be more than one read of the reply, every byte value present.
QByteArray newBuild()
{
    // Made once and then shared, so the served file, its digest in the checksum list and the
    // comparison after installing all rest on the same bytes.
    static const QByteArray build = [] {
        QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // The fixed seed gives the same 3145745 bytes in every run, so a failure can be repeated.
        QRandomGenerator generator(20250201);
        for (char &byte : bytes)
            byte = char(generator.bounded(256));
        return bytes;
    }();
    return build;
}

// Initialised before main runs, so platformAssetName() is called here while no application object
// exists yet.
const QString asset = YtdlpUpdater::platformAssetName();

// The published list's shape: the archive of the same build comes first.
QByteArray checksumsFor(const QByteArray &digest)
{
    // The ".zip" and "_aarch64" lines both begin with the asset's name and carry other digests. A
    // reader that matched on the beginning of the name would take the archive's digest from the
    // first line.
    const QByteArray name = asset.toUtf8();
    return sha256("archive") + "  " + name + ".zip\n" + sha256("other") + "  yt-dlp\n" + digest
        + "  " + name + "\n" + sha256("aarch64") + "  " + name + "_aarch64\n";
}

// How one update call ended.
struct Outcome
{
    // Two levels: the outer optional is empty when the call gave no result, the inner one when it
    // ended well but installed nothing. A tag inside means that this release was installed. If
    // neither this nor error is set, the future was cancelled.
    std::optional<std::optional<QString>> value;
    std::exception_ptr error;

    // Looks at the stored exception by throwing it again and catching it as Error, so a class
    // derived from Error matches too. It gives nothing both when there was no failure and when the
    // failure had another type; describe() then tells which.
    template<class Error>
    std::optional<Error> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const Error &caught) {
            return caught;
        } catch (...) {
        }
        return std::nullopt;
    }

    // Text for a failed check, so that the log shows how the update really ended instead of just
    // that a condition was false.
    QByteArray describe() const
    {
        if (value)
            return *value ? "installed " + value->value().toUtf8() : QByteArray("nothing installed");
        if (!error)
            return "cancelled";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &caught) {
            // Because the caught reference is to a polymorphic type, typeid names the actual class
            // thrown and not std::exception.
            return QByteArray(typeid(caught).name()) + ": " + caught.what();
        } catch (...) {
        }
        return "an exception that is no std::exception";
    }
};

// File names and contents of a folder, or one "<absent>" entry.
QMap<QString, QByteArray> snapshot(const QString &path)
{
    const QDir folder(path);
    // A plain file at this path counts as absent too, since QDir::exists() is true for folders
    // only. A test that puts a file there has to look at the parent folder to see the file's
    // content.
    if (!folder.exists())
        return {{u"<absent>"_s, {}}};
    QMap<QString, QByteArray> entries;
    // Hidden entries are included so that a leftover temporary file with a leading dot would show
    // up. The listing is one level deep; a subfolder is noted by name without its contents.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFile file(entry.filePath());
        entries.insert(entry.fileName(),
                       entry.isDir() ? QByteArray("<folder>") : (file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>"));
    }
    return entries;
}

int modeOf(const QString &path)
{
    struct stat status {};
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type,
    // so the result can be compared with 0755. A failed stat gives -1, which equals no real mode.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The listener is closed when the function returns,
    // so a later connection to that number is refused as long as nobody else has taken it. The
    // result is 0 if listening failed.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// The loopback release service of tests/fixtures/release_server.py.
class ReleaseServer final
{
public:
    ~ReleaseServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closes the child's standard input and leaves it five seconds to end by itself before it
        // is killed. The wait after that collects the process, so none outlives the row and none
        // still writes to the folder that is removed next.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Empty on success, otherwise why the server did not start.
    QString start(const QString &folder, const QJsonObject &config)
    {
        const QString configPath = QDir(folder).filePath(u"release.json"_s);
        m_logPath = QDir(folder).filePath(u"requests.log"_s);
        QFile configFile(configPath);
        if (!configFile.open(QIODevice::WriteOnly)
            || configFile.write(QJsonDocument(config).toJson()) < 0)
            return configFile.errorString();
        // Closing writes the buffered text out; the child opens this file as soon as it runs.
        configFile.close();
        // Creates an empty log up front. Without it, a test in which no request arrives would read
        // "<no log>" instead of the empty list it expects.
        QFile(m_logPath).open(QIODevice::WriteOnly);

        // The environment variable takes precedence over the folder compiled in, so the built test
        // can also run where the source tree lies elsewhere.
        const QString script = QDir(qEnvironmentVariable(
                                        "REELHOLD_FIXTURES_DIR", QStringLiteral(REELHOLD_FIXTURES_SOURCE_DIR)))
                                   .filePath(u"release_server.py"_s);
        // Standard output stays readable here for the port line, while the script's error messages
        // go straight to the test's own output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(u"python3"_s, {script, configPath, m_logPath});
        if (!m_process.waitForStarted())
            return m_process.errorString();
        // One read may deliver only part of a line, so the loop goes on until a whole line is
        // there or the process has ended. In the second case readLine() can come back empty, the
        // conversion fails and the start is reported as failed.
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(10000);
        bool ok = false;
        const uint port = m_process.readLine().trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return u"the release server reported no port"_s;
        m_url = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
        return {};
    }

    // Empty until start() has succeeded.
    QUrl url() const { return m_url; }

    QStringList requests() const
    {
        // Read anew on each call, so it reflects the requests logged so far. The order of the
        // lines is part of what the tests compare.
        QFile log(m_logPath);
        if (!log.open(QIODevice::ReadOnly))
            return {u"<no log>"_s};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QProcess m_process;
    QString m_logPath;
    QUrl m_url;
};

} // namespace

class TestYtdlpUpdater final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before all tests, and init() and cleanup() around every single data
    // row.
    void initTestCase();
    void init();
    void cleanup();

    void keepsCurrentVersion_data();
    void keepsCurrentVersion();
    void installsDifferentRelease_data();
    void installsDifferentRelease();
    void readsChecksumList_data();
    void readsChecksumList();
    void refusesUnverifiedBuild_data();
    void refusesUnverifiedBuild();
    void refusesReleaseDocument_data();
    void refusesReleaseDocument();
    void reportsTransportFailures_data();
    void reportsTransportFailures();
    void reportsBrokenCurrentYtdlp_data();
    void reportsBrokenCurrentYtdlp();
    void reportsInstallFailures_data();
    void reportsInstallFailures();
    void installsDeno_data();
    void installsDeno();

private:
    // Names inside the current row's folder; usable only between init() and cleanup(), while m_dir
    // is set.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // None of these nested folders exists at the start of a row, so a first installation has to
    // create the whole path, and a refused one can be recognised by the path still being absent.
    QString binDirectory() const { return path(u"data/org.reelhold.Reelhold/bin"_s); }
    QString installed() const { return QDir(binDirectory()).filePath(u"yt-dlp"_s); }

    QString fakeYtdlp(const QByteArray &versionOutput, const QString &folder = {});
    // Writes the served files and returns the server's configuration for them; a null
    // checksum list is not served at all (the host answers 404).
    QJsonObject release(const QString &tag, const QByteArray &checksumList);
    bool startServer(const QJsonObject &config);
    void placeOldCopy();
    Outcome update(const YtdlpUpdater &updater);
    // A zip archive as deno's releases publish it, holding `members` (name, file path).
    QByteArray zipOf(const QList<std::pair<QString, QString>> &members);
    // One server plays both hosts: the third argument is where the release is looked up, the
    // fourth where files are downloaded from.
    YtdlpUpdater updater(const QString &ytdlp) const
    {
        return YtdlpUpdater(ytdlp, binDirectory(), m_server->url(), m_server->url());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ReleaseServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

void TestYtdlpUpdater::initTestCase()
{
    // A proxy from the environment must not see loopback requests.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestYtdlpUpdater::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed check in init() keeps the row's test function from running without a folder.
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<ReleaseServer>();
    m_network = std::make_unique<QNetworkAccessManager>();
}

void TestYtdlpUpdater::cleanup()
{
    // Taken down in order of dependence: first the connections, then the server that reads and
    // logs in the folder, and the folder last.
    m_network.reset();
    m_server.reset();
    m_dir.reset();
}

QString TestYtdlpUpdater::fakeYtdlp(const QByteArray &versionOutput, const QString &folder)
{
    // Without a folder the tool goes to "current", away from the bin folder. When binDirectory()
    // is passed, the script becomes the installed copy itself.
    const QString target = folder.isEmpty() ? path(u"current"_s) : folder;
    QDir().mkpath(target);
    FakeTool tool(target);
    const QString ytdlp = tool.recordArguments(path(u"arguments"_s)).printOut(versionOutput).write(u"yt-dlp"_s);
    // A failed write is only warned about here. The empty path goes back to the caller, and the
    // warning explains the failure that follows.
    if (ytdlp.isEmpty())
        qWarning("%s", qPrintable(tool.errorString()));
    return ytdlp;
}

QJsonObject TestYtdlpUpdater::release(const QString &tag, const QByteArray &checksumList)
{
    QJsonObject files;
    // A file is announced to the server only once all its bytes are written, so a failed write
    // cannot be served as a short build.
    const auto serve = [&](const QString &name, const QByteArray &bytes) {
        QFile file(path(u"served-"_s + name));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            files.insert(name, file.fileName());
    };
    serve(asset, newBuild());
    // Tests for null, not for empty: QByteArray("") would still be served as an empty list, while
    // QByteArray() leaves the name out.
    if (!checksumList.isNull())
        serve(u"SHA2-256SUMS"_s, checksumList);
    return QJsonObject{{u"tag"_s, tag}, {u"files"_s, files}};
}

bool TestYtdlpUpdater::startServer(const QJsonObject &config)
{
    const QString problem = m_server->start(m_dir->path(), config);
    if (!problem.isEmpty())
        qWarning("%s", qPrintable(problem));
    return problem.isEmpty();
}

void TestYtdlpUpdater::placeOldCopy()
{
    QDir().mkpath(binDirectory());
    QFile old(installed());
    // A failing check leaves only this helper and the calling test carries on; Qt Test still
    // records the failure.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old build");
    old.close();
    // Gives mode 0700, unlike the 0755 expected after an update, so a copy that merely kept the
    // old permissions would be noticed.
    QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

Outcome TestYtdlpUpdater::update(const YtdlpUpdater &updater)
{
    QFuture<std::optional<QString>> future = updater.updateIfNeeded(m_network.get());
    Outcome outcome;
    // qWaitFor keeps the event loop turning, which the network replies need. Blocking on the
    // future in this thread would stop the work it waits for.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, updateTimeoutMs)) {
        // A timeout is reported as an ordinary error of a type that no test looks for, so the test
        // fails with this text from describe().
        outcome.error = std::make_exception_ptr(std::runtime_error("the update did not finish"));
        return outcome;
    }
    try {
        // result() may only be called if there is one. A future that failed or was cancelled has
        // none, and waiting on it throws the stored exception, if any, into the handler below.
        if (future.resultCount() > 0)
            outcome.value = future.result();
        else
            future.waitForFinished(); // already finished: only rethrows the failure
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

void TestYtdlpUpdater::keepsCurrentVersion_data()
{
    QTest::addColumn<QByteArray>("versionOutput");

    // Every output here must count as version 2025.01.15, the same as the served tag, so white
    // space and blank lines around it may not trigger an update.
    QTest::newRow("same text") << QByteArray("2025.01.15");
    QTest::newRow("trailing line feed") << QByteArray("2025.01.15\n");
    QTest::newRow("spaces and CRLF") << QByteArray(" \t2025.01.15 \r\n");
    QTest::newRow("blank lines around") << QByteArray("\n\n2025.01.15\n\n");
}

void TestYtdlpUpdater::keepsCurrentVersion()
{
    QFETCH(QByteArray, versionOutput);
    QVERIFY(startServer(release(u"2025.01.15"_s, checksumsFor(sha256(newBuild())))));
    const QString ytdlp = fakeYtdlp(versionOutput);

    const Outcome outcome = update(updater(ytdlp));

    QVERIFY2(outcome.value, outcome.describe());
    // First the outer optional was checked, meaning the call succeeded; now the inner one must be
    // empty, meaning nothing was installed.
    QCOMPARE(*outcome.value, std::nullopt);
    QCOMPARE(FakeTool::recordedArguments(path(u"arguments"_s)), QStringList{u"--version"_s});
    // Looking up the release is the only request. Neither the build nor the checksum list may be
    // fetched when the versions agree.
    QCOMPARE(m_server->requests(), QStringList{releasePath});
    QVERIFY(!QFile::exists(binDirectory()));
}

void TestYtdlpUpdater::installsDifferentRelease_data()
{
    QTest::addColumn<QByteArray>("versionOutput");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("oldCopy");
    QTest::addColumn<bool>("runningFromBin");
    QTest::addColumn<bool>("redirected");

    QTest::newRow("newer tag, first installation")
        << QByteArray("2025.01.15\n") << u"2025.02.01"_s << false << false << false;
    QTest::newRow("newer tag replaces the old copy")
        << QByteArray("2025.01.15\n") << u"2025.02.01"_s << true << false << false;
    // Puts the fake tool into the bin folder, so the update replaces the very script that it has
    // just run to learn the version.
    QTest::newRow("the copy being asked is the one replaced")
        << QByteArray("2025.01.15\n") << u"2025.02.01"_s << false << true << false;
    // Versions are compared for being different, not for being newer: 2025.02.01 is replaced by
    // 2025.01.15 when that is the latest release.
    QTest::newRow("older tag is installed too")
        << QByteArray("2025.02.01\n") << u"2025.01.15"_s << true << false << false;
    // The comparison minds letter case, so "Nightly-" against "nightly-" counts as a different
    // release.
    QTest::newRow("tag differs only in letter case")
        << QByteArray("Nightly-2025.02.01\n") << u"nightly-2025.02.01"_s << true << false << false;
    QTest::newRow("build redirected to a storage host")
        << QByteArray("2025.01.15\n") << u"2025.02.01"_s << true << false << true;
}

void TestYtdlpUpdater::installsDifferentRelease()
{
    QFETCH(QByteArray, versionOutput);
    QFETCH(QString, tag);
    QFETCH(bool, oldCopy);
    QFETCH(bool, runningFromBin);
    QFETCH(bool, redirected);

    QJsonObject config = release(tag, checksumsFor(sha256(newBuild())));
    if (redirected)
        config.insert(u"redirect"_s, QJsonArray{asset});
    QVERIFY(startServer(config));
    if (oldCopy)
        placeOldCopy();
    // Comes after placeOldCopy(), which writes to the same path when the tool runs from the bin
    // folder. No row asks for both, so neither overwrites the other.
    const QString ytdlp = fakeYtdlp(versionOutput, runningFromBin ? binDirectory() : QString());

    const Outcome outcome = update(updater(ytdlp));

    QVERIFY2(outcome.value, outcome.describe());
    QCOMPARE(*outcome.value, std::optional<QString>(tag));
    QFile build(installed());
    QVERIFY(build.open(QIODevice::ReadOnly));
    QVERIFY(build.readAll() == newBuild());
    // The downloaded bytes bring no permissions along; the updater has to set them, for other
    // users as well as the owner.
    QCOMPARE(modeOf(installed()), 0755);
    // Nothing else is left behind, in particular no "yt-dlp.tmp-..." file.
    QCOMPARE(QDir(binDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"yt-dlp"_s});

    // The order is fixed: release lookup, then the build, with the storage address right after it
    // if redirected, and the checksum list last.
    QStringList expected{releasePath, downloadPath(tag, asset)};
    if (redirected)
        expected << u"/storage/%1/%2"_s.arg(tag, asset);
    expected << downloadPath(tag, u"SHA2-256SUMS"_s);
    QCOMPARE(m_server->requests(), expected);
}

void TestYtdlpUpdater::readsChecksumList_data()
{
    QTest::addColumn<QByteArray>("checksumList");
    QTest::addColumn<QString>("assetName");
    QTest::addColumn<QString>("digest"); // empty: checksumMissing

    // These rows call the parser alone, without a server. Digests such as "bbbb" show that it
    // returns the first field as it stands and does not check its length.
    const QByteArray zipThenBare = "aaaa  yt-dlp_macos.zip\nbbbb  yt-dlp_macos\n";
    QTest::newRow("bare line after the archive line") << zipThenBare << u"yt-dlp_macos"_s << u"bbbb"_s;
    // If a name is listed twice, the first line counts and the second is ignored.
    QTest::newRow("first of two lines") << QByteArray("cccc  yt-dlp_linux\ndddd  yt-dlp_linux\n")
                                        << u"yt-dlp_linux"_s << u"cccc"_s;
    // The name has to match in full: "yt-dlp_linux" is only the beginning of the first line's
    // name, so the answer is "ffff" and not "eeee".
    QTest::newRow("longer name of another build is skipped")
        << QByteArray("eeee  yt-dlp_linux_aarch64\nffff  yt-dlp_linux\n") << u"yt-dlp_linux"_s << u"ffff"_s;
    QTest::newRow("other build asked for") << QByteArray("eeee  yt-dlp_linux_aarch64\nffff  yt-dlp_linux\n")
                                           << u"yt-dlp_linux_aarch64"_s << u"eeee"_s;
    QTest::newRow("blank lines, many spaces, no final line feed")
        << QByteArray("\n\n   gggg     yt-dlp_macos") << u"yt-dlp_macos"_s << u"gggg"_s;
    // The parser leaves the case alone. The refusal of an upper-case digest comes later, when
    // update() compares it with the computed one.
    QTest::newRow("upper-case digest is taken as it is")
        << QByteArray("ABCD  yt-dlp_macos\n") << u"yt-dlp_macos"_s << u"ABCD"_s;
    // The letter c is written as \x63 because a hex escape takes in all hex digits that follow; a
    // plain "c" would become part of the escape before it.
    QTest::newRow("valid non-ASCII text elsewhere")
        << QByteArray("# t\xc3\xa9l\xc3\xa9\x63harg\xc3\xa9\nhhhh  yt-dlp_macos\n") << u"yt-dlp_macos"_s
        << u"hhhh"_s;

    QTest::newRow("only the archive line") << QByteArray("aaaa  yt-dlp_macos.zip\n") << u"yt-dlp_macos"_s
                                           << QString();
    QTest::newRow("only a longer name") << QByteArray("eeee  yt-dlp_linux_aarch64\n") << u"yt-dlp_linux"_s
                                        << QString();
    QTest::newRow("empty list") << QByteArray("") << u"yt-dlp_macos"_s << QString();
    // Each of these has a good line for the build: the whole list must be text.
    QTest::newRow("stray continuation byte")
        << QByteArray("bbbb  yt-dlp_macos\n\x80\n") << u"yt-dlp_macos"_s << QString();
    // The two bytes open a three-byte UTF-8 sequence that never completes, so the list is refused
    // although the good line comes before them.
    QTest::newRow("sequence cut at the end")
        << QByteArray("bbbb  yt-dlp_macos\n\xe2\x82") << u"yt-dlp_macos"_s << QString();
    // 0xC0 0xAF would spell "/" in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong encoding")
        << QByteArray("\xc0\xaf\nbbbb  yt-dlp_macos\n") << u"yt-dlp_macos"_s << QString();
    // The three bytes would encode U+D800, half of a surrogate pair, which is no character of its
    // own and is not allowed in UTF-8.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80\nbbbb  yt-dlp_macos\n") << u"yt-dlp_macos"_s << QString();
    QTest::newRow("Latin-1 text") << QByteArray("# caf\xe9\nbbbb  yt-dlp_macos\n") << u"yt-dlp_macos"_s
                                  << QString();
}

void TestYtdlpUpdater::readsChecksumList()
{
    QFETCH(QByteArray, checksumList);
    QFETCH(QString, assetName);
    QFETCH(QString, digest);

    if (!digest.isEmpty()) {
        QCOMPARE(YtdlpUpdater::expectedDigest(checksumList, assetName), digest);
        return;
    }
    try {
        // Reaching the line below means that no exception came, so the row fails and shows the
        // digest that was wrongly found.
        const QString found = YtdlpUpdater::expectedDigest(checksumList, assetName);
        QFAIL(qPrintable(u"found a digest: "_s + found));
    } catch (const YtdlpUpdaterError &error) {
        QCOMPARE(error, YtdlpUpdaterError::checksumMissing());
    }
}

void TestYtdlpUpdater::refusesUnverifiedBuild_data()
{
    QTest::addColumn<QByteArray>("checksumList"); // null: not published (404)
    QTest::addColumn<YtdlpUpdaterError::Kind>("kind");

    const QByteArray digest = sha256(newBuild());
    QTest::newRow("digest of other bytes")
        << checksumsFor(sha256("tampered")) << YtdlpUpdaterError::Kind::checksumMismatch;
    // The yt-dlp digest is compared letter by letter, so even the right value is refused when it
    // is listed in upper case. For deno, further down, upper case is accepted.
    QTest::newRow("right digest in upper case")
        << checksumsFor(digest.toUpper()) << YtdlpUpdaterError::Kind::checksumMismatch;
    QTest::newRow("only the archive has a line")
        << QByteArray(digest + "  " + asset.toUtf8() + ".zip\n") << YtdlpUpdaterError::Kind::checksumMissing;
    // The matching line is present and correct; two bytes at the end that cannot occur in UTF-8
    // spoil the whole list.
    QTest::newRow("list is not UTF-8")
        << QByteArray(checksumsFor(digest) + "\xff\xfe\n") << YtdlpUpdaterError::Kind::checksumMissing;
    QTest::newRow("list not published: the 404 page is read")
        << QByteArray() << YtdlpUpdaterError::Kind::checksumMissing;
}

void TestYtdlpUpdater::refusesUnverifiedBuild()
{
    QFETCH(QByteArray, checksumList);
    QFETCH(YtdlpUpdaterError::Kind, kind);

    QVERIFY(startServer(release(u"2025.02.01"_s, checksumList)));
    placeOldCopy();
    // Taken after the old copy is in place and before the update, so the comparison at the end
    // shows both that the old build survived and that no temporary file was added.
    const auto before = snapshot(binDirectory());

    const Outcome outcome = update(updater(fakeYtdlp("2025.01.15\n")));

    const std::optional<YtdlpUpdaterError> error = outcome.errorAs<YtdlpUpdaterError>();
    QVERIFY2(error, outcome.describe());
    QCOMPARE(error->kind(), kind);
    QCOMPARE(snapshot(binDirectory()), before);
    // The build has been downloaded in full before the list is asked for; the refusal means that
    // it is not installed, not that it is not fetched. The extra parentheses keep the commas from
    // being read as macro arguments.
    QCOMPARE(m_server->requests(),
             (QStringList{releasePath, downloadPath(u"2025.02.01"_s, asset),
                          downloadPath(u"2025.02.01"_s, u"SHA2-256SUMS"_s)}));
}

void TestYtdlpUpdater::refusesReleaseDocument_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("reason"); // part of the decoder's message

    // The HTTP status is not looked at: the bodies of error answers are decoded too.
    QTest::newRow("404 error document")
        << 404 << uR"({"message": "Not Found", "documentation_url": "https://docs.github.com"})"_s
        << u"“tag_name” of the release is missing"_s;
    QTest::newRow("403 rate limit document")
        << 403 << uR"({"message": "API rate limit exceeded for 127.0.0.1."})"_s
        << u"“tag_name” of the release is missing"_s;
    QTest::newRow("HTML error page") << 502 << u"<html><body>Bad gateway</body></html>"_s
                                     << u"not valid JSON"_s;
    QTest::newRow("tag_name is a number") << 200 << uR"({"tag_name": 2025.0201})"_s
                                          << u"is not a text"_s;
    // An explicit null is reported just like an absent tag_name, while the number above gets a
    // message of its own.
    QTest::newRow("tag_name is null") << 200 << uR"({"tag_name": null})"_s << u"is missing"_s;
    QTest::newRow("document is a list") << 200 << uR"([{"tag_name": "2025.02.01"}])"_s
                                        << u"not a JSON object"_s;
}

void TestYtdlpUpdater::refusesReleaseDocument()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, reason);

    QJsonObject config = release(u"2025.02.01"_s, checksumsFor(sha256(newBuild())));
    // Replaces the server's usual answer to the release lookup with the row's status and body. The
    // files are still served, so a wrongly accepted document could go on to download them.
    config.insert(u"release"_s, QJsonObject{{u"status"_s, status}, {u"body"_s, body}});
    QVERIFY(startServer(config));

    const Outcome outcome = update(updater(fakeYtdlp("2025.01.15\n")));

    const std::optional<JsonDecodingError> error = outcome.errorAs<JsonDecodingError>();
    QVERIFY2(error, outcome.describe());
    // Only part of the message is compared, so its remaining wording may change without breaking
    // the rows.
    QVERIFY2(QString::fromUtf8(error->what()).contains(reason), error->what());
    QCOMPARE(m_server->requests(), QStringList{releasePath});
    QVERIFY(!QFile::exists(binDirectory()));
}

void TestYtdlpUpdater::reportsTransportFailures_data()
{
    QTest::addColumn<QString>("failing"); // "api host", "web host" or a served file's name
    QTest::addColumn<QString>("fault");   // for a served file: "close" or "truncate"

    QTest::newRow("release host refuses connections") << u"api host"_s << QString();
    QTest::newRow("download host refuses connections") << u"web host"_s << QString();
    QTest::newRow("build: connection closed") << asset << u"close"_s;
    QTest::newRow("build: cut short") << asset << u"truncate"_s;
    QTest::newRow("checksum list: connection closed") << u"SHA2-256SUMS"_s << u"close"_s;
    QTest::newRow("checksum list: cut short") << u"SHA2-256SUMS"_s << u"truncate"_s;
}

void TestYtdlpUpdater::reportsTransportFailures()
{
    QFETCH(QString, failing);
    QFETCH(QString, fault);

    QJsonObject config = release(u"2025.02.01"_s, checksumsFor(sha256(newBuild())));
    // The two "host" rows have no fault to set up; they fail because of the address passed to the
    // updater below.
    if (!fault.isEmpty())
        config.insert(u"faults"_s, QJsonObject{{failing, fault}});
    QVERIFY(startServer(config));
    // Nothing listens here, so a connection is refused at once and the row need not wait for a
    // timeout.
    QUrl deadHost(u"http://127.0.0.1:%1"_s.arg(closedPort()));
    const YtdlpUpdater updater(fakeYtdlp("2025.01.15\n"), binDirectory(),
                               failing == u"api host"_s ? deadHost : m_server->url(),
                               failing == u"web host"_s ? deadHost : m_server->url());

    const Outcome outcome = update(updater);

    const std::optional<NetworkError> error = outcome.errorAs<NetworkError>();
    QVERIFY2(error, outcome.describe());
    QVERIFY(error->code() != QNetworkReply::NoError);
    QVERIFY(!QByteArray(error->what()).isEmpty());
    // Holds even when the build arrived whole and only the checksum list failed: the bin folder is
    // not created before everything has been checked.
    QVERIFY(!QFile::exists(binDirectory()));
    // If the lookup cannot reach its host, the updater must not go on to the download host, which
    // is up in this row.
    if (failing == u"api host"_s)
        QCOMPARE(m_server->requests(), QStringList());
}

void TestYtdlpUpdater::reportsBrokenCurrentYtdlp_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("exits non-zero") << u"fails"_s;
    QTest::newRow("not executable") << u"not executable"_s;
    QTest::newRow("missing") << u"missing"_s;
}

void TestYtdlpUpdater::reportsBrokenCurrentYtdlp()
{
    QFETCH(QString, kind);

    QVERIFY(startServer(release(u"2025.02.01"_s, checksumsFor(sha256(newBuild())))));
    placeOldCopy();
    const auto before = snapshot(binDirectory());
    FakeTool tool(m_dir->path());
    // The version is printed correctly and yet the exit code is 2. A caller that looked at the
    // output alone would take this for a working copy.
    tool.printOut("2025.01.15\n").printErr("ERROR: the installed copy is broken\n").exitWith(2);
    QString ytdlp = path(u"missing-yt-dlp"_s);
    if (kind == u"fails"_s)
        ytdlp = tool.write(u"yt-dlp"_s);
    else if (kind == u"not executable"_s)
        ytdlp = tool.writeNotExecutable(u"yt-dlp"_s);
    // In the "missing" row the path is set although no such file exists, so this check only
    // catches a script that could not be written.
    QVERIFY2(!ytdlp.isEmpty(), qPrintable(tool.errorString()));

    const Outcome outcome = update(updater(ytdlp));

    if (kind == u"fails"_s) {
        const std::optional<YtdlpError> error = outcome.errorAs<YtdlpError>();
        QVERIFY2(error, outcome.describe());
        // The error carries the tool's standard error text without the final line feed, not the
        // version from standard output.
        QCOMPARE(*error, YtdlpError::processFailed(u"ERROR: the installed copy is broken"_s));
    } else {
        QVERIFY2(outcome.errorAs<ProcessLaunchError>(), outcome.describe());
    }
    // The installed version is asked for first; when that fails, the network is not touched at
    // all.
    QCOMPARE(m_server->requests(), QStringList());
    QCOMPARE(snapshot(binDirectory()), before);
}

void TestYtdlpUpdater::reportsInstallFailures_data()
{
    QTest::addColumn<QString>("obstacle");

    QTest::newRow("bin folder is a file") << u"file"_s;
    QTest::newRow("yt-dlp is a folder") << u"folder"_s;
}

void TestYtdlpUpdater::reportsInstallFailures()
{
    QFETCH(QString, obstacle);

    QVERIFY(startServer(release(u"2025.02.01"_s, checksumsFor(sha256(newBuild())))));
    QDir().mkpath(QFileInfo(binDirectory()).path());
    if (obstacle == u"file"_s) {
        // A file now occupies the folder's name, so the folder cannot be created.
        QFile file(binDirectory());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    } else {
        // A folder with something in it stands where the build must go, so a file cannot be moved
        // into its place.
        QVERIFY(QDir().mkpath(QDir(installed()).filePath(u"inside"_s)));
    }
    const QString parent = QFileInfo(binDirectory()).path();
    // Taken before fakeYtdlp() runs, which does no harm since the tool goes to "current", outside
    // this parent. For the "file" row this snapshot is the one that holds the obstacle's content.
    const auto before = snapshot(parent);
    const auto binBefore = snapshot(binDirectory());

    const Outcome outcome = update(updater(fakeYtdlp("2025.01.15\n")));

    QVERIFY2(outcome.errorAs<FileSystemError>(), outcome.describe());
    // No temporary copy is left behind to pile up on every later attempt.
    QCOMPARE(snapshot(parent), before);
    QCOMPARE(snapshot(binDirectory()), binBefore);
}

QByteArray TestYtdlpUpdater::zipOf(const QList<std::pair<QString, QString>> &members)
{
    const QString archive = path(u"archive.zip"_s);
    // With -c, sys.argv[1] is the archive and name and path pairs follow from index 2. For one
    // member, argv[2] is "deno" and argv[3] its path, and z.write takes them the other way round:
    // the file first, then the name in the archive.
    QStringList arguments{u"-c"_s,
                          u"import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    for i in range(2, len(sys.argv), 2): z.write(sys.argv[i + 1], sys.argv[i])\n"_s,
                          archive};
    for (const auto &[name, file] : members)
        arguments << name << file;
    QProcess python;
    python.start(u"python3"_s, arguments);
    // The generous limit leaves time to compress a large real binary. Any failure gives an empty
    // array, which the caller checks for.
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return {};
    QFile made(archive);
    return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

// The runtime comes from the release service like yt-dlp does: checked against its published
// digest, unpacked and installed as "deno" in one step, or not at all. deno's real build when
// scripts/fetch-deno.sh could get it.
void TestYtdlpUpdater::installsDeno_data()
{
    QTest::addColumn<QString>("archive"); // what the archive holds
    QTest::addColumn<QString>("digest");  // "right", "upper case" or "wrong"
    QTest::addColumn<QString>("failure"); // empty: installs

    QTest::newRow("deno") << u"deno"_s << u"right"_s << QString();
    // Unlike the yt-dlp list, where upper case is a mismatch, this digest is accepted in either
    // case.
    QTest::newRow("digest listed in upper case") << u"deno"_s << u"upper case"_s << QString();
    QTest::newRow("digest differs") << u"deno"_s << u"wrong"_s << u"YtdlpUpdaterError"_s;
    // The digest is right and the archive can be read, so this reaches the search for the member
    // "deno" and fails there.
    QTest::newRow("archive without deno") << u"readme only"_s << u"right"_s << u"ZipError"_s;
    QTest::newRow("not an archive") << u"garbage"_s << u"right"_s << u"ZipError"_s;
}

void TestYtdlpUpdater::installsDeno()
{
    QFETCH(QString, archive);
    QFETCH(QString, digest);
    QFETCH(QString, failure);

    // Hides the file-wide asset of the same name. It is passed to the installer explicitly, so the
    // test does not depend on the platform's own choice.
    const QString asset = u"deno-x86_64-unknown-linux-gnu.zip"_s;
    QString deno = QDir(QStringLiteral(REELHOLD_DENO_DIR)).filePath(u"deno"_s);
    // Falls back to a small script that prints a version line. Either way the path must lead to
    // something that can be run, since the installed copy is started at the end.
    if (!QFileInfo(deno).isExecutable())
        deno = FakeTool(m_dir->path()).printOut("deno 2.9.6 (stand-in)\n").write(u"deno"_s);
    QFile readme(path(u"README.md"_s));
    QVERIFY(readme.open(QIODevice::WriteOnly) && readme.write("deno\n") > 0);
    readme.close();
    // Begins with the letters "PK", as zip files do, so looking at these two alone would not
    // expose it.
    QByteArray bytes = "PK this is no archive";
    if (archive == u"deno"_s)
        bytes = zipOf({{u"deno"_s, deno}});
    else if (archive == u"readme only"_s)
        bytes = zipOf({{u"README.md"_s, readme.fileName()}});
    QVERIFY(!bytes.isEmpty());
    // Computed over the finished archive, so in the "garbage" row the digest is right and the
    // failure has to come from unpacking.
    QByteArray sum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    if (digest == u"upper case"_s)
        sum = sum.toUpper();
    else if (digest == u"wrong"_s)
        sum = QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex();
    QFile served(path(u"served-archive"_s));
    QFile sums(path(u"served-sums"_s));
    QVERIFY(served.open(QIODevice::WriteOnly) && served.write(bytes) == bytes.size());
    QVERIFY(sums.open(QIODevice::WriteOnly) && sums.write(sum + "  " + asset.toUtf8() + "\n") > 0);
    // Both files must be written out before the server starts reading them.
    served.close();
    sums.close();
    // The digest is published as a file of its own, named after the archive with ".sha256sum"
    // added, instead of in one list for all builds.
    QVERIFY(startServer(QJsonObject{{u"repo"_s, u"denoland/deno"_s},
                                    {u"tag"_s, u"v2.9.6"_s},
                                    {u"files"_s, QJsonObject{{asset, served.fileName()},
                                                             {asset + u".sha256sum"_s, sums.fileName()}}}}));

    const DenoInstaller installer(binDirectory(), m_server->url(), m_server->url(), asset);
    QElapsedTimer clock;
    clock.start();
    QFuture<QString> future = installer.install(m_network.get());
    QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, updateTimeoutMs));
    const qint64 elapsed = clock.elapsed();
    const QString installedDeno = QDir(binDirectory()).filePath(u"deno"_s);
    if (!failure.isEmpty()) {
        // The future has finished, so this only throws the stored failure. Each handler compares
        // its own type with the expected name; an error of the other type therefore fails the row.
        try {
            future.waitForFinished();
            QFAIL("the install succeeded");
        } catch (const YtdlpUpdaterError &) {
            QCOMPARE(failure, u"YtdlpUpdaterError"_s);
        } catch (const ZipError &) {
            QCOMPARE(failure, u"ZipError"_s);
        }
        // Whichever step failed, no file named "deno" may appear, not even a partly unpacked one.
        QVERIFY(!QFileInfo::exists(installedDeno));
        return;
    }
    // The result is the release's tag as published, with its leading "v".
    QCOMPARE(future.result(), u"v2.9.6"_s);
    QFile installedFile(installedDeno);
    QFile original(deno);
    QVERIFY(installedFile.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // Compares with the file that was packed, so the content must come through compression,
    // download and unpacking unchanged.
    QVERIFY(installedFile.readAll() == original.readAll());
    QCOMPARE(modeOf(installedDeno), 0755);
    QCOMPARE(QDir(binDirectory()).entryList(QDir::Files), QStringList{u"deno"_s});
    QProcess run;
    // Starting the installed file shows that it is complete and executable. The real build and the
    // script both begin their answer with "deno ".
    run.start(installedDeno, {u"--version"_s});
    QVERIFY(run.waitForFinished(30000));
    QVERIFY(run.readAllStandardOutput().startsWith("deno "));
    // For information only; no limit is set on the time or the sizes.
    qInfo("deno archive of %lld bytes (%lld unpacked) fetched, checked and installed from loopback in %lld ms",
          qint64(bytes.size()), qint64(QFileInfo(deno).size()), elapsed);
}

// As there is no graphical part, a core application is enough, and it supplies the event loop that
// the server process and the network replies rely on.
QTEST_GUILESS_MAIN(TestYtdlpUpdater)
#include "tst_ytdlp_updater.moc"
