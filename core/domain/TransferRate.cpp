/*
 * Averages a download's speed over a sliding window of byte counts and uses it to fill gaps in
 * yt-dlp's progress texts. note() stores the counts, bytesPerSecond() compares the oldest with the
 * newest, and fillIn() writes the resulting speed and remaining time. fillIn() does not record the
 * sample it is given, so the caller has to note() its count separately.
 */
#include "TransferRate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

void TransferRate::note(qint64 downloadedBytes, Clock::time_point at)
{
    // A time before the last one would make the span negative, so the window starts afresh; the
    // byte totals are kept.
    if (!m_counts.empty() && at < m_counts.back().at)
        m_counts.clear();
    // The next file of the download (the audio after the video) counts from zero again: its
    // bytes add to the earlier file's, so the rate carries on instead of starting over.
    if (downloadedBytes < m_lastFileBytes)
        m_earlierFiles += m_lastFileBytes;
    // With 100 bytes noted and then 20, the earlier files hold 100 and the new count is stored as
    // 120.
    m_lastFileBytes = downloadedBytes;
    m_counts.push_back({at, m_earlierFiles + downloadedBytes});
    // Keeps one count from before the window, so that the average spans all of it.
    while (m_counts.size() > 2 && m_counts[1].at <= at - window)
        m_counts.pop_front();
}

std::optional<double> TransferRate::bytesPerSecond() const
{
    if (m_counts.size() < 2)
        return std::nullopt;
    const std::chrono::duration<double> span = m_counts.back().at - m_counts.front().at;
    if (span < shortestSpan)
        return std::nullopt;
    return double(m_counts.back().bytes - m_counts.front().bytes) / span.count();
}

DownloadProgress TransferRate::fillIn(const DownloadProgressSample &sample) const
{
    DownloadProgress progress = sample.progress;
    const std::optional<double> rate = bytesPerSecond();
    // A rate of zero would be a divisor below, so yt-dlp's texts stay as they are.
    if (!rate || !(*rate > 0))
        return progress;
    if (saysNoSpeed(progress.speed))
        progress.speed = speedText(*rate);
    if (saysNoEta(progress.eta) && sample.downloadedBytes && sample.totalBytes
        && *sample.totalBytes >= *sample.downloadedBytes)
        progress.eta = etaText(double(*sample.totalBytes - *sample.downloadedBytes) / *rate);
    return progress;
}

QString TransferRate::speedText(double bytesPerSecond)
{
    static constexpr const char *units[] = {"", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};
    int exponent = 0;
    double value = bytesPerSecond;
    // Stops at the last unit, index 6, so the array is never overrun; 1536 gives "1.50KiB/s".
    while (value >= 1024.0 && exponent < 6) {
        value /= 1024.0;
        ++exponent;
    }
    return QString::asprintf("%.2f%sB/s", value, units[exponent]);
}

QString TransferRate::etaText(double seconds)
{
    // Rounded before it is split, so 59.6 seconds becomes "01:00" and not "00:60".
    const qint64 whole = qint64(std::llround(std::max(0.0, seconds)));
    // From 100 hours on the hours no longer fit two digits; saysNoEta() reads this text as no
    // time.
    if (whole / 3600 > 99)
        return u"--:--:--"_s;
    if (whole < 3600)
        return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
    return QString::asprintf("%02lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
}

bool TransferRate::saysNoSpeed(QStringView speed)
{
    static const QRegularExpression number(u"^\\s*([0-9]+(?:[.,][0-9]+)?)"_s);
    const QRegularExpressionMatch match = number.match(speed.toString());
    if (!match.hasMatch())
        return true;
    QString digits = match.captured(1);
    digits.replace(u',', u'.');
    return digits.toDouble() == 0.0;
}

bool TransferRate::saysNoEta(QStringView eta)
{
    return !std::any_of(eta.begin(), eta.end(), [](QChar c) { return c.isDigit(); });
}
