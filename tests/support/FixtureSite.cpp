/*
 * Keeps fake videos and channels in memory, writes them as catalogue.json into a temporary folder
 * and runs a Python server on the loopback address over that folder and the shared media. start()
 * checks the tools, makes the media, writes the catalogue, launches the server and learns its
 * port, in that order, and then prepares the environment for yt-dlp processes started later. The
 * setters change the maps and rewrite the whole catalogue, so they can be used before and after
 * start(). Links built on baseUrl() need the port and make sense once start() has succeeded.
 */
#include "FixtureSite.h"

#include "FixtureMedia.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

// One limit for the whole wait for the port line, however many reads it takes.
static constexpr int serverStartTimeoutMs = 15'000;
static constexpr int serverStopTimeoutMs = 5'000;

FixtureSite::FixtureSite() = default;

FixtureSite::~FixtureSite()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // The server ends by itself when its standard input closes.
    m_server.closeWriteChannel();
    if (!m_server.waitForFinished(serverStopTimeoutMs)) {
        // The fallback for a server that ignores the closed input; the wait after it collects the
        // process.
        m_server.kill();
        m_server.waitForFinished(serverStopTimeoutMs);
    }
}

bool FixtureSite::start()
{
    // A port other than 0 marks a running site, so a repeated call changes nothing.
    if (m_port != 0)
        return true;
    // Each later step runs only while the message is empty. The first failure is therefore the one
    // reported, and no step works on the missing result of another.
    m_errorString = checkTools();
    if (m_errorString.isEmpty() && !m_root.isValid())
        m_errorString = u"cannot make the fixture site's folder: %1"_s.arg(m_root.errorString());
    // The first use in the process runs ffmpeg and blocks here. It comes after checkTools(), so a
    // missing ffmpeg is reported there.
    if (m_errorString.isEmpty() && !FixtureMedia::shared().isValid())
        m_errorString = FixtureMedia::shared().errorString();
    // Written before the server starts, so the file is there from its first request.
    // writeCatalogue() fills in m_errorString itself.
    if (m_errorString.isEmpty() && !writeCatalogue())
        return false;
    if (m_errorString.isEmpty())
        m_errorString = startServer();
    if (!m_errorString.isEmpty())
        return false;
    // Reached on success alone, so a failed start leaves the environment as it was. The variables
    // belong to the whole test process and are inherited by the children it starts from then on.
    addPluginToEnvironment();
    // Lets the extractor answer recognisedPlaylistUrl() links from this site.
    qputenv("REELHOLD_FIXTURE_BASE_URL", baseUrl().toString().toUtf8());
    return true;
}

// Answers the first thing missing, or an empty text when all is there.
QString FixtureSite::checkTools() const
{
    const QString missing = u"%1 was not found on PATH; the fixture site needs it (%2)"_s;
    if (python3Path().isEmpty())
        return missing.arg(u"python3"_s, u"it runs the loopback server"_s);
    if (ytDlpPath().isEmpty())
        return missing.arg(u"yt-dlp"_s, u"the tests run it against the site"_s);
    if (ffmpegPath().isEmpty())
        return missing.arg(u"ffmpeg"_s, u"it makes the site's media"_s);
    const QString server = fixturesDir() + u"/fixture_server.py"_s;
    const QString plugin = fixturesDir() + u"/yt_dlp_plugins/extractor/reelhold_fixture.py"_s;
    for (const QString &file : {server, plugin}) {
        if (!QFileInfo::exists(file))
            return u"the fixture file %1 is missing"_s.arg(file);
    }
    return {};
}

QString FixtureSite::startServer()
{
    m_server.setProgram(python3Path());
    m_server.setArguments({fixturesDir() + u"/fixture_server.py"_s, u"--root"_s, m_root.path(),
                           u"--media"_s, FixtureMedia::shared().folder()});
    // Errors go straight to the test's own output, while standard output stays readable here for
    // the port line.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start();
    if (!m_server.waitForStarted())
        return u"cannot start the fixture server with %1: %2"_s.arg(python3Path(), m_server.errorString());

    // Waits for a complete line, since the number may arrive in pieces: "43" and then "127" with a
    // line feed is read as 43127. The loop also ends when the server exits or the time is up.
    const QDeadlineTimer deadline(serverStartTimeoutMs);
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running && !deadline.hasExpired())
        m_server.waitForReadyRead(int(deadline.remainingTime()));
    if (!m_server.canReadLine()) {
        const QString reason = m_server.state() == QProcess::Running
            ? u"did not report its port within %1 s"_s.arg(serverStartTimeoutMs / 1000)
            : u"exited with code %1 before reporting its port (its error output is above)"_s.arg(
                  m_server.exitCode());
        return u"the fixture server %1"_s.arg(reason);
    }
    const QByteArray line = m_server.readLine().trimmed();
    bool ok = false;
    const uint port = line.toUInt(&ok);
    // The range check comes before the cast, because 65536 would wrap to 0 in a quint16, the value
    // that means not started.
    if (!ok || port == 0 || port > 65535)
        return u"the fixture server reported an invalid port: %1"_s.arg(QString::fromLatin1(line));
    m_port = quint16(port);
    return {};
}

// yt-dlp looks for a yt_dlp_plugins package along Python's search path, so the fixtures folder
// itself has to be on it and not the plugin's own folder.
void FixtureSite::addPluginToEnvironment()
{
    const QString fixtures = fixturesDir();
    QStringList paths = qEnvironmentVariable("PYTHONPATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // Keeps the list from growing when several sites are started in one process. Paths already set
    // stay, behind this one.
    if (!paths.contains(fixtures)) {
        paths.prepend(fixtures);
        qputenv("PYTHONPATH", paths.join(QDir::listSeparator()).toLocal8Bit());
    }
    // Importing the extractor must not leave __pycache__ folders in the source tree.
    qputenv("PYTHONDONTWRITEBYTECODE", "1");
}

QUrl FixtureSite::baseUrl() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port));
}

QString FixtureSite::fileUrl(const QString &path) const
{
    return baseUrl().toString() + u'/' + path;
}

// The id is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb".
QString FixtureSite::videoUrl(const QString &videoId) const
{
    return fileUrl(u"reelhold/watch/"_s + QString::fromLatin1(QUrl::toPercentEncoding(videoId)));
}

QString FixtureSite::channelUrl(const QString &name) const
{
    return fileUrl(u"reelhold/channel/"_s + QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

// Looks like a YouTube playlist link but carries the fixture channel's name as the list id. It
// holds no port, which is why start() hands the site's address over in an environment variable.
QString FixtureSite::recognisedPlaylistUrl(const QString &channelName)
{
    return u"https://www.youtube.com/playlist?list="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(channelName));
}

QString FixtureSite::sizedVideoUrl(qint64 bytes, qint64 bytesPerSecond) const
{
    // 1000 bytes without a rate gives reelhold/sized/1000; with a rate of 500 it gives
    // reelhold/sized/1000/500. A rate of 0 or less is left out.
    QString path = u"reelhold/sized/%1"_s.arg(bytes);
    if (bytesPerSecond > 0)
        path += u"/%1"_s.arg(bytesPerSecond);
    return fileUrl(path);
}

QString FixtureSite::thumbnailUrl() const
{
    return fileUrl(u"media/thumb.jpg"_s);
}

// Replaces a video of the same id. False means the file could not be written; the map keeps the
// change, so the next successful write includes it.
bool FixtureSite::setVideo(const QString &videoId, const FixtureVideo &video)
{
    m_videos.insert(videoId, video);
    return writeCatalogue();
}

bool FixtureSite::setVideo(const QString &videoId, const QString &title)
{
    // The fields not named keep the defaults of FixtureVideo.
    return setVideo(videoId, FixtureVideo{.title = title});
}

bool FixtureSite::removeVideo(const QString &videoId)
{
    m_videos.remove(videoId);
    return writeCatalogue();
}

bool FixtureSite::setChannel(const QString &name, const QString &title,
                             const QList<FixtureChannelEntry> &entries)
{
    // Title and entries live in two maps under the same name and have to be changed together.
    m_channelTitles.insert(name, title);
    m_channelEntries.insert(name, entries);
    return writeCatalogue();
}

bool FixtureSite::prependToChannel(const QString &name, const FixtureChannelEntry &entry)
{
    // catalogue() walks the titles, so entries without a title would not be listed. A new channel
    // gets its own name as title; an existing title stays.
    if (!m_channelTitles.contains(name))
        m_channelTitles.insert(name, name);
    m_channelEntries[name].prepend(entry);
    return writeCatalogue();
}

bool FixtureSite::removeChannel(const QString &name)
{
    m_channelTitles.remove(name);
    m_channelEntries.remove(name);
    return writeCatalogue();
}

// Writes optional fields only when they are set. A title with sizedBytes of 1000 gives "title",
// "kind" and "bytes" and nothing else.
static QJsonObject videoJson(const FixtureVideo &video)
{
    QJsonObject json{{u"title"_s, video.title}};
    if (video.sizedBytes > 0) {
        json.insert(u"kind"_s, u"sized"_s);
        json.insert(u"bytes"_s, video.sizedBytes);
    }
    if (video.bytesPerSecond > 0)
        json.insert(u"rate"_s, video.bytesPerSecond);
    if (video.progressiveOnly)
        json.insert(u"progressiveOnly"_s, true);
    if (!video.warning.isEmpty())
        json.insert(u"warning"_s, video.warning);
    if (!video.error.isEmpty())
        json.insert(u"error"_s, video.error);
    if (video.extractionSeconds > 0)
        json.insert(u"extractionSeconds"_s, video.extractionSeconds);
    return json;
}

static QJsonObject entryJson(const FixtureChannelEntry &entry)
{
    // A missing title becomes an explicit null, not an absent key. The id is written even when
    // hasUrl is false.
    return {{u"id"_s, entry.videoId},
            {u"title"_s, entry.title ? QJsonValue(*entry.title) : QJsonValue(QJsonValue::Null)},
            {u"hasUrl"_s, entry.hasUrl}};
}

// Builds the whole document from the maps each time, so the file needs no merging with what was
// there before.
QJsonObject FixtureSite::catalogue() const
{
    QJsonObject videos;
    for (auto it = m_videos.cbegin(); it != m_videos.cend(); ++it)
        videos.insert(it.key(), videoJson(it.value()));
    QJsonObject channels;
    for (auto it = m_channelTitles.cbegin(); it != m_channelTitles.cend(); ++it) {
        QJsonArray entries;
        for (const FixtureChannelEntry &entry : m_channelEntries.value(it.key()))
            entries.append(entryJson(entry));
        channels.insert(it.key(), QJsonObject{{u"title"_s, it.value()}, {u"entries"_s, entries}});
    }
    return {{u"media"_s, FixtureMedia::shared().catalogueSection()},
            {u"videos"_s, videos},
            {u"channels"_s, channels}};
}

bool FixtureSite::writeCatalogue()
{
    // A replaced file, never a half-written one: the server may be reading it right now.
    QSaveFile file(m_root.filePath(u"catalogue.json"_s));
    // Until commit() succeeds the previous catalogue stays in place, so a failure at any of these
    // steps leaves the server with the older content.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(catalogue()).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        m_errorString = u"cannot write the fixture catalogue %1: %2"_s.arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

// Searches PATH anew on each call and answers an empty text when nothing is found.
QString FixtureSite::ytDlpPath()
{
    return QStandardPaths::findExecutable(u"yt-dlp"_s);
}

QString FixtureSite::ffmpegPath()
{
    return QStandardPaths::findExecutable(u"ffmpeg"_s);
}

// checkTools() does not ask for ffprobe, so a caller has to expect an empty path even after
// start() succeeded.
QString FixtureSite::ffprobePath()
{
    return QStandardPaths::findExecutable(u"ffprobe"_s);
}

QString FixtureSite::python3Path()
{
    return QStandardPaths::findExecutable(u"python3"_s);
}

QString FixtureSite::fixturesDir()
{
    // The environment variable wins over the folder compiled in. Cleaning the path drops a
    // trailing slash, so the comparison with the PYTHONPATH entries finds the same spelling again.
    return QDir::cleanPath(qEnvironmentVariable("REELHOLD_FIXTURES_DIR", QStringLiteral(REELHOLD_FIXTURES_SOURCE_DIR)));
}
