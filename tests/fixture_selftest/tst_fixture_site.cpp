/*
 * Runs real yt-dlp and ffprobe processes against a local fixture site, and runs small scripts
 * built by FakeTool, to pin down the output, exit codes and files that other tests can build on.
 * One site is started before the first test and shared by the rest, so its catalogue grows as
 * tests run; each test publishes under its own ids before it starts the tool. Most tests pass a
 * command to runTool and inspect the captured result. Those that must act while a process is still
 * running, or watch it fail to start, drive QProcess themselves.
 */
#include "FakeTool.h"
#include "FixtureMedia.h"
#include "FixtureSite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// What one finished run of a tool left behind.
Q_DECLARE_METATYPE(FixtureVideo)

struct ToolRun
{
    // Check this before exitCode: a program that timed out or never started leaves no meaningful
    // exit code.
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

static ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs = 60'000)
{
    QProcess process;
    // Arguments go to the program as a list, with no shell in between, so spaces, quotes and
    // percent signs need no escaping.
    process.start(program, arguments);
    ToolRun run;
    // False on a timeout and also when the program could not be started. True only says that the
    // process ended, even if it crashed.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        // Waits for the killed process to be gone, so that it is not still running when QProcess
        // is destroyed and its last output can be read below.
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

static QJsonObject jsonOf(const ToolRun &run)
{
    // Output that is not a JSON object gives an empty object, so a failed run shows up as missing
    // values in the caller's comparisons.
    return QJsonDocument::fromJson(run.out).object();
}

static QString describe(const ToolRun &run)
{
    // Passing all values in one arg() call fills the places in a single pass, so a "%1" inside the
    // error output is not replaced by mistake.
    return u"finished %1, exit code %2, error output:\n%3"_s.arg(
        run.finished ? u"yes"_s : u"no (killed)"_s, QString::number(run.exitCode), QString::fromUtf8(run.err));
}

// The download invocation the application builds, without the optional groups.
static QStringList downloadArguments(const QString &folder, const QString &format)
{
    // --quiet would also silence progress, so --progress turns it back on, and --newline ends each
    // update with a line feed instead of redrawing one line. The "download:" prefix selects the
    // template type and is not printed. What remains on standard output is WEX lines plus the
    // final path from after_move. Callers append their extra options, then "--" and the link.
    return {u"-f"_s, format, u"--merge-output-format"_s, u"mp4"_s,
            u"-o"_s, folder + u"/%(title)s.%(ext)s"_s,
            u"--quiet"_s, u"--no-warnings"_s, u"--no-playlist"_s, u"--progress"_s, u"--newline"_s,
            u"--progress-template"_s,
            u"download:WEX|%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s"_s,
            u"--print"_s, u"after_move:filepath"_s,
            u"--ffmpeg-location"_s, FixtureSite::ffmpegPath()};
}

static QList<QByteArray> nonEmptyLines(const QByteArray &out)
{
    QList<QByteArray> lines = out.split('\n');
    // Splitting text that ends in a line feed leaves an empty last element, which would otherwise
    // count as a line.
    lines.removeAll(QByteArray());
    return lines;
}

static QList<QByteArray> progressLines(const QByteArray &out)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : nonEmptyLines(out)) {
        // Trimming is only for the test; the line is stored as it was printed.
        if (line.trimmed().startsWith("WEX|"))
            lines.append(line);
    }
    return lines;
}

static QList<QByteArray> otherLines(const QByteArray &out)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : nonEmptyLines(out)) {
        // The exact complement of progressLines: a non-empty line lands in one list or the other.
        // An unexpected message therefore breaks the comparisons with the printed path.
        if (!line.trimmed().startsWith("WEX|"))
            lines.append(line);
    }
    return lines;
}

static double percentOf(const QByteArray &progressLine)
{
    // For "WEX| 42.5%|1MiB/s|00:03" field 1 is " 42.5%", trimmed to "42.5%" and cut to 42.5. Text
    // that is not a number gives 0. The field must not be blank, since chopped(1) needs a
    // character to remove.
    return progressLine.split('|').value(1).trimmed().chopped(1).toDouble();
}

// ffprobe's view of a media file: "video:240", "audio", one entry per stream, then the duration.
static QStringList probe(const QString &file)
{
    const ToolRun run = runTool(FixtureSite::ffprobePath(),
                                {u"-v"_s, u"error"_s, u"-show_entries"_s, u"stream=codec_type,height:format=duration"_s,
                                 u"-of"_s, u"json"_s, file});
    QStringList facts;
    const QJsonObject json = jsonOf(run);
    for (const QJsonValue &stream : json.value(u"streams"_s).toArray()) {
        const QJsonObject object = stream.toObject();
        const QString type = object.value(u"codec_type"_s).toString();
        // Only streams that have a height get the number, so an audio stream is listed by its type
        // alone.
        facts.append(object.contains(u"height"_s) ? u"%1:%2"_s.arg(type).arg(object.value(u"height"_s).toInt())
                                                   : type);
    }
    const double seconds = json.value(u"format"_s).toObject().value(u"duration"_s).toString().toDouble();
    facts.append(u"%1 s"_s.arg(qRound(seconds)));
    return facts;
}

class TestFixtureSite final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void infoFetchDescribesTheVideo();
    void infoFetchReadsTheCatalogueOnEveryRun();
    void extractionProblemsBecomeToolMessages_data();
    void extractionProblemsBecomeToolMessages();
    void flatListingIsNewestFirstAndLimited();
    void flatListingKeepsEntriesWithoutLinkOrTitle();
    void downloadMergesDashFormatsIntoOneFile();
    void splitChaptersWritesOneFilePerChapter();
    void throttledDownloadResumesAfterAKill();
    void serverExitsWhenItsInputCloses();
    void fakeToolWritesExactBytesAndExitCode();
    void fakeToolHangsUntilTerminated();
    void fakeToolRecordsItsArguments_data();
    void fakeToolRecordsItsArguments();
    void notExecutableFakeToolCannotStart();

private:
    ToolRun ytDlp(const QStringList &arguments) const
    {
        return runTool(FixtureSite::ytDlpPath(), arguments);
    }

    FixtureSite m_site;
    // Parent of the per-test download folders, and also the place where the fake tools are
    // written.
    QTemporaryDir m_scratch;
};

void TestFixtureSite::initTestCase()
{
    QElapsedTimer timer;
    timer.start();
    // Nothing else can run without the site, and a failure in initTestCase() makes QtTest skip all
    // the tests.
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(!FixtureSite::ffprobePath().isEmpty());
    QVERIFY(m_scratch.isValid());
    qInfo("fixture site on port %d, ready after %lld ms", int(m_site.port()), timer.elapsed());
}

void TestFixtureSite::infoFetchDescribesTheVideo()
{
    QVERIFY(m_site.setVideo(u"intro"_s, u"Fixture intro"_s));

    // The "--" ends the options, so whatever follows is taken as a link even if it begins with a
    // dash.
    const ToolRun run = ytDlp({u"-j"_s, u"--no-playlist"_s, u"--"_s, m_site.videoUrl(u"intro"_s)});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    const QJsonObject info = jsonOf(run);

    // The test extractor, not the generic one, must have handled the link.
    QCOMPARE(info.value(u"extractor"_s).toString(), u"reelhold:fixture"_s);
    QCOMPARE(info.value(u"id"_s).toString(), u"intro"_s);
    QCOMPARE(info.value(u"title"_s).toString(), u"Fixture intro"_s);
    QCOMPARE(info.value(u"thumbnail"_s).toString(), m_site.thumbnailUrl());
    QCOMPARE(info.value(u"duration"_s).toDouble(), double(FixtureMedia::durationSeconds));
    QStringList chapters;
    for (const QJsonValue &chapter : info.value(u"chapters"_s).toArray())
        chapters.append(chapter.toObject().value(u"title"_s).toString());
    QCOMPARE(chapters, FixtureMedia::chapterTitles());

    QSet<int> videoOnlyHeights;
    int audioOnly = 0;
    int progressive = 0;
    for (const QJsonValue &value : info.value(u"formats"_s).toArray()) {
        const QJsonObject format = value.toObject();
        // A missing or null codec falls back to "none", the word yt-dlp itself uses for an absent
        // stream, so both cases count as no video.
        const bool hasVideo = format.value(u"vcodec"_s).toString(u"none"_s) != u"none"_s;
        const bool hasAudio = format.value(u"acodec"_s).toString(u"none"_s) != u"none"_s;
        if (hasVideo && !hasAudio)
            videoOnlyHeights.insert(format.value(u"height"_s).toInt());
        // The condition adds 1 or 0, which counts the formats that have sound but no picture.
        audioOnly += !hasVideo && hasAudio;
        if (hasVideo && hasAudio) {
            ++progressive;
            QCOMPARE(format.value(u"height"_s).toInt(), FixtureMedia::progressiveHeight);
            // The advertised size must equal the size of the media file really served, not an
            // estimate.
            QCOMPARE(format.value(u"filesize"_s).toInteger(), FixtureMedia::shared().progressiveBytes());
        }
    }
    // A set ignores order and repeats, so this checks which heights are offered, not how many
    // formats share one.
    QCOMPARE(videoOnlyHeights, (QSet<int>{FixtureMedia::dashHeights[0], FixtureMedia::dashHeights[1]}));
    QCOMPARE(audioOnly, 1);
    QCOMPARE(progressive, 1);
}

void TestFixtureSite::infoFetchReadsTheCatalogueOnEveryRun()
{
    // The link depends on the id alone, so the same command can be used before and after the
    // rename.
    const QStringList fetch{u"-j"_s, u"--no-playlist"_s, u"--"_s, m_site.videoUrl(u"renamed"_s)};
    QVERIFY(m_site.setVideo(u"renamed"_s, u"Before"_s));
    QCOMPARE(jsonOf(ytDlp(fetch)).value(u"title"_s).toString(), u"Before"_s);

    const QString after = u"Tiếng Việt: sau khi đổi tên"_s;
    // Publishing the same id again replaces its entry while the server keeps running. The accented
    // title also checks that UTF-8 survives from the catalogue to the JSON output.
    QVERIFY(m_site.setVideo(u"renamed"_s, after));
    QCOMPARE(jsonOf(ytDlp(fetch)).value(u"title"_s).toString(), after);
}

void TestFixtureSite::extractionProblemsBecomeToolMessages_data()
{
    QTest::addColumn<QString>("videoId");
    QTest::addColumn<FixtureVideo>("video");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("errorOutput");

    // The default-constructed video makes the test remove the id, so the message comes from a
    // failed lookup.
    QTest::newRow("not in the catalogue") << u"gone"_s << FixtureVideo{} << 1
                                          << QByteArray("ERROR: [reelhold:fixture] gone: This video is unavailable\n");
    QTest::newRow("extraction error") << u"private"_s
                                      << FixtureVideo{.title = u"x"_s, .error = u"Private video"_s} << 1
                                      << QByteArray("ERROR: [reelhold:fixture] private: Private video\n");
    // A warning alone leaves the exit code at 0, so callers cannot treat any error output as
    // failure.
    QTest::newRow("warning only") << u"odd"_s << FixtureVideo{.title = u"Odd"_s, .warning = u"Odd formats"_s}
                                  << 0 << QByteArray("WARNING: [reelhold:fixture] odd: Odd formats\n");
    // Both lines go to the same stream, with the warning before the error that ends the run.
    QTest::newRow("warning then error")
        << u"both"_s << FixtureVideo{.title = u"x"_s, .warning = u"First"_s, .error = u"Then this"_s} << 1
        << QByteArray("WARNING: [reelhold:fixture] both: First\nERROR: [reelhold:fixture] both: Then this\n");
}

void TestFixtureSite::extractionProblemsBecomeToolMessages()
{
    QFETCH(QString, videoId);
    QFETCH(FixtureVideo, video);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, errorOutput);
    // An empty video in the table stands for an id the catalogue does not hold.
    if (video == FixtureVideo{})
        QVERIFY(m_site.removeVideo(videoId));
    else
        QVERIFY(m_site.setVideo(videoId, video));

    // Unlike the listing tests this passes no --no-warnings, since the warning rows need the text
    // on standard error.
    const ToolRun run = ytDlp({u"-j"_s, u"--no-playlist"_s, u"--"_s, m_site.videoUrl(videoId)});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    // Compared byte for byte, so one extra line from the tool or its environment fails the row.
    QCOMPARE(run.err, errorOutput);
}

void TestFixtureSite::flatListingIsNewestFirstAndLimited()
{
    QVERIFY(m_site.setChannel(u"news"_s, u"News channel"_s,
                              {{u"n2"_s, u"Second upload"_s}, {u"n1"_s, u"First upload"_s}}));
    // -J prints the whole list as one JSON object. With --flat-playlist the entries are not opened
    // one by one, so n1 and n2 need no catalogue entry of their own.
    const QStringList listTwo{u"-J"_s, u"--flat-playlist"_s, u"--no-warnings"_s, u"--playlist-end"_s, u"2"_s,
                              u"--"_s, m_site.channelUrl(u"news"_s)};

    // Each entry becomes "id|title|url", with absent values left empty, so one comparison covers
    // both content and order.
    const auto entriesOf = [&](const ToolRun &run) {
        QStringList rows;
        for (const QJsonValue &value : jsonOf(run).value(u"entries"_s).toArray()) {
            const QJsonObject entry = value.toObject();
            rows.append(u"%1|%2|%3"_s.arg(entry.value(u"id"_s).toString(), entry.value(u"title"_s).toString(),
                                           entry.value(u"url"_s).toString()));
        }
        return rows;
    };
    ToolRun run = ytDlp(listTwo);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(jsonOf(run).value(u"title"_s).toString(), u"News channel"_s);
    QCOMPARE(entriesOf(run), (QStringList{u"n2|Second upload|"_s + m_site.videoUrl(u"n2"_s),
                                          u"n1|First upload|"_s + m_site.videoUrl(u"n1"_s)}));

    // A new upload between two polls shows up first and pushes the oldest out of the window.
    QVERIFY(m_site.prependToChannel(u"news"_s, {u"n3"_s, u"Third upload"_s}));
    run = ytDlp(listTwo);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    // The channel now holds n3, n2, n1, and the limit of two cuts off n1.
    QCOMPARE(entriesOf(run), (QStringList{u"n3|Third upload|"_s + m_site.videoUrl(u"n3"_s),
                                          u"n2|Second upload|"_s + m_site.videoUrl(u"n2"_s)}));
}

void TestFixtureSite::flatListingKeepsEntriesWithoutLinkOrTitle()
{
    // The second entry has no title. The false in the third one withholds its link.
    QVERIFY(m_site.setChannel(u"sparse"_s, u"Sparse"_s,
                              {{u"a"_s, u"Has all"_s}, {u"b"_s, std::nullopt}, {u"c"_s, u"No link"_s, false}}));
    const ToolRun run = ytDlp({u"-J"_s, u"--flat-playlist"_s, u"--no-warnings"_s, u"--"_s,
                               m_site.channelUrl(u"sparse"_s)});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    const QJsonArray entries = jsonOf(run).value(u"entries"_s).toArray();
    // Incomplete entries are kept, not dropped, so positions 1 and 2 below are still b and c.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(1).toObject().value(u"id"_s).toString(), u"b"_s);
    // isNull() is true for a JSON null but not for an absent key, so the field must be present and
    // empty.
    QVERIFY(entries.at(1).toObject().value(u"title"_s).isNull());
    QCOMPARE(entries.at(1).toObject().value(u"url"_s).toString(), m_site.videoUrl(u"b"_s));
    QCOMPARE(entries.at(2).toObject().value(u"title"_s).toString(), u"No link"_s);
    QVERIFY(entries.at(2).toObject().value(u"url"_s).isNull());
}

void TestFixtureSite::downloadMergesDashFormatsIntoOneFile()
{
    const QString title = u"Tiếng Việt – merged"_s;
    QVERIFY(m_site.setVideo(u"merge"_s, title));
    // QTemporaryDir replaces the XXXXXX with a unique suffix. A folder of its own lets the test
    // list every file that the run left.
    QTemporaryDir folder(m_scratch.filePath(u"merge-XXXXXX"_s));
    QVERIFY(folder.isValid());

    const ToolRun run = ytDlp(downloadArguments(folder.path(), u"bestvideo[height<=240]+bestaudio/best"_s)
                              + QStringList{u"--"_s, m_site.videoUrl(u"merge"_s)});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(run.err, QByteArray());

    // Two DASH downloads (video, then audio), each closed by one 100% line whose ETA is "NA".
    const QList<QByteArray> progress = progressLines(run.out);
    qsizetype closingLines = 0;
    for (const QByteArray &line : progress) {
        // Exactly three bars give four fields, for example "WEX|100.0%|2MiB/s|NA", which is what
        // makes at(3) valid on the next line.
        QVERIFY2(line.count('|') == 3, line.constData());
        closingLines += percentOf(line) == 100.0 && line.split('|').at(3).trimmed() == "NA";
    }
    QCOMPARE(closingLines, 2);
    // The count of two above proves that the list is not empty, so last() may be called.
    QCOMPARE(percentOf(progress.last()), 100.0);

    const QString expected = folder.filePath(title + u".mp4"_s);
    QCOMPARE(otherLines(run.out), QList<QByteArray>{expected.toUtf8()});
    // The separate video and audio files must be gone after the merge, leaving one file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{title + u".mp4"_s});
    QCOMPARE(probe(expected), (QStringList{u"video:240"_s, u"audio"_s, u"6 s"_s}));
}

void TestFixtureSite::splitChaptersWritesOneFilePerChapter()
{
    QVERIFY(m_site.setVideo(u"chapters"_s, u"Chaptered"_s));
    QTemporaryDir folder(m_scratch.filePath(u"chapters-XXXXXX"_s));
    QVERIFY(folder.isValid());

    // A second -o with the "chapter:" prefix sets only the names of the split files, while the
    // first template still names the whole video.
    const ToolRun run = ytDlp(downloadArguments(folder.path(), u"bestvideo[height<=240]+bestaudio/best"_s)
                              + QStringList{u"--split-chapters"_s, u"-o"_s,
                                            u"chapter:"_s + folder.path()
                                                + u"/%(title)s - %(section_number)03d %(section_title)s.%(ext)s"_s,
                                            u"--"_s, m_site.videoUrl(u"chapters"_s)});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));

    // The printed path stays the whole video; the chapters are extra files next to it.
    QCOMPARE(otherLines(run.out), QList<QByteArray>{folder.filePath(u"Chaptered.mp4"_s).toUtf8()});
    QStringList expected{u"Chaptered.mp4"_s};
    const QStringList titles = FixtureMedia::chapterTitles();
    for (qsizetype i = 0; i < titles.size(); ++i)
        expected.append(u"Chaptered - %1 %2.mp4"_s.arg(qlonglong(i + 1), 3, 10, QChar(u'0')).arg(titles.at(i)));
    // entryList() sorts by its own rules, so both lists are sorted the same way before they are
    // compared.
    QStringList files = QDir(folder.path()).entryList(QDir::Files);
    files.sort();
    expected.sort();
    QCOMPARE(files, expected);
    // The height shows that picture and sound were both cut, and 2 s of the 6 s total shows that
    // the file holds just its own chapter.
    QCOMPARE(probe(folder.filePath(u"Chaptered - 002 Middle.mp4"_s)), (QStringList{u"video:240"_s, u"audio"_s, u"2 s"_s}));
}

void TestFixtureSite::throttledDownloadResumesAfterAKill()
{
    constexpr qint64 bytes = 3 * 1024 * 1024;
    // At 3 MiB per second the 3 MiB file takes about one second, which leaves time to interrupt it
    // after the first fifth.
    constexpr qint64 rate = 3 * 1024 * 1024;
    QVERIFY(m_site.setVideo(u"slow"_s, FixtureVideo{.title = u"Slow"_s, .sizedBytes = bytes, .bytesPerSecond = rate}));
    QTemporaryDir folder(m_scratch.filePath(u"slow-XXXXXX"_s));
    QVERIFY(folder.isValid());
    // The same arguments serve both attempts. The output name must not change, or the second run
    // would not find the partial file.
    const QStringList arguments = downloadArguments(folder.path(), u"bestvideo*+bestaudio/best"_s)
        + QStringList{u"--"_s, m_site.videoUrl(u"slow"_s)};

    // First attempt: killed once a fifth of the file is in.
    QProcess first;
    first.start(FixtureSite::ytDlpPath(), arguments);
    double killedAt = 0;
    // One limit for the whole loop: each wait gets only the time left, and at zero
    // waitForReadyRead() returns false and ends it.
    const QDeadlineTimer deadline(20'000);
    while (killedAt < 20 && first.waitForReadyRead(int(deadline.remainingTime()))) {
        // Takes every complete line already buffered, so killedAt holds the newest percentage,
        // which may be well above 20.
        while (first.canReadLine()) {
            const QByteArray line = first.readLine().trimmed();
            if (line.startsWith("WEX|"))
                killedAt = percentOf(line);
        }
    }
    // Reaching 100 would mean that the download was over before the kill, with nothing left to
    // resume.
    QVERIFY2(killedAt >= 20 && killedAt < 100, qPrintable(u"stopped at %1%"_s.arg(killedAt)));
    first.kill();
    // The process must be gone before the partial file is measured, or it could still grow.
    QVERIFY(first.waitForFinished());
    const qint64 partBytes = QFileInfo(folder.filePath(u"Slow.mp4.part"_s)).size();
    QVERIFY2(partBytes > 0 && partBytes < bytes, qPrintable(QString::number(partBytes)));

    // Second attempt: yt-dlp asks for the rest with a range request and is paced by the server.
    QElapsedTimer timer;
    timer.start();
    const ToolRun run = ytDlp(arguments);
    const qint64 elapsedMs = timer.elapsed();
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    const QList<QByteArray> progress = progressLines(run.out);
    QVERIFY(!progress.isEmpty());
    // A resumed run starts its progress near the share already on disk: with 786432 of 3145728
    // bytes, 25%, the first line must show at least 24%. A fresh start would begin near 0. The one
    // point allows for rounding.
    QVERIFY2(percentOf(progress.first()) >= 100.0 * double(partBytes) / double(bytes) - 1, progress.first().constData());
    // Lower bound with 20% slack: in the same example 2359296 bytes remain, which take 750 ms at
    // the full rate, so at least 600 ms must pass. Multiplying before dividing keeps the
    // milliseconds in integer arithmetic.
    QVERIFY2(elapsedMs >= (bytes - partBytes) * 1000 / rate * 8 / 10, qPrintable(QString::number(elapsedMs)));

    const QString file = folder.filePath(u"Slow.mp4"_s);
    QCOMPARE(otherLines(run.out), QList<QByteArray>{file.toUtf8()});
    // An exact size shows that the second run appended the missing bytes without repeating or
    // losing any.
    QCOMPARE(QFileInfo(file).size(), bytes);
    // The padding is an mp4 "free" box, so the sized file is still a playable video.
    QCOMPARE(probe(file), (QStringList{u"video:360"_s, u"audio"_s, u"6 s"_s}));
}

void TestFixtureSite::serverExitsWhenItsInputCloses()
{
    QProcess server;
    // A separate server is started here because closing the input of the shared one would end the
    // site for the other tests.
    server.start(FixtureSite::python3Path(),
                 {FixtureSite::fixturesDir() + u"/fixture_server.py"_s, u"--root"_s, m_scratch.path(),
                  u"--media"_s, FixtureMedia::shared().folder()});
    QVERIFY(server.waitForStarted());
    const QDeadlineTimer deadline(10'000);
    // The first line may arrive in pieces, so this waits until it is complete, the time is up or
    // the server has ended.
    while (!server.canReadLine() && server.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    // The server announces its port on its first line. Empty or non-numeric text converts to 0 and
    // fails here.
    QVERIFY(server.readLine().trimmed().toUInt() > 0);

    // Closing the pipe is the only stop signal given. It also closes by itself when the process
    // that started the server dies.
    server.closeWriteChannel();
    QVERIFY(server.waitForFinished(5'000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

void TestFixtureSite::fakeToolWritesExactBytesAndExitCode()
{
    static const char raw[] = "WEX| 1.0%|1KiB/s|00:01\r\n\xff\xfe not UTF-8 \0 %d '\" $HOME\nno final line feed";
    // The length comes from sizeof, less the closing zero, because the text has a zero byte in the
    // middle that would cut off a plain string conversion.
    const QByteArray out(raw, sizeof raw - 1);
    const QByteArray err("ERROR: one\r\nERROR: two");
    FakeTool tool(m_scratch.path());
    // The first line, line feed included, is 24 bytes long, so the cut at 25 falls between the
    // bytes ff and fe. The two parts must join with nothing added between them.
    const QString path = tool.printOut(out.left(25)).printErr(err).printOut(out.mid(25)).exitWith(3).write(u"exact"_s);
    QVERIFY2(!path.isEmpty(), qPrintable(tool.errorString()));

    const ToolRun run = runTool(path, {});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
}

void TestFixtureSite::fakeToolHangsUntilTerminated()
{
    const QString path = FakeTool(m_scratch.path()).printOut("started\n").hang().write(u"hang"_s);
    QProcess process;
    process.start(path, {});
    // The text has to arrive while the tool is still running, so it may not sit in a buffer until
    // exit.
    QVERIFY(process.waitForReadyRead(5'000));
    QCOMPARE(process.readLine(), QByteArray("started\n"));
    // Here the timeout is the expected result: after 300 ms the tool must still be running.
    QVERIFY(!process.waitForFinished(300));

    // A plain SIGTERM ends it: no shell is left waiting on a child.
    process.terminate();
    QVERIFY(process.waitForFinished(5'000));
    // On Unix, QProcess reports death by an unhandled signal as CrashExit. A normal exit would
    // mean that something caught the signal first.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
}

void TestFixtureSite::fakeToolRecordsItsArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    // No arguments and one empty argument must stay distinguishable in the record, which the next
    // row checks.
    QTest::newRow("none") << QStringList{};
    QTest::newRow("one empty") << QStringList{QString()};
    // The line break inside an argument rules out a record with one argument per line, and "--"
    // and "-x" must be stored, not read as options.
    QTest::newRow("awkward") << QStringList{u"-o"_s, u"a b/%(title)s.%(ext)s"_s, u"it's"_s, u"line\nbreak"_s,
                                            QString(), u"Tiếng Việt"_s, u"--"_s, u"-x"_s};
}

void TestFixtureSite::fakeToolRecordsItsArguments()
{
    QFETCH(QStringList, arguments);
    // The apostrophe and space are deliberate: the path ends up inside the generated tool, which
    // has to quote it correctly.
    const QString record = m_scratch.filePath(u"it's recorded"_s);
    const QString path = FakeTool(m_scratch.path()).recordArguments(record).write(u"recorder"_s);
    QVERIFY(!path.isEmpty());

    const ToolRun run = runTool(path, arguments);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(FakeTool::recordedArguments(record), arguments);
}

void TestFixtureSite::notExecutableFakeToolCannotStart()
{
    const QString path = FakeTool(m_scratch.path()).exitWith(0).writeNotExecutable(u"plain"_s);
    // Proves that the file was written, so the failed start below is due to its missing execute
    // permission and not to a missing file.
    QVERIFY(QFileInfo(path).isFile());
    QVERIFY(!QFileInfo(path).isExecutable());

    QProcess process;
    process.start(path, {});
    QVERIFY(!process.waitForStarted(5'000));
    QCOMPARE(process.error(), QProcess::FailedToStart);
}

// The guiless variant creates only a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestFixtureSite)
#include "tst_fixture_site.moc"
