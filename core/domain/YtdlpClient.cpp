/*
 * Builds yt-dlp command lines, runs them through BoundedCommand and decodes the JSON they print. A
 * single video takes the path of fetchVideoInfo() and decodeVideoInfo(), which refuse a playlist
 * with PlaylistLinkError; playlists go through dumpPlaylist(), on which expandPlaylist() builds.
 * parseWarnings() and failureMessage() sort error lines into warnings and the text of a failure.
 * The calls return futures and share only the configured path and time limit.
 */
#include "YtdlpClient.h"

#include "CancelForwarding.h"
#include "DownloadProgress.h"
#include "JsRuntime.h"
#include "JsonDocumentCounter.h"
#include "PlaylistLinkError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView warningMarker = u"WARNING:";

bool isWarning(QStringView line)
{
    return trimmedHorizontalSpace(line).startsWith(warningMarker);
}

// Ends a fetch as soon as a second document begins: yt-dlp would go on extracting every
// entry of the playlist, one document each, before the output could be used.
BoundedCommand::OutputCheck stopAtSecondDocument()
{
    // The counter lives inside the closure, which is mutable so that the count carries over from
    // line to line; each fetch gets a new one. A null exception_ptr means the output is fine so
    // far.
    return [counter = JsonDocumentCounter()](const QString &line) mutable {
        counter.feed(line);
        return counter.documentsBegun() > 1 ? std::make_exception_ptr(PlaylistLinkError())
                                            : std::exception_ptr();
    };
}

bool isPlaylistDocument(const QJsonObject &document)
{
    // The "entries" key also catches a playlist whose "_type" is absent or has another value.
    const QString type = document.value("_type"_L1).toString();
    return type == "playlist"_L1 || type == "multi_video"_L1 || document.contains("entries"_L1);
}

} // namespace

QStringList YtdlpClient::fetchArguments(const QString &url,
                                        const std::optional<QString> &cookiesBrowser,
                                        const std::optional<QString> &cookiesFile)
{
    // Where a link names both a video and a playlist, --no-playlist makes yt-dlp take the video.
    QStringList arguments{u"-j"_s, u"--no-playlist"_s};
    appendCookiesArg(arguments, cookiesBrowser, cookiesFile);
    // After "--" yt-dlp reads no more options, so a link that begins with a dash is still taken as
    // a link. Options have to be added before this line.
    arguments << u"--"_s << url;
    return arguments;
}

QStringList YtdlpClient::dumpArguments(const QString &url, std::optional<int> limit)
{
    // Unlike -j, -J prints one document for the whole playlist, and --flat-playlist lists the
    // entries without extracting each video.
    QStringList arguments{u"-J"_s, u"--flat-playlist"_s, u"--no-warnings"_s};
    if (limit)
        arguments << u"--playlist-end"_s << QString::number(*limit);
    arguments << u"--"_s << url;
    return arguments;
}

// The JsRuntimeOption arguments go in front, because everything behind the "--" from
// fetchArguments() would be read as a link.
QFuture<VideoInfoFetch> YtdlpClient::fetchVideoInfo(const QString &url,
                                                    const std::optional<QString> &cookiesBrowser,
                                                    const std::optional<QString> &cookiesFile) const
{
    // Decoding a large document stays off the caller's thread.
    return thenForwardingCancel<VideoInfoFetch>(
        BoundedCommand::start(m_ytdlpPath,
                              JsRuntimeOption::arguments() + fetchArguments(url, cookiesBrowser, cookiesFile),
                              m_timeout, stopAtSecondDocument()),
        [](const CommandOutput &result) {
            return VideoInfoFetch{decodeVideoInfo(result.output), result.warnings};
        });
}

VideoInfo YtdlpClient::decodeVideoInfo(const QString &output)
{
    // Counts again over the complete output, so the rule also holds for text that did not pass
    // through stopAtSecondDocument(). Blank output is answered with the same error instead of a
    // JSON one.
    JsonDocumentCounter counter;
    counter.feed(output);
    if (counter.documentsBegun() > 1 || output.trimmed().isEmpty())
        throw PlaylistLinkError();
    const QByteArray json = output.toUtf8();
    // Parsed here only to recognise a playlist. Malformed JSON is not an object, so it passes this
    // test and fails in VideoInfo::fromJson() with its decoding error.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isObject() && isPlaylistDocument(document.object()))
        throw PlaylistLinkError();
    return VideoInfo::fromJson(json);
}

// Runs without an output check, since -J is expected to print a single document.
QFuture<YtDlpPlaylistDump> YtdlpClient::dumpPlaylist(const QString &url,
                                                     std::optional<int> limit) const
{
    return thenForwardingCancel<YtDlpPlaylistDump>(
        run(m_ytdlpPath, JsRuntimeOption::arguments() + dumpArguments(url, limit), m_timeout), [](const CommandOutput &result) {
            return YtDlpPlaylistDump::fromJson(result.output.toUtf8());
        });
}

QFuture<QList<PlaylistEntry>> YtdlpClient::expandPlaylist(const QString &url) const
{
    // No limit is passed, so --playlist-end is left out and the entire playlist is listed.
    return thenForwardingCancel<QList<PlaylistEntry>>(
        dumpPlaylist(url, std::nullopt),
        [](const YtDlpPlaylistDump &dump) { return dump.asPlaylistEntries(); });
}

QFuture<CommandOutput> YtdlpClient::run(const QString &executable, const QStringList &arguments,
                                        std::chrono::milliseconds timeout)
{
    return BoundedCommand::start(executable, arguments, timeout);
}

QStringList YtdlpClient::parseWarnings(const QStringList &errorLines)
{
    // The list keeps the order of first appearance and the set finds repeats: "WARNING: a",
    // "WARNING: b", "WARNING: a" gives "a", "b".
    QStringList warnings;
    QSet<QString> seen;
    for (const QString &line : errorLines) {
        const QStringView trimmed = trimmedHorizontalSpace(line);
        if (!trimmed.startsWith(warningMarker))
            continue;
        const QString warning =
            trimmedHorizontalSpace(trimmed.sliced(warningMarker.size())).toString();
        if (warning.isEmpty() || seen.contains(warning))
            continue;
        seen.insert(warning);
        warnings.append(warning);
    }
    return warnings;
}

QString YtdlpClient::failureMessage(const QStringList &errorLines)
{
    // Blank lines are kept between the others but do not count as text, so warnings plus an empty
    // line still fall back to the warnings.
    QStringList chosen;
    bool anyText = false;
    for (const QString &line : errorLines) {
        if (isWarning(line))
            continue;
        chosen.append(line);
        anyText = anyText || !trimmedHorizontalSpace(line).isEmpty();
    }
    // A failure that printed only warnings still gets them as its message.
    return (anyText ? chosen : errorLines).join(u'\n').trimmed();
}

void YtdlpClient::appendCookiesArg(QStringList &arguments, const std::optional<QString> &browser,
                                   const std::optional<QString> &file)
{
    // The file wins when both are set. An empty string counts as not set, so an empty file setting
    // still lets the browser apply.
    if (file && !file->isEmpty())
        arguments << u"--cookies"_s << *file;
    else if (browser && !browser->isEmpty())
        arguments << u"--cookies-from-browser"_s << *browser;
}
