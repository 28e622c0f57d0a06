#include "VideoInfo.h"

#include "JsonFields.h"

using namespace Qt::StringLiterals;

namespace {

VideoFormat decodeFormat(const QJsonObject &object, qsizetype index)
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
        info.formats.append(decodeFormat(JsonFields::objectAt(formats, index, u"format"_s), index));
    info.chapterCount = countChapters(document);
    return info;
}
