/*
 * Pins down the text exchanged with yt-dlp: the argument list a download request turns into, and
 * the reading of the progress, byte count and playlist lines those arguments make it print. The
 * templates in the expected arguments and the sample lines in the parser tables describe the same
 * format, so a change to one side has to be carried to the other. Byte counts then feed a rate
 * measurement, which stands in where yt-dlp's own speed or time left says nothing. The checks work
 * on plain values: yt-dlp is not started and no clock is waited for.
 */
#include "domain/DownloadManager.h"
#include "domain/DownloadProgress.h"
#include "domain/TransferRate.h"
#include "domain/YtdlpClient.h"

#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The same folder is spelled out again in the expected -o paths below, so changing it here means
// changing those too.
const QString tempDir = u"/tmp/wex/7"_s;

// The arguments expected in every row, in this order. The selector after -f and the mp4 come from
// plainRequest(), and the folder from tempDir. The request's title and output folder do not
// appear: yt-dlp writes into the temporary folder. In the progress template the comma names a
// fallback, so an estimated total is printed when the exact one is missing. The bar in
// playlist_index|) gives an empty default, so a single video prints "WEX-ENTRY|" with nothing
// after it.
const QStringList fixedPart{
    u"-f"_s,
    u"bv*+ba/b"_s,
    u"--merge-output-format"_s,
    u"mp4"_s,
    u"-o"_s,
    u"/tmp/wex/7/%(title)s.%(ext)s"_s,
    u"--quiet"_s,
    u"--no-warnings"_s,
    u"--no-playlist"_s,
    u"--progress"_s,
    u"--newline"_s,
    u"--progress-template"_s,
    u"download:WEX-BYTES|%(progress.downloaded_bytes)s|%(progress.total_bytes,progress.total_bytes_estimate)s"
    u"|%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s"_s,
    u"--print"_s,
    u"after_move:filepath"_s,
    u"--print"_s,
    u"video:WEX-ENTRY|%(playlist_index|)s"_s,
    u"--retries"_s,
    u"10"_s,
    u"--fragment-retries"_s,
    u"10"_s,
    u"--retry-sleep"_s,
    u"http:exp=1:20"_s,
    u"--retry-sleep"_s,
    u"fragment:exp=1:20"_s,
    u"--download-archive"_s,
    u"/tmp/wex/7/.reelhold-archive"_s,
};

// The base the rows copy and then change. Members not named here keep their defaults, which the
// "everything off" row relies on to get the fixed part alone.
StartDownloadRequest plainRequest()
{
    return StartDownloadRequest{
        .url = u"https://example.org/v/1"_s,
        .title = u"Clip"_s,
        .formatSelector = u"bv*+ba/b"_s,
        .outputDir = u"/home/u/Downloads"_s,
        .outputFormat = u"mp4"_s,
        .subtitleLanguages = u"en,vi"_s,
    };
}

// The link comes last, behind "--", which ends the options: a link such as "-rf /" is then taken
// as a link and not as a switch.
QStringList tail(const QString &url = u"https://example.org/v/1"_s)
{
    return {u"--"_s, url};
}

} // namespace

// Table columns are stored by meta type, so types that Qt does not know must be declared before
// addColumn and QFETCH use them, and outside any namespace.
Q_DECLARE_METATYPE(StartDownloadRequest)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<DownloadProgress>)
Q_DECLARE_METATYPE(std::optional<DownloadProgressSample>)
using Counts = QList<std::pair<int, qint64>>; // milliseconds since the first, bytes so far
// The alias is needed: written out, the comma inside the pair would split the macro's argument in
// two.
Q_DECLARE_METATYPE(Counts)

class TestDownloadInvocation final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds a table by its name, the test's name plus _data, and runs the test once per
    // row. Renaming one of the two breaks the pair.
    void buildsArguments_data();
    void buildsArguments();
    void cookieRule_data();
    void cookieRule();
    void parsesProgressLines_data();
    void parsesProgressLines();
    void parsesCountingProgressLines_data();
    void parsesCountingProgressLines();
    void measuredRateFillsInWhatYtdlpLeftOut_data();
    void measuredRateFillsInWhatYtdlpLeftOut();
    void parsesPlaylistIndexLines_data();
    void parsesPlaylistIndexLines();
    void tempFolderIsPerDownloadUnderTheCache();
};

void TestDownloadInvocation::buildsArguments_data()
{
    QTest::addColumn<StartDownloadRequest>("request");
    QTest::addColumn<std::optional<QString>>("ffmpeg");
    QTest::addColumn<QStringList>("expected");

    // The request does name subtitle languages, yet no --sub-langs is expected: they count only
    // once embedding is on.
    QTest::newRow("everything off") << plainRequest() << std::optional<QString>()
                                    << fixedPart + tail();

    StartDownloadRequest embedAudio = plainRequest();
    embedAudio.embedMetadata = true;
    embedAudio.audioOnly = true;
    // Shows the order inside the embedding group: the ffmpeg path first, then the embed switches,
    // then audio extraction, then subtitles.
    QTest::newRow("embed with audio extraction, ffmpeg")
        << embedAudio << std::optional<QString>(u"/opt/bin/ffmpeg"_s)
        << fixedPart
               + QStringList{u"--ffmpeg-location"_s, u"/opt/bin/ffmpeg"_s,
                             u"--embed-thumbnail"_s, u"--embed-chapters"_s, u"--embed-metadata"_s,
                             u"-x"_s, u"--audio-format"_s, u"best"_s, u"--sub-langs"_s,
                             u"en,vi"_s, u"--embed-subs"_s}
               + tail();

    StartDownloadRequest embedEmptyLanguages = plainRequest();
    embedEmptyLanguages.embedMetadata = true;
    embedEmptyLanguages.subtitleLanguages.clear();
    // The empty text stays in the list as an argument of its own. Dropped, it would leave
    // --sub-langs to take --embed-subs as its value.
    QTest::newRow("embed keeps empty languages")
        << embedEmptyLanguages << std::optional<QString>()
        << fixedPart
               + QStringList{u"--embed-thumbnail"_s, u"--embed-chapters"_s, u"--embed-metadata"_s,
                             u"--sub-langs"_s, QString(), u"--embed-subs"_s}
               + tail();

    StartDownloadRequest audioWithoutEmbed = plainRequest();
    audioWithoutEmbed.audioOnly = true;
    // Audio extraction hangs on embedding: without embedMetadata the flag leaves no -x in the
    // list.
    QTest::newRow("audio only without embed adds nothing")
        << audioWithoutEmbed << std::optional<QString>() << fixedPart + tail();

    StartDownloadRequest emptyRate = plainRequest();
    emptyRate.rateLimit = QString();
    // A limit that is set but empty counts as no limit, so no --limit-rate with an empty value is
    // passed on.
    QTest::newRow("empty rate limit") << emptyRate << std::optional<QString>() << fixedPart + tail();

    // Every group at once, in its fixed order, and a link that looks like an option.
    StartDownloadRequest all = plainRequest();
    all.url = u"-rf /"_s;
    all.rateLimit = u"5M"_s;
    all.splitChapters = true;
    // Both cookie sources are set, and the expected list has just the file: the browser is left
    // out.
    all.cookiesBrowser = u"firefox"_s;
    all.cookiesFile = u"/home/u/cookies.txt"_s;
    all.useAria2c = true;
    QTest::newRow("rate, chapters, cookies, aria2c, dash link")
        << all << std::optional<QString>()
        << fixedPart
               + QStringList{u"--limit-rate"_s, u"5M"_s, u"--split-chapters"_s, u"-o"_s,
                             u"chapter:/tmp/wex/7/%(title)s - %(section_number)03d "
                             "%(section_title)s.%(ext)s"_s,
                             u"--cookies"_s, u"/home/u/cookies.txt"_s,
                             u"--external-downloader"_s, u"aria2c"_s,
                             u"--external-downloader-args"_s, u"aria2c:-x16 -s16 -k1M"_s}
               + tail(u"-rf /"_s);
}

void TestDownloadInvocation::buildsArguments()
{
    QFETCH(StartDownloadRequest, request);
    QFETCH(std::optional<QString>, ffmpeg);
    QFETCH(QStringList, expected);
    // Whole lists are compared, so a moved, repeated or extra argument fails as well as a missing
    // one.
    QCOMPARE(DownloadInvocation::buildArguments(request, tempDir, ffmpeg), expected);
}

// A cookie file goes before a browser, and a source that is set but empty is treated like one that
// is not set.
void TestDownloadInvocation::cookieRule_data()
{
    QTest::addColumn<std::optional<QString>>("browser");
    QTest::addColumn<std::optional<QString>>("file");
    QTest::addColumn<QStringList>("expected");

    using Text = std::optional<QString>;
    QTest::newRow("none") << Text() << Text() << QStringList();
    QTest::newRow("both empty") << Text(QString()) << Text(QString()) << QStringList();
    QTest::newRow("file wins") << Text(u"chrome"_s) << Text(u"/c.txt"_s)
                               << QStringList{u"--cookies"_s, u"/c.txt"_s};
    // An empty file name must not block the browser: the choice falls through to it.
    QTest::newRow("empty file, browser") << Text(u"chrome"_s) << Text(QString())
                                         << QStringList{u"--cookies-from-browser"_s, u"chrome"_s};
}

void TestDownloadInvocation::cookieRule()
{
    QFETCH(std::optional<QString>, browser);
    QFETCH(std::optional<QString>, file);
    QFETCH(QStringList, expected);

    // Starts with an argument already in the list, to show that the cookies are appended and what
    // was there stays in place.
    QStringList arguments{u"-j"_s};
    YtdlpClient::appendCookiesArg(arguments, browser, file);
    QCOMPARE(arguments, QStringList{u"-j"_s} + expected);
}

// A progress line is the marker and three texts parted by bars. An empty optional means "not a
// progress line", which differs from a progress line whose texts are empty.
void TestDownloadInvocation::parsesProgressLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<DownloadProgress>>("expected");

    using Progress = std::optional<DownloadProgress>;
    QTest::newRow("spaces trimmed") << u"WEX| 45.3%| 1.2MiB/s|00:10"_s
                                    << Progress({u"45.3%"_s, u"1.2MiB/s"_s, u"00:10"_s});
    QTest::newRow("two pieces") << u"WEX|a|b"_s << Progress();
    // The text is cut at the first two bars after the marker and the rest is the time left: a, b
    // and "c|d".
    QTest::newRow("bars stay in eta") << u"WEX|a|b|c|d"_s
                                      << Progress({u"a"_s, u"b"_s, u"c|d"_s});
    QTest::newRow("leading white space") << u" \t WEX|1%|2|3 "_s
                                         << Progress({u"1%"_s, u"2"_s, u"3"_s});
    // After trimming, "WEX|||" still has its three pieces, so it is accepted with empty texts.
    QTest::newRow("all empty") << u"  WEX|||  "_s << Progress({QString(), QString(), QString()});
    QTest::newRow("lower-case marker") << u"wex|a|b|c"_s << Progress();
    QTest::newRow("path line") << u"/home/u/clip.mp4"_s << Progress();
    // Trimming has limits: spaces, tabs and no-break spaces go, but a carriage return stays in the
    // last text. A caller that splits output at newlines gets it as part of the time left.
    QTest::newRow("carriage return is not trimmed")
        << u"WEX|1|2|3\r"_s << Progress({u"1"_s, u"2"_s, u"3\r"_s});
    QTest::newRow("no-break space trimmed") << u"\u00a0WEX|1|2|3\u00a0"_s
                                            << Progress({u"1"_s, u"2"_s, u"3"_s});
}

void TestDownloadInvocation::parsesProgressLines()
{
    QFETCH(QString, line);
    QFETCH(std::optional<DownloadProgress>, expected);
    QCOMPARE(parseDownloadProgressLine(line), expected);
}

// The counting form puts bytes so far and total bytes in front of the same three texts. Counts may
// be missing without spoiling the line, but missing texts do spoil it.
void TestDownloadInvocation::parsesCountingProgressLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<DownloadProgressSample>>("expected");

    using Sample = std::optional<DownloadProgressSample>;
    // An estimated total can have a fraction, which is cut off: 2097152.5 becomes 2097152.
    QTest::newRow("counts and texts")
        << u"WEX-BYTES|1048576|2097152.5| 50.0%|   0.00B/s| Unknown"_s
        << Sample({{u"50.0%"_s, u"0.00B/s"_s, u"Unknown"_s}, 1048576, 2097152});
    // NA leaves that count empty rather than zero, so an unknown total cannot be mistaken for a
    // finished or empty file.
    QTest::newRow("counts not known") << u"WEX-BYTES|NA|NA|1%|2|3"_s
                                      << Sample({{u"1%"_s, u"2"_s, u"3"_s}, std::nullopt, std::nullopt});
    QTest::newRow("bars stay in eta") << u"WEX-BYTES|5|9|a|b|c|d"_s
                                      << Sample({{u"a"_s, u"b"_s, u"c|d"_s}, 5, 9});
    // Two counts and two texts: the third text is missing, so the line is refused although its
    // counts could be read.
    QTest::newRow("texts missing a piece") << u"WEX-BYTES|5|9|a|b"_s << Sample();
    QTest::newRow("counts only") << u"WEX-BYTES|5|9"_s << Sample();
    // Lines of the plain template, as a stand-in or an older argument list prints them.
    QTest::newRow("plain line") << u" WEX| 45.3%|1.2MiB/s|00:10"_s
                                << Sample({{u"45.3%"_s, u"1.2MiB/s"_s, u"00:10"_s}, std::nullopt, std::nullopt});
    QTest::newRow("plain line, two pieces") << u"WEX|a|b"_s << Sample();
    QTest::newRow("entry line") << u"WEX-ENTRY|3"_s << Sample();
}

void TestDownloadInvocation::parsesCountingProgressLines()
{
    QFETCH(QString, line);
    QFETCH(std::optional<DownloadProgressSample>, expected);
    QCOMPARE(parseDownloadProgressSample(line), expected);
    // The plain reading of the same line is untouched by the counting one.
    if (!line.trimmed().startsWith(u"WEX-BYTES|"_s) && expected)
        QCOMPARE(parseDownloadProgressLine(line), expected->progress);
}

// The rate is the bytes gained over the time between the oldest kept count and the newest, and the
// time left is the remaining bytes divided by the rate. Either fills in only for a text that says
// nothing, such as an empty one, "Unknown" or a speed of zero. Where no rate can be measured,
// yt-dlp's text stays as it was.
void TestDownloadInvocation::measuredRateFillsInWhatYtdlpLeftOut_data()
{
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("eta");
    QTest::addColumn<std::optional<qint64>>("total");
    QTest::addColumn<QString>("shownSpeed");
    QTest::addColumn<QString>("shownEta");

    // 200000 bytes in 2 s are 100000 bytes per second, or 97.66 KiB/s. With a total of 1200000,
    // the missing 1000000 bytes take 10 s.
    const Counts steady{{0, 0}, {1000, 100000}, {2000, 200000}};
    QTest::newRow("zero speed, unknown time") << steady << u"0.00B/s"_s << u"Unknown"_s << std::optional<qint64>(1200000)
                                              << u"97.66KiB/s"_s << u"00:10"_s;
    // The speed can be measured without a total, but the time left cannot, so its NA stays.
    QTest::newRow("unknown speed, no total") << steady << u"Unknown B/s"_s << u"NA"_s << std::optional<qint64>()
                                             << u"97.66KiB/s"_s << u"NA"_s;
    // The total equals the last count, so nothing is left to fetch and the time is 00:00.
    QTest::newRow("empty speed") << steady << QString() << QString() << std::optional<qint64>(200000)
                                 << u"97.66KiB/s"_s << u"00:00"_s;
    // Newer versions often give a speed but no time left.
    QTest::newRow("yt-dlp's own speed wins") << steady << u"1.00MiB/s"_s << u"Unknown"_s << std::optional<qint64>(1200000)
                                             << u"1.00MiB/s"_s << u"00:10"_s;
    // Speed and time are decided separately: the zero speed is replaced by the measured one, while
    // 00:03 is kept although the measured rate would give 00:10.
    QTest::newRow("yt-dlp's own time wins") << steady << u"0.00B/s"_s << u"00:03"_s << std::optional<qint64>(1200000)
                                            << u"97.66KiB/s"_s << u"00:03"_s;
    QTest::newRow("one count is no rate") << Counts{{0, 500000}} << u"0.00B/s"_s << u"NA"_s
                                          << std::optional<qint64>(1200000) << u"0.00B/s"_s << u"NA"_s;
    // 100 ms is too little to judge by: 500000 bytes in that time would show as almost 5 MiB/s.
    QTest::newRow("too short a span") << Counts{{0, 0}, {100, 500000}} << u"0.00B/s"_s << u"NA"_s
                                      << std::optional<qint64>(1200000) << u"0.00B/s"_s << u"NA"_s;
    // A burst in the last fragment is averaged with the seconds before it.
    QTest::newRow("a burst is smoothed")
        << Counts{{0, 0}, {1000, 100000}, {2000, 200000}, {3000, 300000}, {3100, 600000}}
        << u"0.00B/s"_s << u"NA"_s << std::optional<qint64>(600000) << u"189.01KiB/s"_s << u"00:00"_s;
    // Only the last few seconds count: a slow start is forgotten.
    QTest::newRow("window slides") << Counts{{0, 0}, {10000, 10000}, {11000, 1010000}, {13000, 3010000}}
                                   << u"0.00B/s"_s << u"NA"_s << std::optional<qint64>(4010000)
                                   << u"976.56KiB/s"_s << u"00:01"_s;
    // The next file of the download (audio after video) counts from zero again; the rate
    // carries on over both.
    QTest::newRow("next file carries on") << Counts{{0, 0}, {2000, 900000}, {2500, 1000}} << u"0.00B/s"_s
                                          << u"NA"_s << std::optional<qint64>(5000) << u"351.95KiB/s"_s
                                          << u"00:00"_s;
    // 1000 bytes per second with 3723000 bytes to go make 3723 s, which is 1 h, 2 min and 3 s. The
    // hours appear only when needed: shorter times above have two parts.
    QTest::newRow("hours") << Counts{{0, 0}, {1000, 1000}} << u"0B/s"_s << u"Unknown"_s
                           << std::optional<qint64>(3723000 + 1000) << u"1000.00B/s"_s << u"01:02:03"_s;
    // No byte was gained in 2 s. A measured rate of zero is not used, as no time left could be
    // worked out from it.
    QTest::newRow("nothing arrived") << Counts{{0, 1000}, {2000, 1000}} << u"0.00B/s"_s << u"NA"_s
                                     << std::optional<qint64>(5000) << u"0.00B/s"_s << u"NA"_s;
}

void TestDownloadInvocation::measuredRateFillsInWhatYtdlpLeftOut()
{
    QFETCH(Counts, counts);
    QFETCH(QString, speed);
    QFETCH(QString, eta);
    QFETCH(std::optional<qint64>, total);
    QFETCH(QString, shownSpeed);
    QFETCH(QString, shownEta);

    TransferRate rate;
    // The times are made by adding offsets to one start, so the rows run without waiting and their
    // results depend on the differences alone.
    const TransferRate::Clock::time_point start = TransferRate::Clock::now();
    for (const auto &[milliseconds, bytes] : counts)
        rate.note(bytes, start + std::chrono::milliseconds(milliseconds));
    // The sample carries the last count noted, so a row needs at least one count.
    const DownloadProgressSample sample{{u"5.0%"_s, speed, eta}, counts.last().second, total};
    // The percentage goes in and must come out unchanged: filling in touches speed and time left.
    QCOMPARE(rate.fillIn(sample), (DownloadProgress{u"5.0%"_s, shownSpeed, shownEta}));
}

// Tells "an entry without an index", an empty text, from "not an entry line", an empty optional.
// NA from yt-dlp is read as no index.
void TestDownloadInvocation::parsesPlaylistIndexLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<QString>>("expected");

    using Index = std::optional<QString>;
    QTest::newRow("entry") << u"WEX-ENTRY|3"_s << Index(u"3"_s);
    QTest::newRow("single video") << u"WEX-ENTRY|"_s << Index(QString());
    QTest::newRow("not available") << u"WEX-ENTRY| NA "_s << Index(QString());
    QTest::newRow("progress line") << u"WEX|1%|2|3"_s << Index();
    // The marker counts at the start of the line only, so a file path that contains it is not
    // taken for an entry.
    QTest::newRow("path line") << u"/home/u/WEX-ENTRY|1.mp4"_s << Index();
}

void TestDownloadInvocation::parsesPlaylistIndexLines()
{
    QFETCH(QString, line);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(parsePlaylistIndexLine(line), expected);
}

// The download's number is the last part of the path, which keeps the files of downloads with
// different numbers apart.
void TestDownloadInvocation::tempFolderIsPerDownloadUnderTheCache()
{
    // The generic cache folder is shared by the user's programs and has no application name in it,
    // which is why the expected path adds one itself.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QCOMPARE(DownloadInvocation::tempDownloadDir(42), cache + u"/wex-downloader/42"_s);
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestDownloadInvocation)
#include "tst_download_invocation.moc"
