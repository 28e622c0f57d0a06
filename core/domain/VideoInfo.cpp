#include "VideoInfo.h"

#include "JsonFields.h"

using namespace Qt::StringLiterals;

namespace {

// The bit rates yt-dlp reports beside tbr. Read only for an estimate, so a value of another
// type is passed over rather than failing the fetch.
std::optional<double> bitrate(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

std::optional<qint64> estimatedSize(const QJsonObject &object, std::optional<double> tbr,
                                    std::optional<double> duration)
{
    if (!tbr) {
        const std::optional<double> video = bitrate(object, "vbr"_L1);
        const std::optional<double> audio = bitrate(object, "abr"_L1);
        if (video || audio)
            tbr = video.value_or(0) + audio.value_or(0);
    }
    return VideoFormat::sizeFromBitrate(tbr, duration);
}

VideoFormat decodeFormat(const QJsonObject &object, qsizetype index, std::optional<double> duration)
{
    const JsonFields fields(object, u"format %1"_s.arg(index));
    VideoFormat format;
    format.formatId = fields.requiredText("format_id"_L1);
    format.ext = fields.text("ext"_L1).value_or(QString());
    format.height = fields.integer("height"_L1);
    format.fps = fields.number("fps"_L1);
    format.vcodec = fields.text("vcodec"_L1).value_or(u"none"_s);
    format.acodec = fields.text("acodec"_L1).value_or(u"none"_s);
    format.hasVideo = format.vcodec != u"none"_s;
    format.hasAudio = format.acodec != u"none"_s;
    // Both keys are decoded, so a wrong type in either fails even when the other is set.
    const std::optional<qint64> exact = fields.integer("filesize"_L1);
    const std::optional<qint64> approximate = fields.integer("filesize_approx"_L1);
    format.filesize = exact ? exact : approximate;
    format.tbr = fields.number("tbr"_L1);
    format.formatNote = fields.text("format_note"_L1);
    if (!format.filesize)
        format.estimatedFilesize = estimatedSize(object, format.tbr, duration);
    return format;
}

// Only the number of chapters is used, and an odd "chapters" value must not cost the user
// the whole fetch.
int countChapters(const QJsonObject &document)
{
    const QJsonValue chapters = document.value("chapters"_L1);
    return chapters.isArray() ? int(chapters.toArray().size()) : 0;
}

} // namespace

VideoInfo VideoInfo::fromJson(const QByteArray &json)
{
    const QJsonObject document = JsonFields::parseObject(json);
    const JsonFields fields(document, u"the video"_s);

    VideoInfo info;
    info.id = fields.requiredText("id"_L1);
    info.title = fields.requiredText("title"_L1);
    info.thumbnail = fields.text("thumbnail"_L1);
    info.duration = fields.number("duration"_L1);
    const QJsonArray formats = fields.array("formats"_L1).value_or(QJsonArray());
    info.formats.reserve(formats.size());
    for (qsizetype index = 0; index < formats.size(); ++index)
        info.formats.append(decodeFormat(JsonFields::objectAt(formats, index, u"format"_s), index, info.duration));
    info.chapterCount = countChapters(document);
    return info;
}

std::optional<qint64> VideoFormat::sizeFromBitrate(std::optional<double> kilobitsPerSecond,
                                                   std::optional<double> seconds)
{
    if (!kilobitsPerSecond || !seconds || !(*kilobitsPerSecond > 0) || !(*seconds > 0))
        return std::nullopt;
    const double bytes = *kilobitsPerSecond * 1000.0 / 8.0 * *seconds;
    if (!(bytes < 9.0e18))
        return std::nullopt;
    return qint64(bytes);
}
