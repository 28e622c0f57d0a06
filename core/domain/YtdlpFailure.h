#pragma once

#include <QString>
#include <QStringView>

// What a failed yt-dlp run was up against, read from the failure message it printed, so that a
// screen can say it in the user's words, offer what helps, and keep yt-dlp's own line for the
// details.
namespace YtdlpFailure {

enum class Kind {
    notALink,           // the text is no web address at all
    unsupportedLink,    // no extractor knows the site or page
    networkUnreachable, // the site could not be reached: no connection, name unknown, refused
    videoUnavailable,   // removed, never existed, or the page is gone
    loginRequired,      // behind a login or a password, for no more telling reason
    geoRestricted,      // not offered in the user's country
    botCheck,           // the site wants a signed-in person before it answers a program
    privateVideo,       // the owner shares it only with chosen accounts
    membersOnly,        // for the channel's paying members
    ageRestricted,      // needs a signed-in adult
    notStartedYet,      // a live stream or premiere that has not begun
    rateLimited,        // too many requests from here for now (HTTP 429 and the like)
    forbidden,          // HTTP 403, most often a yt-dlp that the site has outrun
    formatUnavailable,  // the requested format is not among those offered
    noJavaScriptRuntime, // YouTube's challenges need a JavaScript runtime yt-dlp could not find
    ffmpegMissing,      // merging or converting needs ffmpeg, which was not found
    diskFull,           // no space left where the file is written
    cookiesUnreadable,  // the chosen browser's cookies could not be read
    other,
};

// What the person can do about a kind of failure, where something helps.
enum class Remedy {
    none,
    useBrowserCookies, // pick a browser whose cookies carry the signed-in session
    updateYtdlp,       // a newer yt-dlp knows the site's latest ways
    getJavaScriptRuntime,
    chooseAnotherFormat,
};

// The kind of a failure message (yt-dlp's "ERROR: ..." lines, or a traceback's last line). The
// first rule that matches wins, from the most telling to the most general: a private video's
// page also fails to download, and a missing page reads "Unable to download webpage: HTTP
// Error 404".
Kind classify(QStringView message);

Remedy remedyFor(Kind kind);

// yt-dlp's own reason, for a failure no kind describes: its last "ERROR:" line (or, without
// one, its last line) without the "ERROR:" marker, the extractor's "[name] id: " prefix and the
// plea to report a bug. Empty when the message is.
QString ownWords(QStringView message);

} // namespace YtdlpFailure
