#include "DownloadInvocation.h"
#include "YtdlpClient.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString DownloadInvocation::workingFoldersRoot()
{
    // The per-user cache sits on the same disk as the user's folders, so finishing a
    // download is a rename, and a large download never fills a RAM-backed /tmp.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(cache).filePath(u"wex-downloader"_s);
}

QString DownloadInvocation::tempDownloadDir(qint64 downloadId)
{
    return QDir(workingFoldersRoot()).filePath(QString::number(downloadId));
}

QStringList DownloadInvocation::buildArguments(const StartDownloadRequest &request,
                                            const QString &tempDir,
                                            const std::optional<QString> &ffmpegPath)
{
    const QDir folder(tempDir);
    QStringList arguments{
        u"-f"_s,
        request.formatSelector,
        u"--merge-output-format"_s,
        request.outputFormat,
        u"-o"_s,
        folder.filePath(u"%(title)s.%(ext)s"_s),
        u"--quiet"_s,
        u"--no-warnings"_s,
        u"--no-playlist"_s,
        u"--progress"_s,
        u"--newline"_s,
        u"--progress-template"_s,
        // The bytes so far and the expected total come first, under a marker of their own,
        // so that the three texts after them keep their usual reading: yt-dlp reports no
        // speed for fragment downloads (DASH, HLS) in some versions, and one is measured.
        u"download:WEX-BYTES|%(progress.downloaded_bytes)s|%(progress.total_bytes,progress.total_bytes_estimate)s"
        u"|%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s"_s,
        u"--print"_s,
        u"after_move:filepath"_s,
        // Before each video: whether it is an entry of a playlist. A run cut short then tells
        // a finished single video from the first of several.
        u"--print"_s,
        u"video:WEX-ENTRY|%(playlist_index|)s"_s,
        // A network drop is waited out with growing pauses (about two minutes in all) rather
        // than ten tries in the same second; what is downloaded so far stays for the next try.
        u"--retries"_s,
        u"10"_s,
        u"--fragment-retries"_s,
        u"10"_s,
        u"--retry-sleep"_s,
        u"http:exp=1:20"_s,
        u"--retry-sleep"_s,
        u"fragment:exp=1:20"_s,
        // What is done, by video: a retry in the same folder skips the entries of a playlist
        // that are finished already.
        u"--download-archive"_s,
        folder.filePath(archiveName),
    };
    if (ffmpegPath)
        arguments << u"--ffmpeg-location"_s << *ffmpegPath;
    if (request.embedMetadata) {
        arguments << u"--embed-thumbnail"_s << u"--embed-chapters"_s << u"--embed-metadata"_s;
        if (request.audioOnly)
            arguments << u"-x"_s << u"--audio-format"_s << u"best"_s;
        arguments << u"--sub-langs"_s << request.subtitleLanguages << u"--embed-subs"_s;
    }
    if (request.rateLimit && !request.rateLimit->isEmpty())
        arguments << u"--limit-rate"_s << *request.rateLimit;
    if (request.splitChapters) {
        arguments << u"--split-chapters"_s << u"-o"_s
                  << u"chapter:"_s
                         + folder.filePath(
                             u"%(title)s - %(section_number)03d %(section_title)s.%(ext)s"_s);
    }
    YtdlpClient::appendCookiesArg(arguments, request.cookiesBrowser, request.cookiesFile);
    if (request.useAria2c) {
        arguments << u"--external-downloader"_s << u"aria2c"_s << u"--external-downloader-args"_s
                  << u"aria2c:-x16 -s16 -k1M"_s;
    }
    // The separator keeps a link that begins with "-" from being read as an option.
    arguments << u"--"_s << request.url;
    return arguments;
}
