#include "FetchFailure.h"

#include "FutureOutcome.h"

#include "domain/YtdlpError.h"
#include "domain/YtdlpFailure.h"
#include "i18n/Localization.h"
#include "process/ProcessRunner.h"

namespace {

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
    case YtdlpFailure::Kind::other:
        break;
    }
    return t(u"home.failure.other");
}

} // namespace

FetchFailure FetchFailure::of(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const YtdlpError &failure) {
        if (failure.kind() == YtdlpError::Kind::timedOut)
            return {t(u"home.fetchTimeout"), {}};
        return ofYtdlpLine(failure.message());
    } catch (const ProcessLaunchError &failure) {
        return {t(u"home.failure.ytdlpNotStarted"), QString::fromUtf8(failure.what())};
    } catch (...) {
    }
    return {t(u"home.failure.other"), describeError(error)};
}

FetchFailure FetchFailure::ofYtdlpLine(const QString &line)
{
    const YtdlpFailure::Kind kind = YtdlpFailure::classify(line);
    return {sentenceFor(kind), line, kind};
}
