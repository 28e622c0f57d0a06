/*
 * Puts each format into exactly one of three lists in a single pass, then sorts each list in
 * place. A format with both picture and sound counts as video only, which is why the video list
 * can be asked whether some entry lacks sound.
 */
#include "FormatGroups.h"

#include <algorithm>

FormatGroups FormatGroups::of(const QList<VideoFormat> &formats)
{
    FormatGroups groups;
    for (const VideoFormat &format : formats) {
        if (format.hasVideo)
            groups.video.append(format);
        else if (format.hasAudio)
            groups.audio.append(format);
        else
            groups.other.append(format);
    }
    // A missing height counts as 0, so such formats sort behind those with a known height.
    const auto byHeight = [](const VideoFormat &a, const VideoFormat &b) {
        return a.height.value_or(0) > b.height.value_or(0);
    };
    std::stable_sort(groups.video.begin(), groups.video.end(), byHeight);
    std::stable_sort(groups.other.begin(), groups.other.end(), byHeight);
    std::stable_sort(groups.audio.begin(), groups.audio.end(),
                     [](const VideoFormat &a, const VideoFormat &b) {
                         return a.tbr.value_or(0.0) > b.tbr.value_or(0.0);
                     });
    return groups;
}

bool FormatGroups::anyVideoWithoutAudio() const
{
    return std::any_of(video.cbegin(), video.cend(),
                       [](const VideoFormat &format) { return !format.hasAudio; });
}
