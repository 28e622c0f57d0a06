/*
 * Turns yt-dlp's flat playlist JSON into typed entries and derives the id list and the
 * downloadable entries from them. Parsing is all or nothing: one entry without an id throws and no
 * dump is returned.
 */
#include "PlaylistEntry.h"

#include "JsonFields.h"

using namespace Qt::StringLiterals;

YtDlpPlaylistDump YtDlpPlaylistDump::fromJson(const QByteArray &json)
{
    const QJsonObject document = JsonFields::parseObject(json);
    const JsonFields fields(document, u"the playlist"_s);

    YtDlpPlaylistDump dump;
    dump.title = fields.text("title"_L1);
    // An empty array is accepted and gives a dump without entries; a missing or null one throws.
    const QJsonArray entries = fields.requiredArray("entries"_L1);
    dump.entries.reserve(entries.size());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const JsonFields entry(JsonFields::objectAt(entries, index, u"entry"_s),
                               u"entry %1"_s.arg(index));
        dump.entries.append({entry.requiredText("id"_L1), entry.text("title"_L1),
                             entry.text("url"_L1)});
    }
    return dump;
}

QStringList YtDlpPlaylistDump::entryIds() const
{
    QStringList ids;
    ids.reserve(entries.size());
    for (const YtDlpPlaylistEntry &entry : entries)
        ids.append(entry.id);
    return ids;
}

QList<PlaylistEntry> YtDlpPlaylistDump::asPlaylistEntries() const
{
    QList<PlaylistEntry> result;
    for (const YtDlpPlaylistEntry &entry : entries) {
        // The result can be shorter than entryIds(), so positions in the two lists need not match.
        if (entry.url)
            result.append({entry.title.value_or(entry.id), *entry.url});
    }
    return result;
}
