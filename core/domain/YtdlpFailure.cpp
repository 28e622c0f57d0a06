#include "YtdlpFailure.h"

#include <initializer_list>

namespace YtdlpFailure {

namespace {

bool containsAny(QStringView message, std::initializer_list<QStringView> needles)
{
    for (const QStringView needle : needles) {
        if (message.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

Kind classify(QStringView message)
{
    // yt-dlp's wording, by extractor; matched without regard to case.
    if (containsAny(message, {u"is not a valid URL", u"--default-search"}))
        return Kind::notALink;
    if (containsAny(message, {u"Private video", u"This video is private", u"Sign in to confirm",
                              u"login required", u"requires authentication", u"members-only",
                              u"registered users", u"--video-password", u"protected by a password",
                              u"HTTP Error 401", u"--cookies"}))
        return Kind::loginRequired;
    if (containsAny(message, {u"available in your country", u"geo restriction", u"geo-restricted",
                              u"not available from your location"}))
        return Kind::geoRestricted;
    if (containsAny(message, {u"Video unavailable", u"This video is unavailable", u"has been removed",
                              u"no longer available", u"does not exist", u"HTTP Error 404",
                              u"HTTP Error 410"}))
        return Kind::videoUnavailable;
    if (containsAny(message, {u"Unsupported URL", u"No suitable extractor"}))
        return Kind::unsupportedLink;
    // A certificate that fails to verify is reported through the same "urlopen error", but the
    // site was reached: telling the user to check the connection would mislead.
    if (containsAny(message, {u"CERTIFICATE_VERIFY_FAILED"}))
        return Kind::other;
    if (containsAny(message, {u"urlopen error", u"Name or service not known",
                              u"Temporary failure in name resolution", u"Network is unreachable",
                              u"No route to host", u"Connection refused", u"Connection reset",
                              u"Connection aborted", u"Remote end closed connection", u"timed out",
                              u"getaddrinfo failed", u"Failed to resolve"}))
        return Kind::networkUnreachable;
    return Kind::other;
}

} // namespace YtdlpFailure
