/*
 * Picks a format in one pass over the video's list, or words a pick as a yt-dlp selector. One path
 * yields a bare format id, the unattended one a finished selector; both rank video by height.
 */
#include "FormatChoice.h"

using namespace Qt::StringLiterals;

namespace FormatChoice {

std::optional<QString> defaultFormatId(const VideoInfo &info, bool audioOnly)
{
    // The earliest format wins a tie: a later one replaces it only when strictly better.
    const auto best = [&info](auto qualifies, auto score) -> std::optional<QString> {
        const VideoFormat *chosen = nullptr;
        for (const VideoFormat &format : info.formats) {
            if (qualifies(format) && (!chosen || score(format) > score(*chosen)))
                chosen = &format;
        }
        return chosen ? std::optional<QString>(chosen->formatId) : std::nullopt;
    };
    // An unknown height counts as 0, so such a format loses to a taller one but is still chosen
    // when no height is known.
    const auto height = [](const VideoFormat &format) { return format.height.value_or(0); };
    if (audioOnly) {
        return best([](const VideoFormat &f) { return f.hasAudio && !f.hasVideo; },
                    [](const VideoFormat &f) { return f.tbr.value_or(0.0); });
    }
    if (std::optional<QString> video = best([](const VideoFormat &f) { return f.hasVideo; }, height))
        return video;
    // Without video, formats marked as neither video nor audio are tried; a list of audio formats
    // alone gives nullopt.
    return best([](const VideoFormat &f) { return !f.hasVideo && !f.hasAudio; }, height);
}

QString selectorFor(const VideoFormat &format)
{
    // Id "137" without sound becomes "137+bestaudio/best", where the slash lets yt-dlp fall back
    // to "best".
    const bool needsAudio = format.hasVideo && !format.hasAudio;
    return format.formatId + (needsAudio ? u"+bestaudio/best"_s : QString());
}

std::optional<QString> unattendedSelector(const VideoInfo &info, bool audioOnly)
{
    if (audioOnly)
        return u"bestaudio/best"_s;
    const VideoFormat *best = nullptr;
    for (const VideoFormat &format : info.formats) {
        if (format.hasVideo && (!best || format.height.value_or(0) > best->height.value_or(0)))
            best = &format;
    }
    if (!best)
        return std::nullopt;
    return selectorFor(*best);
}

} // namespace FormatChoice
