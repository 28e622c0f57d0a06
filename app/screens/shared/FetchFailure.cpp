/*
 * Turns a failed fetch into a summary, details, kind and remedy. An exception is first sorted by
 * its type: yt-dlp's failure message goes on to be classified, while a timeout, a launch failure
 * and anything else get a fixed sentence and keep the default kind and remedy. A classified line
 * takes its summary from its kind, then from yt-dlp's own words, then from the general sentence.
 */
#include "FetchFailure.h"

#include "FutureOutcome.h"

#include "domain/YtdlpError.h"
#include "domain/YtdlpFailure.h"
#include "i18n/Localization.h"
#include "process/ProcessRunner.h"

namespace {

// An empty result, as for `other`, tells ofYtdlpLine() to fall back on the line's own words.
QString sentenceFor(YtdlpFailure::Kind kind)
{
    switch (kind) {
    case YtdlpFailure::Kind::notALink:
        return t(u"home.failure.notALink");
    case YtdlpFailure::Kind::unsupportedLink:
        return t(u"home.failure.unsupportedLink");
    case YtdlpFailure::Kind::networkUnreachable:
        return t(u"home.failure.networkUnreachable");
    case YtdlpFailure::Kind::videoUnavailable:
        return t(u"home.failure.videoUnavailable");
    case YtdlpFailure::Kind::loginRequired:
        return t(u"home.failure.loginRequired");
    case YtdlpFailure::Kind::geoRestricted:
        return t(u"home.failure.geoRestricted");
    case YtdlpFailure::Kind::botCheck:
        return t(u"home.failure.botCheck");
    case YtdlpFailure::Kind::privateVideo:
        return t(u"home.failure.privateVideo");
    case YtdlpFailure::Kind::membersOnly:
        return t(u"home.failure.membersOnly");
    case YtdlpFailure::Kind::ageRestricted:
        return t(u"home.failure.ageRestricted");
    case YtdlpFailure::Kind::notStartedYet:
        return t(u"home.failure.notStartedYet");
    case YtdlpFailure::Kind::rateLimited:
        return t(u"home.failure.rateLimited");
    case YtdlpFailure::Kind::forbidden:
        return t(u"home.failure.forbidden");
    case YtdlpFailure::Kind::formatUnavailable:
        return t(u"home.failure.formatUnavailable");
    case YtdlpFailure::Kind::noJavaScriptRuntime:
        return t(u"home.failure.noJavaScriptRuntime");
    case YtdlpFailure::Kind::ffmpegMissing:
        return t(u"home.failure.ffmpegMissing");
    case YtdlpFailure::Kind::diskFull:
        return t(u"home.failure.diskFull");
    case YtdlpFailure::Kind::cookiesUnreadable:
        return t(u"home.failure.cookiesUnreadable");
    case YtdlpFailure::Kind::other:
        break;
    }
    return {};
}

} // namespace

// `error` must hold an exception: rethrowing a null exception_ptr is undefined.
FetchFailure FetchFailure::of(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const YtdlpError &failure) {
        // Tested before the message is classified, so a timeout is told as one whatever yt-dlp had
        // printed.
        if (failure.kind() == YtdlpError::Kind::timedOut)
            return {t(u"home.fetchTimeout"), {}};
        return ofYtdlpLine(failure.message());
    } catch (const ProcessLaunchError &failure) {
        return {t(u"home.failure.ytdlpNotStarted"), QString::fromUtf8(failure.what())};
    } catch (...) {
    }
    // Reached through the empty catch-all above. The details stay empty when the error does not
    // derive from std::exception, since describeError() has no what() to read.
    return {t(u"home.failure.other"), describeError(error)};
}

FetchFailure FetchFailure::ofYtdlpLine(const QString &line)
{
    const YtdlpFailure::Kind kind = YtdlpFailure::classify(line);
    QString summary = sentenceFor(kind);
    if (summary.isEmpty())
        summary = YtdlpFailure::ownWords(line);
    if (summary.isEmpty())
        summary = t(u"home.failure.other"); // yt-dlp said nothing at all
    // The untouched line is kept as details even when the summary was drawn from it, so the
    // prefixes that were stripped can still be read.
    return {summary, line, kind, YtdlpFailure::remedyFor(kind)};
}

QString FetchFailure::remedyLabel(YtdlpFailure::Remedy remedy)
{
    switch (remedy) {
    case YtdlpFailure::Remedy::useBrowserCookies:
        return t(u"home.failure.action.useBrowserCookies");
    case YtdlpFailure::Remedy::updateYtdlp:
        return t(u"home.failure.action.updateYtdlp");
    case YtdlpFailure::Remedy::getJavaScriptRuntime:
        return t(u"home.failure.action.getJavaScriptRuntime");
    case YtdlpFailure::Remedy::chooseAnotherFormat:
        return t(u"home.failure.action.chooseAnotherFormat");
    case YtdlpFailure::Remedy::none:
        break;
    }
    return {};
}
