#include "domain/DownloadManager.h"
#include "domain/DownloadProgress.h"
#include "domain/YtdlpClient.h"

#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString tempDir = u"/tmp/wex/7"_s;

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
    u"download:WEX|%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s"_s,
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

QStringList tail(const QString &url = u"https://example.org/v/1"_s)
{
    return {u"--"_s, url};
}

} // namespace

Q_DECLARE_METATYPE(StartDownloadRequest)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<DownloadProgress>)

class TestDownloadInvocation final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildsArguments_data();
    void buildsArguments();
    void cookieRule_data();
    void cookieRule();
    void parsesProgressLines_data();
    void parsesProgressLines();
    void parsesPlaylistIndexLines_data();
    void parsesPlaylistIndexLines();
    void tempFolderIsPerDownloadUnderTheCache();
};

void TestDownloadInvocation::buildsArguments_data()
{
    QTest::addColumn<StartDownloadRequest>("request");
    QTest::addColumn<std::optional<QString>>("ffmpeg");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("everything off") << plainRequest() << std::optional<QString>()
                                    << fixedPart + tail();

    StartDownloadRequest embedAudio = plainRequest();
    embedAudio.embedMetadata = true;
    embedAudio.audioOnly = true;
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
    QTest::newRow("embed keeps empty languages")
        << embedEmptyLanguages << std::optional<QString>()
        << fixedPart
               + QStringList{u"--embed-thumbnail"_s, u"--embed-chapters"_s, u"--embed-metadata"_s,
                             u"--sub-langs"_s, QString(), u"--embed-subs"_s}
               + tail();

    StartDownloadRequest audioWithoutEmbed = plainRequest();
    audioWithoutEmbed.audioOnly = true;
    QTest::newRow("audio only without embed adds nothing")
        << audioWithoutEmbed << std::optional<QString>() << fixedPart + tail();

    StartDownloadRequest emptyRate = plainRequest();
    emptyRate.rateLimit = QString();
    QTest::newRow("empty rate limit") << emptyRate << std::optional<QString>() << fixedPart + tail();

    // Every group at once, in its fixed order, and a link that looks like an option.
    StartDownloadRequest all = plainRequest();
    all.url = u"-rf /"_s;
    all.rateLimit = u"5M"_s;
    all.splitChapters = true;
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
    QCOMPARE(DownloadInvocation::buildArguments(request, tempDir, ffmpeg), expected);
}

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
    QTest::newRow("empty file, browser") << Text(u"chrome"_s) << Text(QString())
                                         << QStringList{u"--cookies-from-browser"_s, u"chrome"_s};
}

void TestDownloadInvocation::cookieRule()
{
    QFETCH(std::optional<QString>, browser);
    QFETCH(std::optional<QString>, file);
    QFETCH(QStringList, expected);

    QStringList arguments{u"-j"_s};
    YtdlpClient::appendCookiesArg(arguments, browser, file);
    QCOMPARE(arguments, QStringList{u"-j"_s} + expected);
}

void TestDownloadInvocation::parsesProgressLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<DownloadProgress>>("expected");

    using Progress = std::optional<DownloadProgress>;
    QTest::newRow("spaces trimmed") << u"WEX| 45.3%| 1.2MiB/s|00:10"_s
                                    << Progress({u"45.3%"_s, u"1.2MiB/s"_s, u"00:10"_s});
    QTest::newRow("two pieces") << u"WEX|a|b"_s << Progress();
    QTest::newRow("bars stay in eta") << u"WEX|a|b|c|d"_s
                                      << Progress({u"a"_s, u"b"_s, u"c|d"_s});
    QTest::newRow("leading white space") << u" \t WEX|1%|2|3 "_s
                                         << Progress({u"1%"_s, u"2"_s, u"3"_s});
    QTest::newRow("all empty") << u"  WEX|||  "_s << Progress({QString(), QString(), QString()});
    QTest::newRow("lower-case marker") << u"wex|a|b|c"_s << Progress();
    QTest::newRow("path line") << u"/home/u/clip.mp4"_s << Progress();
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

void TestDownloadInvocation::parsesPlaylistIndexLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<QString>>("expected");

    using Index = std::optional<QString>;
    QTest::newRow("entry") << u"WEX-ENTRY|3"_s << Index(u"3"_s);
    QTest::newRow("single video") << u"WEX-ENTRY|"_s << Index(QString());
    QTest::newRow("not available") << u"WEX-ENTRY| NA "_s << Index(QString());
    QTest::newRow("progress line") << u"WEX|1%|2|3"_s << Index();
    QTest::newRow("path line") << u"/home/u/WEX-ENTRY|1.mp4"_s << Index();
}

void TestDownloadInvocation::parsesPlaylistIndexLines()
{
    QFETCH(QString, line);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(parsePlaylistIndexLine(line), expected);
}

void TestDownloadInvocation::tempFolderIsPerDownloadUnderTheCache()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QCOMPARE(DownloadInvocation::tempDownloadDir(42), cache + u"/wex-downloader/42"_s);
}

QTEST_GUILESS_MAIN(TestDownloadInvocation)
#include "tst_download_invocation.moc"
