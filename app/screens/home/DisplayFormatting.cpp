/*
 * Plain functions that turn optional numbers into short texts, with a dash where there is nothing
 * to show.
 */
#include "DisplayFormatting.h"

using namespace Qt::StringLiterals;

namespace {

const QString emDash = QString(QChar(0x2014));

} // namespace

QString formatSize(std::optional<qint64> bytes)
{
    if (!bytes || *bytes <= 0)
        return emDash;
    // 1181116006 bytes are about 1126.4 MB and read "1.10 GB"; exactly 1024 MB still reads "1024.0
    // MB".
    const double megabytes = double(*bytes) / 1048576.0;
    if (megabytes > 1024.0)
        return QString::asprintf("%.2f GB", megabytes / 1024.0);
    return QString::asprintf("%.1f MB", megabytes);
}

QString formatSizeLabel(const VideoFormat &format)
{
    // A filesize that is present wins over the estimate, even when it is 0 and so reads as a dash.
    if (format.filesize || !format.estimatedFilesize || *format.estimatedFilesize <= 0)
        return formatSize(format.filesize);
    return QChar(0x2248) + u' ' + formatSize(format.estimatedFilesize);
}

QString formatDuration(std::optional<double> seconds)
{
    // The negated comparison also catches NaN, which a plain <= 0 would let through.
    if (!seconds || !(*seconds > 0))
        return emDash;
    // Fractions are cut, not rounded: 3725.9 becomes 3725 and reads "62:05".
    const qint64 whole = qint64(*seconds);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString qualityLabel(const VideoFormat &format)
{
    if (format.height)
        return QString::number(*format.height) + u'p';
    if (format.tbr)
        return QString::number(qint64(*format.tbr)) + u"kbps"_s;
    return format.ext.toUpper();
}
