/*
 * Checks how text printed by yt-dlp becomes values, and how a request becomes a command line,
 * without starting a process. Small builders produce the shortest valid video document and insert
 * one fragment of JSON, so a row differs from a valid document by that fragment alone. Accepting
 * tests compare the decoded value with an expected one, and rejecting tests demand a
 * JsonDecodingError. The remaining tests pass lists of lines or arguments straight to static
 * functions of YtdlpClient. The tests share no state and can run in any order.
 */
#include "domain/JsonDecodingError.h"
#include "domain/PlaylistEntry.h"
#include "domain/VideoInfo.h"
#include "domain/YtdlpClient.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The fragment is inserted as it is, so it must be valid members without outer braces or a leading
// comma. For example, "duration": 30 gives {"id": "v1", "title": "Clip", "duration": 30}, and an
// empty fragment gives the two required members alone.
QByteArray video(const QByteArray &extra)
{
    // The raw string ends at the first parenthesis followed by a quote, so the quote after Clip is
    // part of the JSON and the closing brace is added last.
    return R"({"id": "v1", "title": "Clip")" + (extra.isEmpty() ? QByteArray() : ", " + extra) + "}";
}

// Wraps the fragment in a single format and that format in a video. "height": 240.0 becomes
// "formats": [{"format_id": "f1", "height": 240.0}]. The id must stay the same as in bareFormat,
// which describes the expected result.
QByteArray withFormat(const QByteArray &format)
{
    return video(R"("formats": [{"format_id": "f1")"
                 + (format.isEmpty() ? QByteArray() : ", " + format) + "}]");
}

// What a format decodes to when it has an id and nothing else. A missing codec is read as the text
// "none", hence the two assignments; the other fields keep the defaults of VideoFormat. Expected
// values start from here and change just what their row mentions.
VideoFormat bareFormat()
{
    VideoFormat format;
    format.formatId = u"f1"_s;
    format.vcodec = u"none"_s;
    format.acodec = u"none"_s;
    return format;
}

} // namespace

class TestYtdlpDocuments final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesVideoInfo();
    void topLevelRules_data();
    void topLevelRules();
    void formatRules_data();
    void formatRules();
    void rejectsMalformedDocuments_data();
    void rejectsMalformedDocuments();
    void decodesPlaylists_data();
    void decodesPlaylists();
    void rejectsMalformedPlaylists_data();
    void rejectsMalformedPlaylists();
    void parsesWarnings_data();
    void parsesWarnings();
    void buildsFailureMessages_data();
    void buildsFailureMessages();
    void commandArguments();
};

void TestYtdlpDocuments::decodesVideoInfo()
{
    // Mixes what a decoder must tolerate: an unknown member, a chapter that is not an object, and
    // formats that each lack some members. The first size, 5000000000, does not fit in 32 bits.
    const QByteArray json = R"({
        "id": "abc", "title": "Tiếng Việt", "thumbnail": "http://t/1.jpg", "duration": 12.5,
        "unknown": {"ignored": true},
        "chapters": [{"title": "a"}, {"title": "b"}, 3],
        "formats": [
            {"format_id": "140", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2",
             "filesize": 5000000000, "tbr": 129.5, "format_note": "medium"},
            {"format_id": "137", "ext": "mp4", "height": 1080, "fps": 29.97, "vcodec": "avc1",
             "acodec": "none", "filesize_approx": 5000}
        ]})";

    VideoFormat audio = bareFormat();
    audio.formatId = u"140"_s;
    audio.ext = u"m4a"_s;
    audio.acodec = u"mp4a.40.2"_s;
    audio.hasAudio = true;
    audio.filesize = 5000000000;
    audio.tbr = 129.5;
    audio.formatNote = u"medium"_s;

    // Its size is given as "filesize_approx" alone, and that value must land in the same filesize
    // field as an exact one.
    VideoFormat picture = bareFormat();
    picture.formatId = u"137"_s;
    picture.ext = u"mp4"_s;
    picture.height = 1080;
    picture.fps = 29.97;
    picture.vcodec = u"avc1"_s;
    picture.hasVideo = true;
    picture.filesize = 5000;

    // The last value is the number of chapters: elements are counted whatever their type, so the
    // bare 3 in the array makes it three.
    const VideoInfo expected{u"abc"_s, u"Tiếng Việt"_s, u"http://t/1.jpg"_s, 12.5, {audio, picture}, 3};
    QCOMPARE(VideoInfo::fromJson(json), expected);
}

void TestYtdlpDocuments::topLevelRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("chapters");
    QTest::addColumn<int>("formats");
    QTest::addColumn<bool>("hasThumbnail");

    QTest::newRow("bare") << video({}) << 0 << 0 << false;
    // An optional member set to null is treated as if it were absent, so the result matches the
    // bare row.
    QTest::newRow("null optionals") << video(R"("thumbnail": null, "duration": null, "formats": null, "chapters": null)")
                                    << 0 << 0 << false;
    QTest::newRow("empty chapters") << video(R"("chapters": [])") << 0 << 0 << false;
    // Chapters of the wrong type count as none instead of failing the document. Formats are
    // stricter: an object in their place is rejected in rejectsMalformedDocuments.
    QTest::newRow("chapters holding a text") << video(R"("chapters": "three")") << 0 << 0 << false;
    QTest::newRow("chapters holding an object") << video(R"("chapters": {"n": 1})") << 0 << 0 << false;
    // A duration written as an integer must be accepted where a fraction is allowed. The row shows
    // that decoding succeeds; the duration itself is not compared.
    QTest::newRow("whole-number duration") << video(R"("duration": 30, "thumbnail": "x")") << 0 << 0 << true;
}

void TestYtdlpDocuments::topLevelRules()
{
    QFETCH(QByteArray, json);
    QFETCH(int, chapters);
    QFETCH(int, formats);
    QFETCH(bool, hasThumbnail);

    const VideoInfo info = VideoInfo::fromJson(json);
    QCOMPARE(info.chapterCount, chapters);
    QCOMPARE(info.formats.size(), formats);
    QCOMPARE(info.thumbnail.has_value(), hasThumbnail);
}

void TestYtdlpDocuments::formatRules_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<VideoFormat>("expected");

    // An empty fragment leaves the format with its id alone, which checks that bareFormat
    // describes the defaults correctly.
    QTest::newRow("neither codec") << QByteArray() << bareFormat();

    VideoFormat audioOnly = bareFormat();
    audioOnly.acodec = u"opus"_s;
    audioOnly.hasAudio = true;
    QTest::newRow("audio only") << QByteArray(R"("vcodec": "none", "acodec": "opus")") << audioOnly;

    VideoFormat approximate = bareFormat();
    approximate.filesize = 5000;
    QTest::newRow("approximate size") << QByteArray(R"("filesize_approx": 5000)") << approximate;

    // With both sizes present the result is 7, not 5000, so the approximate one serves as a
    // fallback.
    VideoFormat exact = bareFormat();
    exact.filesize = 7;
    QTest::newRow("exact size wins") << QByteArray(R"("filesize": 7, "filesize_approx": 5000)")
                                     << exact;
    // A null exact size must not block the fallback: it behaves like a missing one and gives 5000.
    QTest::newRow("null size falls back")
        << QByteArray(R"("filesize": null, "filesize_approx": 5000)") << approximate;

    QTest::newRow("null height") << QByteArray(R"("height": null)") << bareFormat();

    // A whole number may be written with a fraction of zero or with an exponent. Both 240.0 and
    // 2.4e2 must give the integer 240, while 240.5 is rejected in the other table.
    VideoFormat wholeDouble = bareFormat();
    wholeDouble.height = 240;
    QTest::newRow("height written as 240.0") << QByteArray(R"("height": 240.0)") << wholeDouble;
    QTest::newRow("height written as 2.4e2") << QByteArray(R"("height": 2.4e2)") << wholeDouble;

    // 9223372036854775807 is 2^63 - 1. As a double it would round up to 2^63, which no longer fits
    // in a qint64, so the digits have to be kept exact.
    VideoFormat largest = bareFormat();
    largest.filesize = std::numeric_limits<qint64>::max();
    QTest::newRow("largest size written with .0")
        << QByteArray(R"("filesize": 9223372036854775807.0)") << largest;
    // Doubles cannot hold this value: the nearest one is 9007199254740992, so going through a
    // double would lose 1.
    VideoFormat beyondDoubles = bareFormat();
    beyondDoubles.filesize = 9007199254740993; // 2^53 + 1
    QTest::newRow("size past 2^53 written as 9007199254740993.00")
        << QByteArray(R"("filesize": 9007199254740993.00)") << beyondDoubles;
    // The text looks like numbers on both sides of an escaped quote. Code that treats number
    // spellings specially must not take that quote for the end of the text and then rewrite 2e3.
    VideoFormat noted = bareFormat();
    noted.formatNote = u"1.0 \" 2e3"_s;
    QTest::newRow("numbers inside a text left alone")
        << QByteArray(R"("format_note": "1.0 \" 2e3")") << noted;

    VideoFormat noneText = bareFormat();
    noneText.vcodec = u"None"_s;
    noneText.hasVideo = true; // only the exact text "none" means no video
    QTest::newRow("codec compared exactly") << QByteArray(R"("vcodec": "None")") << noneText;
}

void TestYtdlpDocuments::formatRules()
{
    QFETCH(QByteArray, format);
    QFETCH(VideoFormat, expected);

    const VideoInfo info = VideoInfo::fromJson(withFormat(format));
    // Comes first because calling first() on an empty list is not allowed; the failed comparison
    // leaves the test before that.
    QCOMPARE(info.formats.size(), 1);
    QCOMPARE(info.formats.first(), expected);
}

// Each document breaks one rule. Those built with video() or withFormat() are otherwise valid, so
// the rejection can come from the added fragment alone.
void TestYtdlpDocuments::rejectsMalformedDocuments_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("not JSON") << QByteArray("ERROR: something");
    QTest::newRow("empty output") << QByteArray();
    // Valid JSON, but the top level has to be an object.
    QTest::newRow("an array") << QByteArray("[]");
    // Unlike the optional members, the title is required, and null does not satisfy that.
    QTest::newRow("null title") << QByteArray(R"({"id": "v", "title": null})");
    QTest::newRow("missing id") << QByteArray(R"({"title": "t"})");
    QTest::newRow("numeric id") << QByteArray(R"({"id": 5, "title": "t"})");
    QTest::newRow("duration as text") << video(R"("duration": "12")");
    QTest::newRow("thumbnail as number") << video(R"("thumbnail": 1)");
    QTest::newRow("formats as object") << video(R"("formats": {})");
    QTest::newRow("format not an object") << video(R"("formats": ["137"])");
    QTest::newRow("format without id") << video(R"("formats": [{"ext": "mp4"}])");
    QTest::newRow("fractional height") << withFormat(R"("height": 240.5)");
    QTest::newRow("height as text") << withFormat(R"("height": "240")");
    // A whole number, but far above 2^63 - 1, so it must be refused and not clamped or wrapped.
    QTest::newRow("size beyond 64 bits") << withFormat(R"("filesize": 1e30)");
    // The smallest qint64 is -9223372036854775808; this is one less.
    QTest::newRow("size one below the 64-bit minimum")
        << withFormat(R"("filesize": -9223372036854775809)");
    // One more than the largest accepted size in formatRules, which pins the upper limit from both
    // sides.
    QTest::newRow("size 2^63 written with .0") << withFormat(R"("filesize": 9223372036854775808.0)");
    // Doubles of this size are 16 apart, so the .9 would vanish and the value would pass for a
    // whole number. The fraction must be noticed in the text itself.
    QTest::newRow("fraction a double would lose") << withFormat(R"("filesize": 82110862415960271.9)");
    // The approximate size is checked for its type even when the exact one is present and would be
    // used.
    QTest::newRow("approximate size as text") << withFormat(R"("filesize": 7, "filesize_approx": "x")");
}

void TestYtdlpDocuments::rejectsMalformedDocuments()
{
    QFETCH(QByteArray, json);
    // An exception of another type fails the row too, so errors from a JSON library must not leak
    // out in place of JsonDecodingError.
    QVERIFY_THROWS_EXCEPTION(JsonDecodingError, VideoInfo::fromJson(json));
}

// The two result columns are different views of one dump: ids has an id for each entry in the
// document, while entries holds those that have a link.
void TestYtdlpDocuments::decodesPlaylists_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<PlaylistEntry>>("entries");

    // Entry b has no url, so it appears among the ids but not among the entries. The unknown
    // "extra" does no harm.
    QTest::newRow("entry without url left out")
        << QByteArray(R"({"title": "List", "entries": [
               {"id": "a", "title": "A", "url": "http://x/a"},
               {"id": "b", "title": "B"},
               {"id": "c", "title": "C", "url": "http://x/c", "extra": 1}]})")
        << QStringList{u"a"_s, u"b"_s, u"c"_s}
        << QList<PlaylistEntry>{{u"A"_s, u"http://x/a"_s}, {u"C"_s, u"http://x/c"_s}};
    // The entry's title is null, so its id is used. The list itself has no title either, which is
    // accepted.
    QTest::newRow("null title falls back to id")
        << QByteArray(R"({"entries": [{"id": "abc", "title": null, "url": "http://x/abc"}]})")
        << QStringList{u"abc"_s} << QList<PlaylistEntry>{{u"abc"_s, u"http://x/abc"_s}};
    // An empty list is a valid playlist, in contrast to a document whose "entries" is missing or
    // null.
    QTest::newRow("empty") << QByteArray(R"({"title": null, "entries": []})") << QStringList()
                           << QList<PlaylistEntry>();
}

void TestYtdlpDocuments::decodesPlaylists()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, ids);
    QFETCH(QList<PlaylistEntry>, entries);

    const YtDlpPlaylistDump dump = YtDlpPlaylistDump::fromJson(json);
    QCOMPARE(dump.entryIds(), ids);
    QCOMPARE(dump.asPlaylistEntries(), entries);
}

void TestYtdlpDocuments::rejectsMalformedPlaylists_data()
{
    QTest::addColumn<QByteArray>("json");

    // A dump is told from a video by "entries"; YtdlpClient::dumpPlaylist reports a link to one
    // video as a decoding error for the same reason.
    QTest::newRow("single video") << video({});
    // Null is not read as an empty list here, although null formats are accepted in a video.
    QTest::newRow("entries null") << QByteArray(R"({"entries": null})");
    QTest::newRow("entry without id") << QByteArray(R"({"entries": [{"url": "http://x"}]})");
    QTest::newRow("numeric id") << QByteArray(R"({"entries": [{"id": 3}]})");
    QTest::newRow("null entry") << QByteArray(R"({"entries": [null]})");
    // A url may be missing, but if it is there it has to be text; a wrong type is an error and not
    // a reason to skip the entry.
    QTest::newRow("url as number") << QByteArray(R"({"entries": [{"id": "a", "url": 1}]})");
    QTest::newRow("title as array") << QByteArray(R"({"title": [], "entries": []})");
}

void TestYtdlpDocuments::rejectsMalformedPlaylists()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(JsonDecodingError, YtDlpPlaylistDump::fromJson(json));
}

void TestYtdlpDocuments::parsesWarnings_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("warnings");

    // Blanks are trimmed around the line and after the marker before comparing, so the second line
    // yields "a" again and is dropped. The order of first appearance is kept.
    QTest::newRow("trimmed and deduplicated")
        << QStringList{u"WARNING: a"_s, u"   WARNING:   a  "_s, u"WARNING: b"_s}
        << QStringList{u"a"_s, u"b"_s};
    // A marker with nothing behind it gives no warning at all, not an empty one.
    QTest::newRow("marker alone") << QStringList{u"WARNING:"_s, u"WARNING:   "_s} << QStringList();
    QTest::newRow("errors and lower case ignored")
        << QStringList{u"ERROR: x"_s, u"warning: y"_s, u"WARNING: z"_s} << QStringList{u"z"_s};
}

void TestYtdlpDocuments::parsesWarnings()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, warnings);
    QCOMPARE(YtdlpClient::parseWarnings(lines), warnings);
}

void TestYtdlpDocuments::buildsFailureMessages_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");

    QTest::newRow("warning then error") << QStringList{u"WARNING: w"_s, u"ERROR: broken"_s}
                                        << u"ERROR: broken"_s;
    QTest::newRow("only a warning") << QStringList{u"WARNING: w"_s} << u"WARNING: w"_s;
    QTest::newRow("no lines") << QStringList() << QString();
    // Lines without the warning marker count as errors even without "ERROR:". They are trimmed,
    // the empty one is left out, and the rest are joined by line feeds.
    QTest::newRow("several errors joined and trimmed")
        << QStringList{u"  first"_s, u"WARNING: w"_s, u"second  "_s, u""_s}
        << u"first\nsecond"_s;
    // Once the warning is set aside just a blank line is left, which would give an empty message.
    // The full set of lines is used instead, and the blank one adds nothing to it.
    QTest::newRow("blank errors fall back to all lines")
        << QStringList{u"WARNING: w"_s, u"   "_s} << u"WARNING: w"_s;
}

void TestYtdlpDocuments::buildsFailureMessages()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    QCOMPARE(YtdlpClient::failureMessage(lines), message);
}

// Complete lists are compared because order matters: whatever follows "--" is taken as a link, so
// the options must stand before it and the link after it. The link "-x" would otherwise be read as
// an option.
void TestYtdlpDocuments::commandArguments()
{
    // yt-dlp's -j prints one document per video, which is why a second document tells the client
    // that the link was a playlist. The missing last value adds no argument.
    QCOMPARE(YtdlpClient::fetchArguments(u"-x"_s, u"firefox"_s, std::nullopt),
             (QStringList{u"-j"_s, u"--no-playlist"_s, u"--cookies-from-browser"_s, u"firefox"_s,
                          u"--"_s, u"-x"_s}));
    // With -J the whole list is a single document. The limit of 5 becomes two separate arguments,
    // the option and its number.
    QCOMPARE(YtdlpClient::dumpArguments(u"http://c"_s, 5),
             (QStringList{u"-J"_s, u"--flat-playlist"_s, u"--no-warnings"_s,
                          u"--playlist-end"_s, u"5"_s, u"--"_s, u"http://c"_s}));
    // Without a limit the option and its number are both left out, so the entire list is
    // requested.
    QCOMPARE(YtdlpClient::dumpArguments(u"http://c"_s, std::nullopt),
             (QStringList{u"-J"_s, u"--flat-playlist"_s, u"--no-warnings"_s, u"--"_s,
                          u"http://c"_s}));
}

// The class is declared in a .cpp file, so the moc output has to be included after it for Q_OBJECT
// to link.
QTEST_GUILESS_MAIN(TestYtdlpDocuments)
#include "tst_ytdlp_documents.moc"
