#include "YtdlpFailure.h"

#include <QList>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace YtdlpFailure {

namespace {

struct Rule
{
    Kind kind;
    QList<QStringView> needles; // yt-dlp's wording, matched without regard to case
};

// From the most telling to the most general. Several failures carry yt-dlp's login hint ("Use
// --cookies-from-browser or --cookies for the authentication"), so the rules that name a reason
// come before the one that reads only that hint.
const QList<Rule> &rules()
{
    static const QList<Rule> table {
        // Reading the browser's cookies fails before any site is asked.
        {Kind::cookiesUnreadable,
         {u"cookies database", u"failed to load cookies", u"Failed to decrypt", u"Could not copy Chrome cookie",
          u"failed to read from keyring", u"secretstorage not available", u"kwallet-query",
          u"could not find local state file", u"unsupported browser", u"unknown browser"}},
        {Kind::noJavaScriptRuntime,
         {u"JavaScript runtime", u"JS runtime", u"challenge solver", u"n challenge solving failed",
          u"Signature solving failed"}},
        {Kind::ffmpegMissing, {u"ffmpeg not found", u"ffmpeg is not installed", u"ffprobe and ffmpeg not found"}},
        {Kind::diskFull, {u"No space left on device", u"[Errno 28]", u"Disk quota exceeded"}},
        {Kind::notALink, {u"is not a valid URL", u"--default-search"}},
        {Kind::botCheck, {u"not a bot", u"captcha"}},
        {Kind::ageRestricted,
         {u"confirm your age", u"age-restricted", u"age restricted", u"inappropriate for some users"}},
        {Kind::membersOnly, {u"members-only", u"members only", u"channel's members", u"Join this channel"}},
        {Kind::privateVideo, {u"Private video", u"This video is private", u"is private"}},
        {Kind::geoRestricted,
         {u"available in your country", u"geo restriction", u"geo-restricted", u"not available from your location"}},
        {Kind::notStartedYet,
         {u"live event will begin", u"Premieres in", u"Premiere will begin", u"live event has not yet started",
          u"live event is scheduled", u"will begin in", u"is not currently live"}},
        {Kind::loginRequired,
         {u"login required", u"requires authentication", u"registered users", u"--video-password",
          u"protected by a password", u"HTTP Error 401", u"Login details are needed", u"account credentials",
          u"--cookies", u"Sign in to"}},
        // YouTube says "This content isn't available, try again later" to a session it throttles.
        {Kind::rateLimited, {u"HTTP Error 429", u"Too Many Requests", u"try again later", u"rate-limited"}},
        {Kind::videoUnavailable,
         {u"Video unavailable", u"This video is unavailable", u"has been removed", u"no longer available",
          u"does not exist", u"HTTP Error 404", u"HTTP Error 410"}},
        {Kind::forbidden, {u"HTTP Error 403"}},
        {Kind::formatUnavailable, {u"Requested format is not available", u"requested format not available"}},
        {Kind::unsupportedLink, {u"Unsupported URL", u"No suitable extractor"}},
        // A certificate that fails to verify is reported through the same "urlopen error", but
        // the site was reached: telling the user to check the connection would mislead.
        {Kind::other, {u"CERTIFICATE_VERIFY_FAILED"}},
        {Kind::networkUnreachable,
         {u"urlopen error", u"Name or service not known", u"Temporary failure in name resolution",
          u"Network is unreachable", u"No route to host", u"Connection refused", u"Connection reset",
          u"Connection aborted", u"Remote end closed connection", u"timed out", u"getaddrinfo failed",
          u"Failed to resolve"}},
    };
    return table;
}

bool containsAny(QStringView message, const QList<QStringView> &needles)
{
    for (const QStringView needle : needles) {
        if (message.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The line that says why: the last one yt-dlp marked as its error, else the last one written
// (a traceback ends with the exception).
QStringView tellingLine(QStringView message)
{
    QStringView last;
    QStringView lastError;
    for (QStringView line : message.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        last = line;
        if (line.startsWith(u"ERROR:"))
            lastError = line;
    }
    return lastError.isEmpty() ? last : lastError;
}

} // namespace

Kind classify(QStringView message)
{
    for (const Rule &rule : rules()) {
        if (containsAny(message, rule.needles))
            return rule.kind;
    }
    return Kind::other;
}

Remedy remedyFor(Kind kind)
{
    switch (kind) {
    case Kind::botCheck:
    case Kind::privateVideo:
    case Kind::membersOnly:
    case Kind::ageRestricted:
    case Kind::loginRequired:
    case Kind::cookiesUnreadable:
        return Remedy::useBrowserCookies;
    case Kind::forbidden:
        return Remedy::updateYtdlp;
    case Kind::noJavaScriptRuntime:
        return Remedy::getJavaScriptRuntime;
    case Kind::formatUnavailable:
        return Remedy::chooseAnotherFormat;
    case Kind::notALink:
    case Kind::unsupportedLink:
    case Kind::networkUnreachable:
    case Kind::videoUnavailable:
    case Kind::geoRestricted:
    case Kind::notStartedYet:
    case Kind::rateLimited:
    case Kind::ffmpegMissing:
    case Kind::diskFull:
    case Kind::other:
        break;
    }
    return Remedy::none;
}

QString ownWords(QStringView message)
{
    QString line = tellingLine(message).toString();
    if (line.startsWith(u"ERROR:"))
        line = line.mid(6).trimmed();
    // "[youtube] abc123: " or "[generic] ": the extractor, and the video it was reading.
    static const QRegularExpression extractorPrefix(uR"(^\[[^\]\s]+\]\s+(?:[^\s:]+:\s+)?)"_s);
    line.remove(extractorPrefix);
    // The plea to report a bug is for yt-dlp's developers, not for the person reading this.
    static const QRegularExpression reportPlea(uR"(;?\s*please report this issue on .*$)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    line.remove(reportPlea);
    return line.trimmed();
}

} // namespace YtdlpFailure
