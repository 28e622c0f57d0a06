// The Home screen's view model against the real yt-dlp on the loopback site, a real download
// manager and an in-memory database; stand-ins only for hangs.

#include "HomeTestSupport.h"

#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "domain/FormatChoice.h"
#include "screens/home/BatchItemsModel.h"
#include "screens/home/BatchRun.h"
#include "settings/AppSettings.h"

#include "FakeTool.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The codec names follow the flags, with "none" for a missing stream, so a format from here never
// contradicts itself. Height and bit rate stay unset unless a row gives them, which lets rows test
// how an absent value ranks.
VideoFormat format(const QString &id, bool video, bool audio, std::optional<qint64> height = {},
                   std::optional<double> tbr = {})
{
    VideoFormat f;
    f.formatId = id;
    f.hasVideo = video;
    f.hasAudio = audio;
    f.vcodec = video ? u"avc1"_s : u"none"_s;
    f.acodec = audio ? u"mp4a"_s : u"none"_s;
    f.height = height;
    f.tbr = tbr;
    return f;
}

// Only the formats differ between rows; the fixed id and title are filler, so a changed result can
// only come from the choice among the formats.
VideoInfo infoWith(const QList<VideoFormat> &formats)
{
    VideoInfo info;
    info.id = u"x"_s;
    info.title = u"X"_s;
    info.formats = formats;
    return info;
}

using Step = std::pair<int, BatchItem::Status>;

} // namespace

// Qt Test runs the slots one after another on a single object, and a slot ending in _data supplies
// the rows of its namesake. The cases share the site and the folder below, but each builds its own
// harness and view model, so no fetch state or recorded request carries over. Videos, channels and
// files added by one case do stay for the later ones.
class TestHomeViewModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void defaultFormat_data();
    void defaultFormat();
    void playlistLinks_data();
    void playlistLinks();
    void platforms_data();
    void platforms();
    void batchLinks();
    void batchFormatSelector_data();
    void batchFormatSelector();
    void fieldsSignalOnlyRealChanges();

    void fetchFillsTheScreen();
    void fetchFailureShowsTheToolsMessage();
    void secondFetchWinsAndEndsTheFirst();
    void cancelledFetchLeavesNothing();
    void aPersonsSequenceOfUse();
    void timeoutMessage_data();
    void timeoutMessage();
    void optionLikeLinkStartsNoProcess_data();
    void optionLikeLinkStartsNoProcess();
    void playlistFillsTheBatchText_data();
    void playlistFillsTheBatchText();
    void cancelledPlaylistListingChangesNothing();
    void audioOnlyChoosesAgain();
    void downloadBuildsTheRequest_data();
    void downloadBuildsTheRequest();
    void refusedDownloadShowsWhy();
    void batchRunsInChunksOfFour();
    void clipboardSuggestion();

private:
    FixtureSite m_site;
    QTemporaryDir m_dir;
};

// Runs once before all cases, and a failure here keeps them from running. The entries of "shows"
// have the ids "one" and "two", which other cases also fetch as single videos; "empty" exists so
// that a listing can succeed and still hold nothing.
void TestHomeViewModel::initTestCase()
{
    QVERIFY2(startHomeSite(m_site, m_dir), qPrintable(m_site.errorString()));
    QVERIFY(m_site.setChannel(u"shows"_s, u"Shows"_s, {{u"one"_s, u"One"_s}, {u"two"_s, u"Two"_s}}));
    QVERIFY(m_site.setChannel(u"empty"_s, u"Empty"_s, {}));
}

// Runs before every data row as well as every plain case. The locale is shared by the process and
// timeoutMessage switches it to Vietnamese, so without this reset the language would leak into
// whatever runs next.
void TestHomeViewModel::init()
{
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// Each case ends the yt-dlp children it started: one left running would pass for a child of
// the next case, which looks for its fetch's child by its link.
void TestHomeViewModel::cleanup()
{
    // Matching on the site's base address finds children whichever of its videos they were started
    // for. The macro keeps the event loop turning while it polls, and 30 seconds is only the upper
    // limit: it goes on as soon as the list is empty.
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(m_site.baseUrl().toString()).isEmpty(), 30000);
}

void TestHomeViewModel::defaultFormat_data()
{
    QTest::addColumn<QList<VideoFormat>>("formats");
    QTest::addColumn<bool>("audioOnly");
    QTest::addColumn<std::optional<QString>>("expected");

    // One list serves both modes. For video the heights 720 and 1080 compete and B wins although
    // it has no sound; for audio only, C at 128 loses to D at 160, and A is passed over although
    // it carries sound too.
    const QList<VideoFormat> mixed = {format(u"A"_s, true, true, 720), format(u"B"_s, true, false, 1080),
                                      format(u"C"_s, false, true, {}, 128.0),
                                      format(u"D"_s, false, true, {}, 160.0)};
    QTest::newRow("tallest video") << mixed << false << std::optional<QString>(u"B"_s);
    QTest::newRow("best audio") << mixed << true << std::optional<QString>(u"D"_s);
    // A tie must not replace the earlier candidate: E and F are both 480 high, and E stays chosen
    // even though F also has audio. A comparison with "at least as tall" would return F and fail
    // here.
    QTest::newRow("equal heights: earlier")
        << QList<VideoFormat>{format(u"E"_s, true, false, 480), format(u"F"_s, true, true, 480)}
        << false << std::optional<QString>(u"E"_s);
    QTest::newRow("equal bit rates: earlier")
        << QList<VideoFormat>{format(u"G"_s, false, true, {}, 99.0), format(u"H"_s, false, true, {}, 99.0)}
        << true << std::optional<QString>(u"G"_s);
    // Some extractors report neither stream. Such formats still count when video is wanted, so 480
    // beats 360, but they are no answer to a request for audio only, which gives an empty
    // optional.
    const QList<VideoFormat> plain = {format(u"p360"_s, false, false, 360), format(u"p480"_s, false, false, 480)};
    QTest::newRow("neither flag: tallest") << plain << false << std::optional<QString>(u"p480"_s);
    QTest::newRow("neither flag, audio only") << plain << true << std::optional<QString>();
    QTest::newRow("absent height counts as 0")
        << QList<VideoFormat>{format(u"none"_s, true, true), format(u"low"_s, true, true, 1)} << false
        << std::optional<QString>(u"low"_s);
    QTest::newRow("no formats") << QList<VideoFormat>() << false << std::optional<QString>();
}

void TestHomeViewModel::defaultFormat()
{
    QFETCH(QList<VideoFormat>, formats);
    QFETCH(bool, audioOnly);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(FormatChoice::defaultFormatId(infoWith(formats), audioOnly), expected);
}

void TestHomeViewModel::playlistLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("expected");
    QTest::newRow("playlist page") << u"https://www.youtube.com/playlist?list=PL123"_s << true;
    QTest::newRow("bare domain, list later") << u"https://youtube.com/watch?a=1&list=PL"_s << true;
    QTest::newRow("mobile host, upper case") << u"https://M.YouTube.com/playlist?list=PL"_s << true;
    // A link that names a video with v is treated as that video even when it also carries a list,
    // so pasting it fetches one item and not the whole playlist. The row with a=1 above shows that
    // other query items do not have this effect.
    QTest::newRow("watch inside a playlist") << u"https://www.youtube.com/watch?v=abc&list=PL"_s << false;
    QTest::newRow("short-link domain") << u"https://youtu.be/abc?list=PL"_s << false;
    QTest::newRow("no list") << u"https://www.youtube.com/watch?v=abc"_s << false;
    // The query has to hold an item whose key is list; finding the word somewhere in the query is
    // not enough.
    QTest::newRow("list as a value") << u"https://www.youtube.com/results?q=list"_s << false;
    QTest::newRow("look-alike host") << u"https://notyoutube.com/playlist?list=PL"_s << false;
    // Without a scheme QUrl reads the whole text as a relative path, so the host is empty and
    // cannot match.
    QTest::newRow("no scheme, no host") << u"youtube.com/playlist?list=PL"_s << false;
    QTest::newRow("not a link") << u"cats playing piano"_s << false;
}

void TestHomeViewModel::playlistLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, expected);
    QCOMPARE(HomeViewModel::isPlaylistUrl(link), expected);
}

void TestHomeViewModel::platforms_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<std::optional<QString>>("expected");
    // Taking the label as an optional lets rows pass either a string or nullopt, while the value
    // streamed into the row keeps exactly the column's declared type, which Qt Test insists on.
    const auto row = [](const char *name, const QString &link, const std::optional<QString> &label) {
        QTest::newRow(name) << link << label;
    };
    row("youtube", u"https://www.youtube.com/watch?v=1"_s, u"YouTube"_s);
    row("youtube short", u"https://youtu.be/1"_s, u"YouTube"_s);
    row("facebook", u"https://m.facebook.com/x/videos/1"_s, u"Facebook"_s);
    row("facebook short", u"https://fb.watch/abc"_s, u"Facebook"_s);
    row("instagram", u"https://www.instagram.com/reel/1"_s, u"Instagram"_s);
    row("tiktok", u"https://www.tiktok.com/@a/video/1"_s, u"TikTok"_s);
    row("twitter", u"https://twitter.com/a/status/1"_s, u"Twitter/X"_s);
    row("x", u"https://x.com/a/status/1"_s, u"Twitter/X"_s);
    // "box.com" ends with the letters "x.com", so a plain suffix test would call it Twitter/X. The
    // host has to equal the known domain or end with a dot and that domain.
    row("letters only", u"https://box.com/file"_s, std::nullopt);
    row("look-alike", u"https://myyoutube.com/v"_s, std::nullopt);
    row("other site", u"http://127.0.0.1:8000/reelhold/watch/a"_s, std::nullopt);
    row("no host", u"watch?v=1"_s, std::nullopt);
}

void TestHomeViewModel::platforms()
{
    QFETCH(QString, link);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(HomeViewModel::detectPlatform(link), expected);
}

void TestHomeViewModel::batchLinks()
{
    const QString text = u"https://a/1\n\n  https://a/1\nhttps://a/2\n \t \nhttps://a/3\r\n"_s;
    QCOMPARE(HomeViewModel::batchLinks(text),
             (QStringList{u"https://a/1"_s, u"https://a/2"_s, u"https://a/3"_s}));
    QCOMPARE(HomeViewModel::batchLinks(u" \n\t\n"_s), QStringList());
}

void TestHomeViewModel::batchFormatSelector_data()
{
    QTest::addColumn<QList<VideoFormat>>("formats");
    QTest::addColumn<bool>("audioOnly");
    QTest::addColumn<std::optional<QString>>("expected");
    const QList<VideoFormat> mixed = {format(u"A"_s, true, true, 720), format(u"B"_s, true, false, 1080)};
    QTest::newRow("audio only") << mixed << true << std::optional<QString>(u"bestaudio/best"_s);
    // B is the tallest but silent, so the selector asks yt-dlp to merge the best audio into it and
    // to fall back to "best" if that cannot be had. In the next row the tallest format has sound
    // and its bare id is enough.
    QTest::newRow("tallest has no audio") << mixed << false
                                          << std::optional<QString>(u"B+bestaudio/best"_s);
    QTest::newRow("tallest has audio") << QList<VideoFormat>{format(u"A"_s, true, true, 720)} << false
                                       << std::optional<QString>(u"A"_s);
    // The unattended choice is stricter than defaultFormatId: P has neither flag and would be
    // taken there as the tallest, but here it is no video, so the result is empty.
    QTest::newRow("no video, no fallback")
        << QList<VideoFormat>{format(u"C"_s, false, true), format(u"P"_s, false, false, 480)} << false
        << std::optional<QString>();
}

void TestHomeViewModel::batchFormatSelector()
{
    QFETCH(QList<VideoFormat>, formats);
    QFETCH(bool, audioOnly);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(FormatChoice::unattendedSelector(infoWith(formats), audioOnly), expected);
}

void TestHomeViewModel::fieldsSignalOnlyRealChanges()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    QCOMPARE(model.url(), QString());
    QVERIFY(!model.loading() && !model.info() && !model.platform() && !model.selectedFormatId());
    QVERIFY(!model.audioOnly() && !model.splitChapters() && !model.starting() && !model.errorMessage());
    QVERIFY(model.fetchWarnings().isEmpty() && !model.batchMode() && model.batchText().isEmpty());
    QVERIFY(model.batchItems().isEmpty() && !model.batchRunning());

    // The spies are attached after the initial state is checked, so they count only the setter
    // calls that follow.
    QSignalSpy url(&model, &HomeViewModel::urlChanged);
    QSignalSpy batchMode(&model, &HomeViewModel::batchModeChanged);
    QSignalSpy items(&model, &HomeViewModel::batchItemsChanged);
    QSignalSpy format(&model, &HomeViewModel::selectedFormatIdChanged);
    model.setUrl(u"a"_s);
    model.setUrl(u"a"_s);
    model.setBatchMode(true);
    model.setBatchMode(true);
    // Both this and the next call set the value that is already there, an empty list and an empty
    // optional, and must stay silent. The format then changes once, from nothing to "f", and the
    // repeat adds no second signal.
    model.setBatchItems({});
    model.setSelectedFormatId(std::nullopt);
    model.setSelectedFormatId(u"f"_s);
    model.setSelectedFormatId(u"f"_s);
    QCOMPARE(url.count(), 1);
    QCOMPARE(batchMode.count(), 1);
    QCOMPARE(items.count(), 0);
    QCOMPARE(format.count(), 1);
}

void TestHomeViewModel::fetchFillsTheScreen()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    QSignalSpy loading(&model, &HomeViewModel::loadingChanged);
    const QString link = m_site.videoUrl(u"warned"_s);
    // The blanks around the link check that the fetch trims what is in the field.
    model.setUrl(u" \t"_s + link + u" \n"_s);
    model.startFetch();
    // Loading has to be on as soon as startFetch returns. If it came on later, the wait below
    // could pass before the fetch had begun.
    QVERIFY(model.loading());
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 30000);

    QVERIFY(model.info());
    QCOMPARE(model.info()->title, u"Warned"_s);
    QCOMPARE(model.info()->chapterCount, 3);
    QCOMPARE(model.platform(), std::nullopt); // a loopback site is none of the known ones
    QCOMPARE(model.fetchWarnings(), QStringList{u"[reelhold:fixture] warned: careful"_s});
    QCOMPARE(model.selectedFormatId(), u"progressive"_s); // the tallest video format
    QCOMPARE(model.errorMessage(), std::nullopt);
    // Once on and once off; a third signal would mean the state flickered during the fetch.
    QCOMPARE(loading.count(), 2);
    // The trimmed link is what gets recorded and downloaded.
    QTRY_COMPARE(harness.recentLinks(), QStringList{link});
}

void TestHomeViewModel::fetchFailureShowsTheToolsMessage()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    model.startFetch(m_site.videoUrl(u"broken"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 30000);
    // The user reads why in a sentence of their language; yt-dlp's line stays at hand.
    const QString toolsLine = u"ERROR: [reelhold:fixture] broken: Private video"_s;
    // The message is a general lead-in followed by the localized reason. The raw tool line is kept
    // apart in errorDetails, and the remedy tells the screen which way out to offer.
    QCOMPARE(model.errorMessage(), t(u"home.fetchError") + u": "_s + t(u"home.failure.privateVideo"));
    QCOMPARE(model.errorDetails(), toolsLine);
    QCOMPARE(model.errorRemedy(), YtdlpFailure::Remedy::useBrowserCookies);
    QVERIFY(!model.info());
    QVERIFY(harness.recentLinks().isEmpty());

    // A batch item that fails the same way says the same, with the line as its tooltip.
    model.setBatchText(m_site.videoUrl(u"broken"_s));
    // The future finishes when the whole batch has been worked through, even though its only item
    // fails; the failure shows in the item's own status.
    QFuture<void> done = model.submitBatch();
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 30000);
    const BatchItem item = model.batchItems().first();
    QCOMPARE(item.status, BatchItem::Status::error);
    // Unlike the single fetch above, the item carries the reason alone, without the
    // "home.fetchError" lead-in.
    QCOMPARE(item.message, t(u"home.failure.privateVideo"));
    QCOMPARE(item.details, toolsLine);
    BatchItemsModel rows(model);
    QCOMPARE(rows.index(0).data(Qt::ToolTipRole).toString(), toolsLine);

    // The next fetch clears both.
    model.startFetch(m_site.videoUrl(u"one"_s));
    // Checked without waiting: the old error goes when the new fetch starts, not when it answers.
    QCOMPARE(model.errorMessage(), std::nullopt);
    QCOMPARE(model.errorDetails(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 30000);
}

void TestHomeViewModel::secondFetchWinsAndEndsTheFirst()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    QList<std::optional<QString>> titles;
    // Every change of info is recorded, so the single expected entry "Two" proves that the
    // replaced fetch delivered nothing and that no cleared value was signalled in between.
    connect(&model, &HomeViewModel::infoChanged, this, [&] {
        titles.append(model.info() ? std::optional(model.info()->title) : std::nullopt);
    });
    // The first fetch would take a minute: its child can only be gone because it was ended.
    const QString first = m_site.videoUrl(u"slow"_s);
    model.startFetch(first);
    // The first child must be seen running before it is replaced. Otherwise the later check that
    // it is gone could pass because it had never started.
    QTRY_VERIFY(!processesWith(first).isEmpty());
    model.startFetch(m_site.videoUrl(u"two"_s));
    // Asked at once: on a loaded machine the second fetch may be done before the first child
    // is seen gone.
    QVERIFY(model.loading());
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(first).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 30000);
    QCOMPARE(model.info()->title, u"Two"_s);
    QCOMPARE(titles, (QList<std::optional<QString>>{u"Two"_s}));
    QCOMPARE(model.errorMessage(), std::nullopt);
}

void TestHomeViewModel::cancelledFetchLeavesNothing()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    const QString link = m_site.videoUrl(u"one"_s);
    model.startFetch(link);
    QTRY_VERIFY(!processesWith(link).isEmpty());
    model.cancelFetch();
    // The cancel takes effect on the state at once, while the child gets up to a second to
    // disappear.
    QVERIFY(!model.loading());
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(link).isEmpty(), 1000);
    // A late answer would arrive through the event loop, so the loop runs a little longer before
    // the checks that nothing was filled in.
    QTest::qWait(300);
    QVERIFY(!model.info());
    QCOMPARE(model.errorMessage(), std::nullopt);
}

// What a person does in one session: every step starts after the last one has settled, so
// each new fetch and each Escape meets a fetch that has already answered.
void TestHomeViewModel::aPersonsSequenceOfUse()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    // True only if the fetch settles within 30 seconds and the info belongs to the requested id.
    // Comparing the id matters because info from an earlier step may still be there, and a mere
    // presence check would accept it.
    const auto fetched = [&](const QString &id) {
        model.setUrl(m_site.videoUrl(id));
        model.startFetch();
        return QTest::qWaitFor([&] { return !model.loading(); }, 30000) && model.info()
               && model.info()->id == id;
    };

    QVERIFY(fetched(u"one"_s));
    QFuture<void> started = model.download();
    QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 30000);
    QCOMPARE(harness.starter.requests.size(), 1);
    QVERIFY(fetched(u"two"_s));
    // With no fetch under way the cancel must not throw away the result on the screen.
    model.cancelFetch(); // Escape with nothing running
    QVERIFY(model.info());
    QVERIFY(fetched(u"one"_s));
    model.cancelFetch();
    model.cancelFetch();

    model.startFetch(FixtureSite::recognisedPlaylistUrl(u"shows"_s));
    // For a playlist link the fetch ends by turning batch mode on, so that is what this step waits
    // for. The batch then holds the two entries of "shows".
    QTRY_VERIFY_WITH_TIMEOUT(model.batchMode(), 30000);
    QFuture<void> batch = model.submitBatch();
    QTRY_VERIFY_WITH_TIMEOUT(batch.isFinished(), 60000);
    model.setBatchMode(false);
    QVERIFY(fetched(u"two"_s));

    // Halfway: a fetch given up on, then the same link again.
    const QString link = m_site.videoUrl(u"one"_s);
    model.startFetch(link);
    QTRY_VERIFY(!processesWith(link).isEmpty());
    model.cancelFetch();
    QVERIFY(fetched(u"one"_s));
    QCOMPARE(model.errorMessage(), std::nullopt);
    // One request from the single download and two from the batch; the fetches, finished or
    // cancelled, add none.
    QCOMPARE(harness.starter.requests.size(), 3);
}

void TestHomeViewModel::timeoutMessage_data()
{
    QTest::addColumn<AppLocale>("locale");
    // The sentences are written out in full and not looked up through t(), so a wrong or missing
    // translation fails too.
    QTest::addColumn<QString>("expected");
    QTest::newRow("en") << AppLocale::en << u"yt-dlp took too long to answer. Check the link and your connection, then try again."_s;
    QTest::newRow("vi") << AppLocale::vi << u"yt-dlp phản hồi quá lâu. Hãy kiểm tra liên kết và kết nối mạng rồi thử lại."_s;
}

void TestHomeViewModel::timeoutMessage()
{
    QFETCH(AppLocale, locale);
    QFETCH(QString, expected);
    LocalizationCenter::shared().setLocale(locale);
    FakeTool tool(m_dir.path());
    const QString hanging = tool.hang().write(u"hanging-yt-dlp"_s);
    // The tool never answers, so the 300 millisecond limit is what ends each fetch here.
    HomeHarness harness(hanging, std::chrono::milliseconds(300));
    HomeViewModel model(harness.dependencies());
    model.startFetch(u"https://example.org/v"_s);
    QTRY_VERIFY(!model.loading());
    QCOMPARE(model.errorMessage(), expected);

    // A playlist listing that runs out of time says the same.
    model.startFetch(u"https://www.youtube.com/playlist?list=PL1"_s);
    QVERIFY(model.loading());
    // The message from the first timeout has to be gone by now, or the last comparison would
    // succeed on the old text without the listing having timed out.
    QCOMPARE(model.errorMessage(), std::nullopt);
    QTRY_VERIFY(!model.loading());
    QCOMPARE(model.errorMessage(), expected);
}

void TestHomeViewModel::optionLikeLinkStartsNoProcess_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("option") << u"-o /tmp/evil"_s;
    // The blanks come off before the first character is judged; testing the untrimmed text would
    // let this link through.
    QTest::newRow("option after blanks") << u"  \t-o /tmp/evil\n"_s;
    QTest::newRow("long option") << u"--exec rm"_s;
}

void TestHomeViewModel::optionLikeLinkStartsNoProcess()
{
    QFETCH(QString, link);
    const QString record = m_dir.filePath(u"option-args"_s);
    // The folder outlives the row, so a record from an earlier run has to go first. The file's
    // absence at the end then shows that the tool was not started.
    QFile::remove(record);
    FakeTool tool(m_dir.path());
    const QString recording = tool.recordArguments(record).write(u"recording-yt-dlp"_s);
    HomeHarness harness(recording);
    HomeViewModel model(harness.dependencies());
    QSignalSpy loading(&model, &HomeViewModel::loadingChanged);
    model.setUrl(link);
    model.startFetch();
    // yt-dlp would read text beginning with a dash as an option, so the link is turned down inside
    // startFetch and the error is there on return. The short wait afterwards gives a wrongly
    // started process time to write its record.
    QCOMPARE(model.errorMessage(), t(u"error.invalidUrl"));
    QTest::qWait(200);
    QCOMPARE(loading.count(), 0);
    QVERIFY(!QFile::exists(record));

    // Blank links do nothing at all.
    model.startFetch(u" \n "_s);
    // The earlier message is still there: a blank link neither starts a fetch nor clears the
    // error, as a real fetch would.
    QCOMPARE(model.errorMessage(), t(u"error.invalidUrl"));
}

void TestHomeViewModel::playlistFillsTheBatchText_data()
{
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<QString>("channel");
    QTest::newRow("recognised by its list item") << true << u"shows"_s;
    QTest::newRow("another site's playlist") << false << u"shows"_s;
    QTest::newRow("recognised, empty") << true << u"empty"_s;
    QTest::newRow("another site, empty") << false << u"empty"_s;
}

void TestHomeViewModel::playlistFillsTheBatchText()
{
    QFETCH(bool, recognised);
    QFETCH(QString, channel);
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    // A finished item from an earlier batch is put in place so that the later check for an empty
    // list shows the new listing removed it.
    model.setBatchItems({BatchItem{QUuid::createUuid(), u"old"_s, BatchItem::Status::done, u"Old"_s, {}}});
    // The first kind of link is known as a playlist from its address alone. The site's own channel
    // address is not, so that can only be learned from what yt-dlp answers; both ways must end in
    // the same state.
    const QString link = recognised ? FixtureSite::recognisedPlaylistUrl(channel) : m_site.channelUrl(channel);
    model.startFetch(link);
    QVERIFY(model.loading());
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 30000);

    if (channel == u"empty"_s) {
        // An empty listing counts as an error, and the screen stays in single mode with no batch
        // text.
        QCOMPARE(model.errorMessage(), t(u"home.playlistEmpty"));
        QVERIFY(!model.batchMode());
        QCOMPARE(model.batchText(), QString());
        return;
    }
    QCOMPARE(model.errorMessage(), std::nullopt);
    QVERIFY(model.batchMode());
    QVERIFY(model.batchItems().isEmpty());
    QCOMPARE(model.batchText(), m_site.videoUrl(u"one"_s) + u'\n' + m_site.videoUrl(u"two"_s));
    QVERIFY(harness.starter.requests.isEmpty()); // nothing starts by itself
}

void TestHomeViewModel::cancelledPlaylistListingChangesNothing()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    // Text already in the batch field shows whether the cancelled listing wrote over it.
    model.setBatchText(u"kept"_s);
    const QString link = FixtureSite::recognisedPlaylistUrl(u"shows"_s);
    model.startFetch(link);
    QVERIFY(model.loading());
    QTRY_VERIFY(!processesWith(link).isEmpty());
    model.cancelFetch();
    QVERIFY(!model.loading());
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(link).isEmpty(), 1000);
    QTest::qWait(300);
    QVERIFY(!model.batchMode());
    QCOMPARE(model.batchText(), u"kept"_s);
    QCOMPARE(model.errorMessage(), std::nullopt);
}

void TestHomeViewModel::audioOnlyChoosesAgain()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    model.startFetch(m_site.videoUrl(u"one"_s));
    QTRY_VERIFY_WITH_TIMEOUT(model.info().has_value(), 30000);
    // A choice made by hand does not survive the switch: audio on picks the best audio, "dash-2",
    // and audio off picks the tallest video, "progressive", not the earlier "dash-0".
    model.setSelectedFormatId(u"dash-0"_s);
    model.setAudioOnly(true);
    QCOMPARE(model.selectedFormatId(), u"dash-2"_s);
    model.setAudioOnly(false);
    QCOMPARE(model.selectedFormatId(), u"progressive"_s);
    // The batch switch leaves the choice alone.
    model.assignAudioOnly(true);
    QVERIFY(model.audioOnly());
    QCOMPARE(model.selectedFormatId(), u"progressive"_s);
}

void TestHomeViewModel::downloadBuildsTheRequest_data()
{
    QTest::addColumn<QString>("formatId");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<bool>("audioOnly");
    QTest::newRow("video without audio") << u"dash-1"_s << false << u"dash-1+bestaudio/best"_s << false;
    QTest::newRow("video with audio, chapters") << u"progressive"_s << true << u"progressive"_s << false;
    // The case never calls setAudioOnly, so the request's audioOnly has to follow from the chosen
    // format having no video.
    QTest::newRow("audio alone") << u"dash-2"_s << false << u"dash-2"_s << true;
}

void TestHomeViewModel::downloadBuildsTheRequest()
{
    QFETCH(QString, formatId);
    QFETCH(bool, split);
    QFETCH(QString, selector);
    QFETCH(bool, audioOnly);
    // Both values differ from those put back at the end, so the request can match them only by
    // reading the settings. They are shared by the process and have to be restored for later
    // cases.
    AppSettings::setOutputFormat(u"mkv"_s);
    AppSettings::setEmbedMetadata(true);
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    const QString link = m_site.videoUrl(u"one"_s);
    model.startFetch(link);
    QTRY_VERIFY_WITH_TIMEOUT(model.info().has_value(), 30000);
    // The field may change after a fetch. The request must still carry the link the info came
    // from, and this text must not be overwritten by the download.
    model.setUrl(u"something typed since"_s);
    model.setSelectedFormatId(formatId);
    model.setSplitChapters(split);
    QSignalSpy starting(&model, &HomeViewModel::startingChanged);

    QFuture<void> done = model.download();
    QVERIFY(model.starting());
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 30000);
    QVERIFY(!model.starting());
    QCOMPARE(starting.count(), 2);
    QCOMPARE(model.errorMessage(), std::nullopt);
    // A download that was accepted moves the user to the queue; a refused one leaves the section
    // as it was, which the next case checks.
    QCOMPARE(harness.navigation.selectedSection(), SidebarSection::queue);
    QCOMPARE(model.url(), u"something typed since"_s); // the screen keeps its state
    QVERIFY(model.info());

    QCOMPARE(harness.starter.requests.size(), 1);
    const StartDownloadRequest request = harness.starter.requests.first();
    QCOMPARE(request.url, link);
    QCOMPARE(request.title, u"One"_s);
    QCOMPARE(request.formatSelector, selector);
    QCOMPARE(request.audioOnly, audioOnly);
    QCOMPARE(request.splitChapters, split);
    QCOMPARE(request.outputDir, m_dir.filePath(u"out"_s));
    QCOMPARE(request.outputFormat, u"mkv"_s);
    QVERIFY(request.embedMetadata);
    QCOMPARE(request.subtitleLanguages, u"en,vi"_s);
    AppSettings::setOutputFormat(u"mp4"_s);
    AppSettings::setEmbedMetadata(false);
}

void TestHomeViewModel::refusedDownloadShowsWhy()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    // Without info the returned future is already finished, so a caller can wait on it without a
    // special case.
    QCOMPARE(model.download().isFinished(), true); // nothing fetched: nothing happens
    QCOMPARE(model.errorMessage(), std::nullopt);

    model.startFetch(m_site.videoUrl(u"one"_s));
    QTRY_VERIFY_WITH_TIMEOUT(model.info().has_value(), 30000);
    // This id is in none of the fetched formats. The call fails on the spot with a message and
    // never enters the starting state.
    model.setSelectedFormatId(u"gone"_s);
    model.download();
    QCOMPARE(model.errorMessage(), t(u"home.noFormatSelected"));
    QVERIFY(!model.starting());

    // A manager whose yt-dlp cannot be launched refuses the request.
    HomeHarness broken(m_dir.filePath(u"no-such-yt-dlp"_s));
    HomeViewModel::Dependencies dependencies = broken.dependencies();
    // The working client is lent to the broken harness so that the fetch succeeds and the refusal
    // comes from the download manager alone.
    dependencies.ytdlpClient = harness.client;
    HomeViewModel refused(dependencies);
    refused.startFetch(m_site.videoUrl(u"one"_s));
    QTRY_VERIFY_WITH_TIMEOUT(refused.info().has_value(), 30000);
    QFuture<void> done = refused.download();
    QTRY_VERIFY(done.isFinished());
    QVERIFY(refused.errorMessage());
    QVERIFY2(refused.errorMessage()->startsWith(t(u"home.downloadStartError") + u": "_s),
             qPrintable(*refused.errorMessage()));
    QCOMPARE(broken.navigation.selectedSection(), SidebarSection::home);
}

void TestHomeViewModel::batchRunsInChunksOfFour()
{
    QStringList lines;
    for (int index = 0; index < 10; ++index) {
        const QString id = u"batch%1"_s.arg(index);
        QVERIFY(m_site.setVideo(id, u"Batch %1"_s.arg(index)));
        lines.append(m_site.videoUrl(id));
    }
    lines.insert(3, u"-o /tmp/evil"_s);
    // Inserted after the refused line, this repeats the second link with blanks in front. Of the
    // twelve lines eleven become items: 0 to 2 are batch0 to batch2, 3 is the refused one, and 4
    // to 10 are batch3 to batch9.
    lines.insert(5, u"  "_s + lines.at(1)); // a repeat, dropped
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    model.setBatchText(lines.join(u'\n'));

    QList<Step> steps;
    // Connected before the submit because the refused item is reported while submitBatch is still
    // running. The status is read at the moment of the signal, so the list keeps the order of the
    // transitions and not just the final states.
    connect(&model, &HomeViewModel::batchItemChanged, this, [&](int index) {
        steps.append({index, model.batchItems().at(index).status});
    });
    QFuture<void> done = model.submitBatch();
    QVERIFY(model.batchRunning());
    QCOMPARE(model.batchItems().size(), 11);
    QCOMPARE(model.batchItems().at(3).status, BatchItem::Status::error);
    QCOMPARE(model.batchItems().at(3).message, t(u"error.invalidUrl"));
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 120000);
    QVERIFY(!model.batchRunning());

    // Item 3 is the refused one; the ten valid items are these, in chunks of 4, 4 and 2.
    const QList<int> valid = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10};
    const QList<QList<int>> chunks = {valid.mid(0, 4), valid.mid(4, 4), valid.mid(8)};
    // The refusal comes before any work begins, and the refused item takes no place in a chunk:
    // the first one is 0, 1, 2, 4.
    QList<Step> expected = {{3, BatchItem::Status::error}};
    // All items of a chunk go to working before one of them is done, and the next chunk waits for
    // the last of them. The done steps are expected in item order, whichever child answers first.
    for (const QList<int> &chunk : chunks) {
        for (int index : chunk)
            expected.append({index, BatchItem::Status::working});
        for (int index : chunk)
            expected.append({index, BatchItem::Status::done});
    }
    QCOMPARE(steps, expected);
    for (int index : valid)
        QVERIFY(model.batchItems().at(index).message->startsWith(u"Batch "_s));
    QCOMPARE(harness.starter.requests.size(), 10);
    QCOMPARE(harness.starter.requests.first().url, m_site.videoUrl(u"batch0"_s));
    QCOMPARE(harness.starter.requests.first().formatSelector, u"progressive"_s);
    // The refused link is not among the recent ones. The history may be written a little after the
    // batch ends, so this polls for the count.
    QTRY_COMPARE(harness.recentLinks().size(), 10);
    // Unlike a single download, a batch leaves the user on the Home screen, where the items show
    // their progress.
    QCOMPARE(harness.navigation.selectedSection(), SidebarSection::home);
}

void TestHomeViewModel::clipboardSuggestion()
{
    HomeHarness harness;
    HomeViewModel model(harness.dependencies());
    harness.clipboard = u"  https://example.org/v?id=1 \n"_s;
    model.suggestClipboardURL();
    QCOMPARE(model.url(), u"https://example.org/v?id=1"_s);

    model.setUrl(QString());
    model.suggestClipboardURL();
    QCOMPARE(model.url(), QString()); // the same text is offered once only

    harness.clipboard = u"https://example.org/other"_s;
    // A suggestion held back because the field was in use does not count as offered: once the
    // field is empty again, the same clipboard text is filled in.
    model.setUrl(u"typed"_s);
    model.suggestClipboardURL();
    QCOMPARE(model.url(), u"typed"_s); // a typed link is never replaced
    model.setUrl(QString());
    model.suggestClipboardURL();
    QCOMPARE(model.url(), u"https://example.org/other"_s);

    model.setUrl(QString());
    // Each text misses one condition: a scheme other than http or https, no scheme at all, and a
    // scheme with no host behind it.
    for (const QString &text : {u"ftp://example.org/file"_s, u"example.org/v"_s, u"https://"_s}) {
        harness.clipboard = text;
        model.suggestClipboardURL();
        QCOMPARE(model.url(), QString());
    }
    // A fresh and valid link, so only the switched-off setting can explain why the field stays
    // empty.
    harness.clipboard = u"https://example.org/third"_s;
    AppSettings::setClipboardSuggestions(false);
    model.suggestClipboardURL();
    QCOMPARE(model.url(), QString());
    AppSettings::setClipboardSuggestions(true);
    QVERIFY(!model.loading()); // a suggestion never fetches
}

// Supplies main() with an application object, which the event loop and the waits above need. The
// generated moc code is included after it because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_MAIN(TestHomeViewModel)
#include "tst_home_view_model.moc"
