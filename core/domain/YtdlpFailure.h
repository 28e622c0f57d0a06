#pragma once

#include <QStringView>

// What a failed yt-dlp run was up against, read from the failure message it printed, so that a
// screen can say it in the user's words and keep yt-dlp's own line for the details.
namespace YtdlpFailure {

enum class Kind {
    notALink,          // the text is no web address at all
    unsupportedLink,   // no extractor knows the site or page
    networkUnreachable, // the site could not be reached: no connection, name unknown, refused
    videoUnavailable,  // removed, never existed, or the page is gone
    loginRequired,     // private, age-gated, members-only or behind a password
    geoRestricted,     // not offered in the user's country
    other,
};

// The kind of a failure message (yt-dlp's "ERROR: ..." lines). The first rule that matches
// wins, from the most telling to the most general: a private video's page also fails to
// download, and a missing page reads "Unable to download webpage: HTTP Error 404".
Kind classify(QStringView message);

} // namespace YtdlpFailure
