/*
 * Turns single lines of yt-dlp output into values, telling them apart by the marker each starts
 * with. A line with byte counts is split at its first two bars, and the remainder goes to the
 * plain progress parser under that parser's own marker, so both forms read their texts alike. A
 * missing marker or bar gives nullopt, while an unreadable count leaves just its own field empty.
 */
#include "DownloadProgress.h"

using namespace Qt::StringLiterals;

namespace {

// The tab is tested apart because Unicode classes it as a control character, not as a space
// separator; line breaks match neither test.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// yt-dlp prints "NA" for a count it does not have; estimates come with decimals.
std::optional<qint64> byteCount(QStringView text)
{
    bool ok = false;
    const double value = trimmedHorizontalSpace(text).toDouble(&ok);
    // Written as a negated comparison so that NaN is refused too; the upper bound keeps the cast
    // below within the range of qint64.
    if (!ok || !(value >= 0) || value > 9.0e18)
        return std::nullopt;
    return qint64(value);
}

} // namespace

std::optional<QString> parsePlaylistIndexLine(QStringView line)
{
    static constexpr QStringView marker = u"WEX-ENTRY|";
    const QStringView text = trimmedHorizontalSpace(line);
    if (!text.startsWith(marker))
        return std::nullopt;
    const QStringView index = trimmedHorizontalSpace(text.sliced(marker.size()));
    return index == u"NA" ? QString() : index.toString();
}

QStringView trimmedHorizontalSpace(QStringView text)
{
    while (!text.isEmpty() && isHorizontalSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isHorizontalSpace(text.back()))
        text.chop(1);
    return text;
}

std::optional<DownloadProgress> parseDownloadProgressLine(QStringView line)
{
    static constexpr QStringView marker = u"WEX|";
    const QStringView text = trimmedHorizontalSpace(line);
    if (!text.startsWith(marker))
        return std::nullopt;

    // Only the first two bars split: the remaining-time piece may hold further bars.
    const QStringView rest = text.sliced(marker.size());
    const qsizetype first = rest.indexOf(u'|');
    const qsizetype second = first < 0 ? -1 : rest.indexOf(u'|', first + 1);
    if (second < 0)
        return std::nullopt;
    return DownloadProgress{
        trimmedHorizontalSpace(rest.first(first)).toString(),
        trimmedHorizontalSpace(rest.sliced(first + 1, second - first - 1)).toString(),
        trimmedHorizontalSpace(rest.sliced(second + 1)).toString(),
    };
}

std::optional<DownloadProgressSample> parseDownloadProgressSample(QStringView line)
{
    static constexpr QStringView marker = u"WEX-BYTES|";
    const QStringView text = trimmedHorizontalSpace(line);
    if (!text.startsWith(marker)) {
        if (std::optional<DownloadProgress> progress = parseDownloadProgressLine(text))
            return DownloadProgressSample{*progress, std::nullopt, std::nullopt};
        return std::nullopt;
    }
    const QStringView rest = text.sliced(marker.size());
    const qsizetype first = rest.indexOf(u'|');
    const qsizetype second = first < 0 ? -1 : rest.indexOf(u'|', first + 1);
    if (second < 0)
        return std::nullopt;
    // For "WEX-BYTES|512|NA|50%|1MiB/s|00:01" the bars are at 3 and 6, so "50%|1MiB/s|00:01" is
    // parsed here, 512 is the downloaded count and the total stays empty.
    const std::optional<DownloadProgress> progress =
        parseDownloadProgressLine(u"WEX|"_s + rest.sliced(second + 1).toString());
    if (!progress)
        return std::nullopt;
    return DownloadProgressSample{*progress, byteCount(rest.first(first)),
                                  byteCount(rest.sliced(first + 1, second - first - 1))};
}
