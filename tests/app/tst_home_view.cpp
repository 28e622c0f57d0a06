// The Home screen's widgets under the offscreen platform, on the real yt-dlp and the loopback
// site: what shows in each state, which buttons are enabled, keyboard, drops and hand-overs.

#include "AccessibleTestSupport.h"
#include "FakeTool.h"
#include "HomeTestSupport.h"

#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "screens/home/ActionButton.h"
#include "screens/home/BatchSection.h"
#include "screens/home/CapsuleLabel.h"
#include "screens/home/DisplayFormatting.h"
#include "screens/home/FetchRow.h"
#include "screens/home/FormatRowDelegate.h"
#include "screens/home/FormatTable.h"
#include "screens/home/FormatTableModel.h"
#include "screens/home/HomeStyle.h"
#include "screens/home/HomeView.h"
#include "screens/home/InfoSection.h"
#include "screens/home/MediaCard.h"
#include "screens/shared/SpinnerIndicator.h"
#include "screens/home/ThumbnailView.h"
#include "screens/home/WarningsBox.h"
#include "settings/AppSettings.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

using Bitrates = QVariantMap; // the format's keys as yt-dlp writes them
Q_DECLARE_METATYPE(Bitrates)

namespace {

// A download manager that has not answered yet.
class PendingStarter final : public DownloadStarting
{
public:
    // Each call makes a new promise and hands out its future, already marked as started but
    // without a result. The caller stays in its starting state until the test adds a result and
    // finishes the promise.
    QFuture<qint64> start(const StartDownloadRequest &) override
    {
        promise = std::make_unique<QPromise<qint64>>();
        promise->start();
        return promise->future();
    }
    // Public so that the test can answer when it chooses. It is null until start() has been
    // called, and a further call replaces it, which cancels a future still unfinished.
    std::unique_ptr<QPromise<qint64>> promise;
};

// Sets just the three fields that the quality label is chosen from; passing {} leaves the height
// or the bit rate absent.
VideoFormat quality(std::optional<qint64> height, std::optional<double> tbr, const QString &ext)
{
    VideoFormat format;
    format.height = height;
    format.tbr = tbr;
    format.ext = ext;
    return format;
}

// Reads the ids through the model in row order, so a comparison checks the sorting as well as the
// content.
QStringList formatIds(FormatTable *table)
{
    QStringList ids;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        ids.append(table->model()->index(row).data(FormatTableModel::FormatIdRole).toString());
    return ids;
}

// Acts out a drag that ends at the middle of the target. The data stays with the caller and must
// live until this returns.
void dropOn(QWidget *target, QMimeData *data)
{
    const QPoint point = target->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // The enter event can't be left out: while delivering it, QApplication goes up from the target
    // through its parents until one accepts, and the drop is then sent to that widget.
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

class TestHomeView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void sizes_data();
    void sizes();
    void formatSizes_data();
    void formatSizes();
    void manifestFormatsShowASize();
    void durations_data();
    void durations();
    void qualityLabels_data();
    void qualityLabels();
    void listHeights();

    void columnsFitTheirTexts();
    void sectionsFollowTheState();
    void tablesByMouseAndKeyboard();
    void downloadButtonWhileStarting();
    void batchSection();
    void dropsFetch();
    void linkHandedOver();
    void clipboardWhenShownAndActive();
    void keyboardFetchAndCancel();
    void throughAssistiveTechnology();
    void textsFollowTheLanguage();
    void failuresSayWhatHelps_data();
    void failuresSayWhatHelps();

private:
    std::unique_ptr<HomeView> makeView(HomeHarness &harness);
    // One site serves all the tests; it is started once, with m_dir as its folder.
    FixtureSite m_site;
    QTemporaryDir m_dir;
};

void TestHomeView::initTestCase()
{
    QVERIFY2(startHomeSite(m_site, m_dir), qPrintable(m_site.errorString()));
}

void TestHomeView::init()
{
    // The localization centre is shared by the whole process, and textsFollowTheLanguage() leaves
    // it in Vietnamese. Without this reset the English texts expected elsewhere would depend on
    // the order of the tests.
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// The view works on references into the harness, so declare the harness first: locals are
// destroyed in reverse order and the view then goes before it. The model is reached later through
// viewModel().
std::unique_ptr<HomeView> TestHomeView::makeView(HomeHarness &harness)
{
    auto view = std::make_unique<HomeView>(new HomeViewModel(harness.dependencies()), harness.navigation,
                                           LocalizationCenter::shared());
    view->resize(820, 900);
    return view;
}

// Units are powers of 1024. A size that is absent, zero or negative gives a dash, while a small
// positive one still gives a number.
void TestHomeView::sizes_data()
{
    QTest::addColumn<std::optional<qint64>>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("one MB") << std::optional<qint64>(1048576) << u"1.0 MB"_s;
    // The limit itself stays in megabytes: exactly 1024 MB is not yet written as 1.00 GB.
    QTest::newRow("1024 MB exactly") << std::optional<qint64>(1073741824) << u"1024.0 MB"_s;
    // 1181116006 / 1048576 is 1126.4, which is past 1024, so it is divided once more: 1.10 GB with
    // two decimals instead of one.
    QTest::newRow("1126.4 MB") << std::optional<qint64>(1181116006) << u"1.10 GB"_s;
    QTest::newRow("1.5 GB") << std::optional<qint64>(1610612736) << u"1.50 GB"_s;
    // 1000 / 1048576 is about 0.001, which rounds to 0.0 but is not treated as unknown.
    QTest::newRow("1000 bytes") << std::optional<qint64>(1000) << u"0.0 MB"_s;
    QTest::newRow("zero") << std::optional<qint64>(0) << u"—"_s;
    QTest::newRow("negative") << std::optional<qint64>(-5) << u"—"_s;
    QTest::newRow("absent") << std::optional<qint64>() << u"—"_s;
}

void TestHomeView::sizes()
{
    QFETCH(std::optional<qint64>, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatSize(bytes), text);
}

// The order of preference is the exact size, then yt-dlp's estimate, then one worked out from bit
// rate and duration. Only the last carries the "≈" mark.
void TestHomeView::formatSizes_data()
{
    QTest::addColumn<Bitrates>("keys");
    QTest::addColumn<QVariant>("duration");
    QTest::addColumn<QString>("text");

    const QVariant minute(60);
    // The bit rate is there to be ignored: 5000 kbit/s for a minute would give about 35.8 MB.
    QTest::newRow("size") << Bitrates{{u"filesize"_s, 1048576}, {u"tbr"_s, 5000}} << minute << u"1.0 MB"_s;
    QTest::newRow("yt-dlp's estimate") << Bitrates{{u"filesize_approx"_s, 2097152}, {u"tbr"_s, 5000}} << minute
                                       << u"2.0 MB"_s;
    // 2000 kbit/s for a minute: 15 000 000 bytes.
    QTest::newRow("total bit rate") << Bitrates{{u"tbr"_s, 2000}} << minute << u"≈ 14.3 MB"_s;
    // Without a total, the two parts are added: 1800 + 200 = 2000 kbit/s, the same 15 000 000
    // bytes as in the row above.
    QTest::newRow("video and audio bit rates") << Bitrates{{u"vbr"_s, 1800}, {u"abr"_s, 200.0}} << minute
                                               << u"≈ 14.3 MB"_s;
    QTest::newRow("audio bit rate alone") << Bitrates{{u"abr"_s, 2000}} << minute << u"≈ 14.3 MB"_s;
    // 1000 kbit/s for 60 seconds is 7 500 000 bytes, or 7.2 MB. Using the video and audio rates
    // instead would give ten times as much.
    QTest::newRow("total wins") << Bitrates{{u"tbr"_s, 1000}, {u"vbr"_s, 5000}, {u"abr"_s, 5000}} << minute
                                << u"≈ 7.2 MB"_s;
    // 20000 kbit/s is 2 500 000 bytes a second, so an hour is 9 000 000 000 bytes; divided by
    // 1073741824 that is 8.38.
    QTest::newRow("an hour in gigabytes") << Bitrates{{u"tbr"_s, 20000}} << QVariant(3600) << u"≈ 8.38 GB"_s;
    QTest::newRow("no duration") << Bitrates{{u"tbr"_s, 2000}} << QVariant() << u"—"_s;
    QTest::newRow("zero duration") << Bitrates{{u"tbr"_s, 2000}} << QVariant(0) << u"—"_s;
    QTest::newRow("zero bit rate") << Bitrates{{u"tbr"_s, 0}} << minute << u"—"_s;
    QTest::newRow("no bit rate") << Bitrates{} << minute << u"—"_s;
    QTest::newRow("a bit rate that is no number") << Bitrates{{u"vbr"_s, u"fast"_s}} << minute << u"—"_s;
    // 0.001 kbit/s for one second is an eighth of a byte, so there is no whole byte to show.
    QTest::newRow("tiny") << Bitrates{{u"tbr"_s, 0.001}} << QVariant(1) << u"—"_s;
}

// Goes the whole way from JSON through the decoder to the label and the table model, so an
// estimate lost at one of these stages shows up here.
void TestHomeView::formatSizes()
{
    QFETCH(Bitrates, keys);
    QFETCH(QVariant, duration);
    QFETCH(QString, text);

    QJsonObject format = QJsonObject::fromVariantMap(keys);
    format.insert(u"format_id"_s, u"dash-1"_s);
    QJsonObject document{{u"id"_s, u"x"_s}, {u"title"_s, u"X"_s}, {u"formats"_s, QJsonArray{format}}};
    // An invalid variant means the key is left out altogether, which is a different input from a
    // duration of 0.
    if (duration.isValid())
        document.insert(u"duration"_s, duration.toDouble());
    const VideoInfo info = VideoInfo::fromJson(QJsonDocument(document).toJson());
    const VideoFormat &decoded = info.formats.constFirst();
    // What yt-dlp said stays as it said it; the estimate sits beside it.
    const QVariant given = keys.value(u"filesize"_s, keys.value(u"filesize_approx"_s));
    // For the rows with bit rates only, the decoded size must stay absent. Storing the estimate
    // there would make it look like a size that yt-dlp had reported.
    QCOMPARE(decoded.filesize, given.isValid() ? std::optional(given.toLongLong()) : std::nullopt);
    QCOMPARE(formatSizeLabel(decoded), text);

    FormatTableModel model;
    model.setFormats(info.formats);
    QCOMPARE(model.index(0).data(FormatTableModel::SizeRole).toString(), text);
    // The size is the last part of the row's spoken text, so even an unknown size is read out as a
    // dash.
    QVERIFY(model.index(0).data(Qt::AccessibleTextRole).toString().endsWith(u", "_s + text));
}

void TestHomeView::manifestFormatsShowASize()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    view->show();
    view->viewModel().startFetch(m_site.videoUrl(u"one"_s));
    InfoSection *info = view->infoSection();
    // The fetch runs the real yt-dlp as a process, hence the long limit; the wait ends as soon as
    // the section appears.
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), 30000);
    const VideoInfo &fetched = *view->viewModel().info();
    int manifestFormats = 0;
    for (FormatTable *table : {info->videoTable(), info->audioTable()}) {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row);
            const QString id = index.data(FormatTableModel::FormatIdRole).toString();
            const QString size = index.data(FormatTableModel::SizeRole).toString();
            qInfo("%s: %s", qPrintable(id), qPrintable(size));
            // Other formats, such as "progressive", are printed above but not held to the rules
            // below.
            if (!id.startsWith(u"dash-"_s))
                continue;
            ++manifestFormats;
            const auto format = std::find_if(fetched.formats.cbegin(), fetched.formats.cend(),
                                             [&id](const VideoFormat &f) { return f.formatId == id; });
            QVERIFY(format != fetched.formats.cend());
            // yt-dlp's own size when it gives one, the estimate otherwise: never nothing.
            QVERIFY2(size != u"—"_s, qPrintable(id));
            // The mark must appear exactly when the size is an estimate: a reported size with the
            // mark fails here, and so does an estimate without it.
            QCOMPARE(size.startsWith(u"≈ "_s), !format->filesize.has_value());
            QVERIFY(index.data(Qt::AccessibleTextRole).toString().endsWith(size));
        }
    }
    // Guards the loop itself, which would pass without checking anything if no id matched. The
    // three are dash-0 and dash-1 in the video table and dash-2 in the audio table.
    QCOMPARE(manifestFormats, 3);
}

void TestHomeView::durations_data()
{
    QTest::addColumn<std::optional<double>>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << std::optional<double>(0) << u"—"_s;
    QTest::newRow("absent") << std::optional<double>() << u"—"_s;
    QTest::newRow("negative") << std::optional<double>(-3) << u"—"_s;
    // Fractions are cut off, not rounded: 65.7 seconds count as 65, which is one minute and five
    // seconds. Likewise 59.9 stays at 0:59 and does not become 1:00.
    QTest::newRow("65.7") << std::optional<double>(65.7) << u"1:05"_s;
    QTest::newRow("59.9") << std::optional<double>(59.9) << u"0:59"_s;
    QTest::newRow("605") << std::optional<double>(605) << u"10:05"_s;
    QTest::newRow("an hour") << std::optional<double>(3600) << u"60:00"_s;
    // Minutes run on past an hour: 3725 = 62 × 60 + 5.
    QTest::newRow("3725") << std::optional<double>(3725) << u"62:05"_s;
}

void TestHomeView::durations()
{
    QFETCH(std::optional<double>, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(seconds), text);
}

// The label takes the first value present: height, then bit rate, then the extension in capitals.
// The first row has all three and shows the height.
void TestHomeView::qualityLabels_data()
{
    QTest::addColumn<VideoFormat>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("height") << quality(1080, 5000.0, u"mp4"_s) << u"1080p"_s;
    // The rate is cut to a whole number, so 129.6 gives 129 and not 130.
    QTest::newRow("bit rate") << quality({}, 129.6, u"m4a"_s) << u"129kbps"_s;
    QTest::newRow("128.0") << quality({}, 128.0, u"m4a"_s) << u"128kbps"_s;
    QTest::newRow("extension") << quality({}, {}, u"webm"_s) << u"WEBM"_s;
}

void TestHomeView::qualityLabels()
{
    QFETCH(VideoFormat, format);
    QFETCH(QString, text);
    QCOMPARE(qualityLabel(format), text);
}

void TestHomeView::listHeights()
{
    // Rows are 44 high with 2 added for the list: nine rows would need 398 and are held at the
    // limit of 320, while two need 90.
    QCOMPARE(FormatTable::heightFor(9), 320);
    QCOMPARE(FormatTable::heightFor(2), 90);
    // The batch list uses 28 a row plus 16: twenty rows would need 576 and stop at 280, while
    // three need 100.
    QCOMPARE(BatchSection::listHeightFor(20), 280);
    QCOMPARE(BatchSection::listHeightFor(3), 100);
    // Like the bit rate, the frame rate is cut and not rounded.
    QCOMPARE(FormatTableModel::frameRateText(29.97), u"29fps"_s);
    QCOMPARE(FormatTableModel::frameRateText(std::nullopt), u"—"_s);
}

// The quality and audio columns are as wide as their widest text, in either language.
void TestHomeView::columnsFitTheirTexts()
{
    // This format has no height, so its quality label comes from the bit rate: 120.4 is shown as
    // "120kbps".
    VideoFormat audio;
    audio.formatId = u"a"_s;
    audio.acodec = u"opus"_s;
    audio.vcodec = u"none"_s;
    audio.hasAudio = true;
    audio.tbr = 120.4;
    // Has no audio, so its audio column shows the "no audio" words, whose width changes with the
    // language.
    VideoFormat silent;
    silent.formatId = u"v"_s;
    silent.vcodec = u"avc1"_s;
    silent.acodec = u"none"_s;
    silent.hasVideo = true;
    silent.height = 1080;
    FormatTable table(u"video"_s);
    table.setFormats({audio, silent});
    const QFont font = table.view()->font();
    // The text is measured in the fonts that HomeStyle derives from the list's own font. Measuring
    // in the plain list font could let a column pass that is too narrow for what is painted.
    const QFontMetrics quality(HomeStyle::quality(font));
    const QFontMetrics small(HomeStyle::subheadline(font));
    QCOMPARE(table.model()->index(0).data(FormatTableModel::QualityRole).toString(), u"120kbps"_s);
    QVERIFY(table.delegate()->qualityWidth() >= quality.horizontalAdvance(u"120kbps"_s));

    LocalizationCenter::shared().setLocale(AppLocale::vi);
    // This table stands alone, without the screen around it, so the columns have to be measured
    // again by hand.
    table.fitColumns(); // as the screen does on a language switch
    const QString noAudio = Localization::text(AppLocale::vi, u"home.noAudio");
    QCOMPARE(table.model()->index(1).data(FormatTableModel::AudioRole).toString(), noAudio);
    QVERIFY(table.delegate()->audioWidth() >= small.horizontalAdvance(noAudio));
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestHomeView::sectionsFollowTheState()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    view->show();
    HomeViewModel &model = view->viewModel();
    FetchRow *row = view->fetchRow();
    InfoSection *info = view->infoSection();

    // Empty: the fetch row and what to put in it, its button off while the field is blank.
    QVERIFY(row->isVisible() && !view->warningsBox()->isVisible() && !info->isVisible());
    QVERIFY(!view->batchSection()->isVisible() && !view->errorLine()->isVisible());
    QVERIFY(view->emptyHint()->isVisible());
    QCOMPARE(view->emptyHint()->text(), t(u"home.emptyHint"));
    QVERIFY(!row->fetchButton()->isEnabled());
    // Spaces and tabs count as blank for the button, but the lone line break set next does not and
    // switches it on.
    model.setUrl(u"  \t "_s);
    QVERIFY(!row->fetchButton()->isEnabled());
    model.setUrl(u"\n"_s);
    QVERIFY(row->fetchButton()->isEnabled());
    QVERIFY(row->fetchButton()->isProminent());

    // Loading: spinner and cancel instead of the fetch button.
    model.startFetch(m_site.videoUrl(u"warned"_s));
    // Checked without waiting: startFetch() must change the state before it returns, so that there
    // is no moment in which the button could start a second fetch.
    QVERIFY(row->spinner()->isVisible() && row->cancelButton()->isVisible());
    QVERIFY(!row->fetchButton()->isVisible());

    // Information shown: warnings, card, tables, download.
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), 30000);
    // The fetch button is back but no longer the prominent one, unlike before the fetch.
    QVERIFY(!model.loading() && row->fetchButton()->isVisible() && !row->fetchButton()->isProminent());
    QVERIFY(!view->emptyHint()->isVisible()); // the card says it all now
    QVERIFY(view->warningsBox()->isVisible());
    QCOMPARE(view->warningsBox()->warnings(), QStringList{u"[reelhold:fixture] warned: careful"_s});
    QCOMPARE(info->card()->titleLabel()->text(), u"Warned"_s);
    QCOMPARE(info->card()->durationLabel()->text(), u"0:06"_s);
    QVERIFY(!info->card()->platformLabel()->isVisible());
    QVERIFY(info->card()->audioOnlySwitch()->isVisible());
    QVERIFY(info->card()->splitChaptersSwitch()->isVisible());
    QCOMPARE(info->card()->splitChaptersSwitch()->text(), u"Split into chapters (3)"_s);
    QVERIFY(info->card()->thumbnail()->isVisible());
    // The picture loads on its own and may come later than the card, so it gets a wait of its own.
    QTRY_VERIFY(info->card()->thumbnail()->hasImage());
    QVERIFY(info->videoTable()->isVisible() && info->noAudioHint()->isVisible());
    QVERIFY(!info->audioTable()->isVisible() && !info->otherTable()->isVisible());
    QCOMPARE(formatIds(info->videoTable()), (QStringList{u"progressive"_s, u"dash-1"_s, u"dash-0"_s}));
    // Three rows of 44 plus 2, which is 134 and well below the limit, so the table shows all its
    // rows.
    QCOMPARE(info->videoTable()->height(), 3 * 44 + 2);
    QVERIFY(info->downloadButton()->isEnabled());
    // From here on the tester follows the model's signals and reports an inconsistency as a test
    // failure. It therefore also covers the changes caused by the cleared selection and the failed
    // fetch below.
    QAbstractItemModelTester tester(info->videoTable()->model());

    // No selection: no download.
    model.setSelectedFormatId(std::nullopt);
    QVERIFY(!info->downloadButton()->isEnabled());

    // Error: the line above, and the failed fetch has cleared the card.
    model.startFetch(m_site.videoUrl(u"broken"_s));
    QTRY_VERIFY_WITH_TIMEOUT(view->errorLine()->isVisible(), 30000);
    QVERIFY(view->errorLine()->text().startsWith(t(u"home.fetchError")));
    // The fetch row has to stay, or there would be no way to try another link.
    QVERIFY(!info->isVisible() && !view->warningsBox()->isVisible() && row->isVisible());
}

void TestHomeView::tablesByMouseAndKeyboard()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    view->show();
    HomeViewModel &model = view->viewModel();
    model.startFetch(m_site.videoUrl(u"one"_s));
    InfoSection *info = view->infoSection();
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), 30000);
    // The first format is chosen without a click, so a download can start at once.
    QCOMPARE(model.selectedFormatId(), u"progressive"_s);

    QListView *video = info->videoTable()->view();
    // Item views take mouse events on their viewport, and visualRect() is given in the viewport's
    // coordinates, so the click must go there and not to the list itself.
    QTest::mouseClick(video->viewport(), Qt::LeftButton, {}, video->visualRect(video->model()->index(1, 0)).center());
    QCOMPARE(model.selectedFormatId(), u"dash-1"_s);
    QVERIFY(video->model()->index(1, 0).data(FormatTableModel::SelectedRole).toBool());
    // Choosing a row must also clear the mark on the row chosen before.
    QVERIFY(!video->model()->index(0, 0).data(FormatTableModel::SelectedRole).toBool());
    video->setFocus();
    // The arrow keys choose as they move, with no further key: Down goes from dash-1 to dash-0,
    // and two steps Up lead over dash-1 to progressive.
    QTest::keyClick(video, Qt::Key_Down);
    QCOMPARE(model.selectedFormatId(), u"dash-0"_s);
    QTest::keyClick(video, Qt::Key_Up);
    QTest::keyClick(video, Qt::Key_Up);
    QCOMPARE(model.selectedFormatId(), u"progressive"_s);

    // Audio only: only the audio table, its best format chosen, no hint.
    QTest::mouseClick(info->card()->audioOnlySwitch(), Qt::LeftButton);
    QVERIFY(model.audioOnly());
    QCOMPARE(model.selectedFormatId(), u"dash-2"_s);
    QVERIFY(info->audioTable()->isVisible() && !info->videoTable()->isVisible());
    QVERIFY(!info->noAudioHint()->isVisible());
    QCOMPARE(formatIds(info->audioTable()), QStringList{u"dash-2"_s});
    QTest::mouseClick(info->card()->audioOnlySwitch(), Qt::LeftButton);
    // The audio format is not in the video table, so switching back must choose a format that is
    // shown there.
    QCOMPARE(model.selectedFormatId(), u"progressive"_s);
}

void TestHomeView::downloadButtonWhileStarting()
{
    HomeHarness harness;
    // Declared before the view so that it outlives it: the view's model keeps using this object as
    // its download manager.
    PendingStarter pending;
    HomeViewModel::Dependencies dependencies = harness.dependencies();
    dependencies.downloadManager = &pending;
    HomeView view(new HomeViewModel(dependencies), harness.navigation, LocalizationCenter::shared());
    view.show();
    view.viewModel().startFetch(m_site.videoUrl(u"one"_s));
    ActionButton *download = view.infoSection()->downloadButton();
    QTRY_VERIFY_WITH_TIMEOUT(download->isVisible(), 30000);
    QTest::mouseClick(download, Qt::LeftButton);
    // The click has already been handled when mouseClick() returns, and no answer can have come
    // yet, so the state is certain here.
    QVERIFY(view.viewModel().starting());
    QVERIFY(download->isBusy() && !download->isEnabled());
    // Being busy must not change the name that a screen reader speaks.
    QCOMPARE(download->accessibleName(), t(u"home.download"));
    pending.promise->addResult(7);
    // A result alone leaves the future running; finishing it is what completes the start.
    pending.promise->finish();
    // The answer reaches the model through the event loop, so it has to be waited for.
    QTRY_VERIFY(!view.viewModel().starting());
    QVERIFY(download->isEnabled() && !download->isBusy());
    QCOMPARE(harness.navigation.selectedSection(), SidebarSection::queue);
}

void TestHomeView::batchSection()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    view->show();
    HomeViewModel &model = view->viewModel();
    BatchSection *batch = view->batchSection();
    // Puts in an old result so that the next lines can show that entering batch mode clears it.
    model.setBatchItems({BatchItem{QUuid::createUuid(), u"a"_s, BatchItem::Status::done, std::nullopt, {}}});

    view->batchModeButton()->click();
    QVERIFY(model.batchMode() && model.batchItems().isEmpty());
    QVERIFY(batch->isVisible() && !view->fetchRow()->isVisible());
    QVERIFY(!batch->submitButton()->isEnabled());
    QVERIFY(!batch->resultList()->isVisible() && !batch->queueButton()->isVisible());

    QTest::keyClicks(batch->textArea(), u"  "_s);
    // Return makes a new line in the text area and does not submit. With only blank lines in it
    // there is nothing to submit either.
    QTest::keyClick(batch->textArea(), Qt::Key_Return);
    QVERIFY(!batch->submitButton()->isEnabled());
    QTest::keyClicks(batch->textArea(), m_site.videoUrl(u"one"_s));
    // The model keeps the text exactly as typed, blank first line included; blank lines are left
    // out only when the links are taken from it.
    QCOMPARE(model.batchText(), u"  \n"_s + m_site.videoUrl(u"one"_s));
    QVERIFY(batch->submitButton()->isEnabled());
    QTest::mouseClick(batch->audioOnlySwitch(), Qt::LeftButton);
    QVERIFY(model.audioOnly());

    QTest::mouseClick(batch->submitButton(), Qt::LeftButton);
    QVERIFY(model.batchRunning());
    QVERIFY(batch->submitButton()->isBusy() && !batch->submitButton()->isEnabled());
    QVERIFY(batch->resultList()->isVisible() && !batch->queueButton()->isVisible());
    QAbstractItemModelTester tester(batch->resultList()->model());
    // The queue button stays hidden until the whole batch has ended, so the checks after this wait
    // depend on it.
    QTRY_VERIFY_WITH_TIMEOUT(!model.batchRunning(), 30000);
    QCOMPARE(batch->resultList()->model()->index(0, 0).data().toString(), u"One"_s);
    // One row of 28 plus 16: the blank line above the link has produced no result of its own.
    QCOMPARE(batch->resultList()->height(), 28 + 16);
    // Audio only applies to the batch as well, and reaches the download request as this selector.
    QCOMPARE(harness.starter.requests.first().formatSelector, u"bestaudio/best"_s);
    QVERIFY(batch->queueButton()->isVisible());
    QTest::mouseClick(batch->queueButton(), Qt::LeftButton);
    QCOMPARE(harness.navigation.selectedSection(), SidebarSection::queue);

    view->batchModeButton()->click();
    // Leaving batch mode clears the results, just as entering it does.
    QVERIFY(!model.batchMode() && model.batchItems().isEmpty());
    QVERIFY(view->fetchRow()->isVisible() && !batch->isVisible());
}

void TestHomeView::dropsFetch()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    view->show();
    HomeViewModel &model = view->viewModel();

    auto blank = std::make_unique<QMimeData>();
    blank->setText(u"  \n "_s);
    // A drop of nothing but white space is ignored: no link is set and no fetch begins.
    dropOn(view.get(), blank.get());
    QCOMPARE(model.url(), QString());
    QVERIFY(!model.loading());

    auto text = std::make_unique<QMimeData>();
    text->setText(u"  "_s + m_site.videoUrl(u"one"_s) + u"\n"_s);
    // Dropped on the link field, which as a text field could insert the text itself. The result
    // must be the trimmed link with a fetch under way, the same as for a drop elsewhere on the
    // screen.
    dropOn(view->fetchRow()->linkField(), text.get());
    QCOMPARE(model.url(), m_site.videoUrl(u"one"_s));
    QVERIFY(model.loading());
    // Ends this fetch so that its answer can't be taken for that of the next drop.
    model.cancelFetch();

    model.setBatchMode(true);
    auto links = std::make_unique<QMimeData>();
    // With several links only the first is fetched; the second must not appear in the field.
    links->setUrls({QUrl(m_site.videoUrl(u"warned"_s)), QUrl(u"https://example.org/second"_s)});
    dropOn(view.get(), links.get());
    QCOMPARE(model.url(), m_site.videoUrl(u"warned"_s));
    QVERIFY(model.batchMode()); // a drop does not leave batch mode
    QTRY_VERIFY_WITH_TIMEOUT(model.info().has_value(), 30000);
    QCOMPARE(model.info()->title, u"Warned"_s);
}

void TestHomeView::linkHandedOver()
{
    HomeHarness harness;
    const QString first = m_site.videoUrl(u"one"_s);
    // Set before the view exists, so the view has to look for a waiting link when it is made and
    // can't rely on a change signal alone.
    harness.navigation.setPendingFetchUrl(first);
    const auto view = makeView(harness);
    QCOMPARE(view->viewModel().url(), first);
    QVERIFY(view->viewModel().loading());
    // Taking the link also clears it, or a view made later would fetch it again.
    QCOMPARE(harness.navigation.pendingFetchUrl(), std::nullopt);

    view->viewModel().setBatchMode(true);
    const QString second = m_site.videoUrl(u"warned"_s);
    harness.navigation.setPendingFetchUrl(second);
    // Unlike a drop, a link handed over from elsewhere leaves batch mode, so that the person sees
    // its result.
    QVERIFY(!view->viewModel().batchMode());
    QCOMPARE(view->viewModel().url(), second);
    QCOMPARE(harness.navigation.pendingFetchUrl(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(view->viewModel().info().has_value(), 30000);
    // The first fetch was still running when the second link came. Its answer must not win, or the
    // title here would be "One".
    QCOMPARE(view->viewModel().info()->title, u"Warned"_s);
}

void TestHomeView::clipboardWhenShownAndActive()
{
    HomeHarness harness;
    harness.clipboard = u"https://example.org/first"_s;
    const auto view = makeView(harness);
    view->show();
    // Showing the view is enough to take the link from the clipboard, and the field follows the
    // model.
    QCOMPARE(view->viewModel().url(), u"https://example.org/first"_s);
    QCOMPARE(view->fetchRow()->linkField()->text(), u"https://example.org/first"_s);

    // The field is emptied so that a new link from the clipboard can be seen to arrive.
    view->viewModel().setUrl(QString());
    harness.clipboard = u"https://example.org/second"_s;
    harness.navigation.setSelectedSection(SidebarSection::queue);
    // The signal is emitted by hand in place of a real return to the application. With another
    // section selected, the clipboard must be left alone.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(view->viewModel().url(), QString());
    harness.navigation.setSelectedSection(SidebarSection::home);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(view->viewModel().url(), u"https://example.org/second"_s);
}

void TestHomeView::keyboardFetchAndCancel()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QLineEdit *field = view->fetchRow()->linkField();
    field->setFocus();
    const QString link = m_site.videoUrl(u"one"_s);
    QTest::keyClicks(field, link);
    QCOMPARE(view->viewModel().url(), link);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(view->viewModel().loading());
    // The process has to be seen running first: the later check that none is left would otherwise
    // pass before one had even started.
    QTRY_VERIFY(!processesWith(link).isEmpty());
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!view->viewModel().loading());
    // Canceling has to end the process too, not just reset the screen, and within a second.
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(link).isEmpty(), 1000);
    // A canceled fetch is not a failure, so neither a card nor an error line appears.
    QVERIFY(!view->infoSection()->isVisible() && !view->errorLine()->isVisible());
}

// A person using a screen reader or voice control: every step goes through the controls'
// accessibility interfaces, never a click or a key on the widget itself.
void TestHomeView::throughAssistiveTechnology()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    HomeViewModel &model = view->viewModel();
    FetchRow *row = view->fetchRow();
    InfoSection *info = view->infoSection();

    // The text set through the accessibility interface must reach the model just as typed text
    // does, or the fetch button would stay off.
    QVERIFY(AccessibleUse::setText(row->linkField(), m_site.videoUrl(u"one"_s)));
    QCOMPARE(model.url(), m_site.videoUrl(u"one"_s));
    QVERIFY(row->fetchButton()->isEnabled());
    QVERIFY(AccessibleUse::press(row->fetchButton()));
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), 30000);

    // A format is chosen by selecting its row, and the chosen row reads as selected and checked.
    QListView *video = info->videoTable()->view();
    QVERIFY(AccessibleUse::act(AccessibleUse::row(video, 1), QAccessibleActionInterface::toggleAction()));
    QCOMPARE(model.selectedFormatId(), u"dash-1"_s);
    // Both states are needed: the row must be announced as the selected one in the list, and as
    // checked because it can be toggled.
    QVERIFY(AccessibleUse::row(video, 1)->state().selected);
    QVERIFY(AccessibleUse::row(video, 1)->state().checked);
    QVERIFY(!AccessibleUse::row(video, 0)->state().selected);

    QVERIFY(AccessibleUse::toggle(info->card()->audioOnlySwitch()));
    QVERIFY(model.audioOnly());
    QCOMPARE(model.selectedFormatId(), u"dash-2"_s);
    QVERIFY(AccessibleUse::toggle(info->card()->audioOnlySwitch()));
    QCOMPARE(model.selectedFormatId(), u"progressive"_s);
    QVERIFY(AccessibleUse::toggle(info->card()->splitChaptersSwitch()));
    QVERIFY(model.splitChapters());

    // A second link once the first has answered, then Escape with nothing left to cancel.
    QVERIFY(AccessibleUse::setText(row->linkField(), m_site.videoUrl(u"two"_s)));
    QTest::keyClick(row->linkField(), Qt::Key_Return);
    // The first link's information may still be there, so waiting for information alone could end
    // too early; the title tells the two apart.
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading() && model.info() && model.info()->title == u"Two"_s, 30000);
    QTest::keyClick(row->linkField(), Qt::Key_Escape);
    // Escape without a running fetch must not clear the card already shown.
    QVERIFY(info->isVisible());

    QVERIFY(AccessibleUse::toggle(view->batchModeButton()));
    QVERIFY(model.batchMode() && view->batchSection()->isVisible());
    QVERIFY(AccessibleUse::toggle(view->batchModeButton()));
    QVERIFY(!model.batchMode() && row->isVisible());
}

void TestHomeView::textsFollowTheLanguage()
{
    HomeHarness harness;
    const auto view = makeView(harness);
    QCOMPARE(view->fetchRow()->fetchButton()->label(), u"Get Info"_s);
    // The view was made in English and stays the same object, so the texts below change only if it
    // reacts to the switch.
    LocalizationCenter::shared().setLocale(AppLocale::vi);
    // The words are written out instead of looked up with t(), so a wrong or missing translation
    // fails too.
    QCOMPARE(view->fetchRow()->fetchButton()->label(), u"Lấy thông tin"_s);
    QCOMPARE(view->batchModeButton()->text(), u"Tải hàng loạt"_s);
    QCOMPARE(view->fetchRow()->linkField()->placeholderText(), u"Dán liên kết video hoặc danh sách phát"_s);
    view->viewModel().startFetch(u"-x"_s);
    // Read straight after the call: a link that starts with a dash is refused at once, without a
    // fetch to wait for.
    QCOMPARE(view->errorLine()->text(), u"Liên kết không hợp lệ. Liên kết không được bắt đầu bằng “-”."_s);
}

// A stand-in yt-dlp prints each failure exactly as the real one does; the error line says it in
// the person's words and offers what helps.
void TestHomeView::failuresSayWhatHelps_data()
{
    QTest::addColumn<QByteArray>("output"); // yt-dlp's standard error
    // What follows "home.fetchError" on the line: the key of a sentence, or yt-dlp's own words.
    QTest::addColumn<QString>("reasonKey");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("actionKey"); // the button's name; empty when nothing helps
    QTest::addColumn<std::optional<SettingsPlace>>("place");
    // Sorts the reason into one of two columns and leaves the other empty: "home.failure.botCheck"
    // goes in as a key, while "The page answered in riddles" goes in as plain words.
    const auto row = [](const char *name, const QByteArray &output, const QString &reason, const QString &actionKey,
                        std::optional<SettingsPlace> place) {
        const bool key = reason.startsWith(u"home.failure."_s);
        QTest::newRow(name) << output << (key ? reason : QString()) << (key ? QString() : reason) << actionKey << place;
    };
    const QString cookies = u"home.failure.action.useBrowserCookies"_s;
    // The three escaped bytes are the curly apostrophe in UTF-8, as opposed to the plain one in
    // the private video row. The escape ends at the "r" because that is not a hexadecimal digit.
    row("bot check", "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\xe2\x80\x99re not a bot. Use --cookies-from-browser or --cookies for the authentication.\n",
        u"home.failure.botCheck"_s, cookies, SettingsPlace::browserCookies);
    row("private", "ERROR: [youtube] aaaaaaaaaaa: Private video. Sign in if you've been granted access to this video\n",
        u"home.failure.privateVideo"_s, cookies, SettingsPlace::browserCookies);
    row("members only", "ERROR: [youtube] aaaaaaaaaaa: Join this channel to get access to members-only content like this video, and other exclusive perks.\n",
        u"home.failure.membersOnly"_s, cookies, SettingsPlace::browserCookies);
    row("age", "ERROR: [youtube] aaaaaaaaaaa: Sign in to confirm your age. This video may be inappropriate for some users.\n",
        u"home.failure.ageRestricted"_s, cookies, SettingsPlace::browserCookies);
    // There is no "ERROR:" line here, so the failure has to be recognized from the last line of
    // the traceback.
    row("cookies, 2023", "Traceback (most recent call last):\nFileNotFoundError: could not find firefox cookies database in /home/lan/.mozilla/firefox\n",
        u"home.failure.cookiesUnreadable"_s, cookies, SettingsPlace::browserCookies);
    row("403", "ERROR: [generic] Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError 403: Forbidden>)\n",
        u"home.failure.forbidden"_s, u"home.failure.action.updateYtdlp"_s, SettingsPlace::ytdlpUpdate);
    // Again without an "ERROR:" line: a warning alone, together with the failing exit code, must
    // give the reason.
    row("no js runtime", "WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by default\n",
        u"home.failure.noJavaScriptRuntime"_s, u"home.failure.action.getJavaScriptRuntime"_s, SettingsPlace::tools);
    // Formats to choose from are not on screen after a failed fetch.
    row("format", "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list of available formats\n",
        u"home.failure.formatUnavailable"_s, QString(), std::nullopt);
    row("country", "ERROR: [youtube] aaaaaaaaaaa: The uploader has not made this video available in your country.\n",
        u"home.failure.geoRestricted"_s, QString(), std::nullopt);
    row("live later", "ERROR: [youtube] aaaaaaaaaaa: This live event will begin in 3 hours.\n", u"home.failure.notStartedYet"_s,
        QString(), std::nullopt);
    row("429", "ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: HTTP Error 429: Too Many Requests\n",
        u"home.failure.rateLimited"_s, QString(), std::nullopt);
    row("no name", "ERROR: [generic] v: Unable to download webpage: [Errno -2] Name or service not known (caused by TransportError('[Errno -2] Name or service not known'))\n",
        u"home.failure.networkUnreachable"_s, QString(), std::nullopt);
    // An unknown failure shows yt-dlp's own words. The warning is passed over, and "ERROR:", the
    // site in brackets and the video's id are cut from the front.
    row("unknown", "WARNING: something minor\nERROR: [youtube] abc123: The page answered in riddles\n",
        u"The page answered in riddles"_s, QString(), std::nullopt);
}

void TestHomeView::failuresSayWhatHelps()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, reasonKey);
    QFETCH(QString, words);
    // Looked up here and not in the data function, which runs before init() has set the language
    // to English and would still see the Vietnamese left by the test before.
    const QString reason = reasonKey.isEmpty() ? words : t(reasonKey);
    QFETCH(QString, actionKey);
    QFETCH(std::optional<SettingsPlace>, place);
    QTemporaryDir folder;
    // The script writes the prepared output to standard error and exits with 1, so the link given
    // below is never really fetched.
    const QString ytdlp = FakeTool(folder.path()).printErr(output).exitWith(1).write(u"yt-dlp"_s);
    HomeHarness harness(ytdlp);
    auto view = makeView(harness);
    view->show();
    view->viewModel().startFetch(u"https://example.org/watch?v=x"_s);
    QTRY_VERIFY(view->errorLine()->isVisible());
    QCOMPARE(view->errorLine()->text(), t(u"home.fetchError") + u": "_s + reason);
    // yt-dlp's own line stays whole in the tooltip.
    QVERIFY(view->errorLine()->toolTip().endsWith(QString::fromUtf8(output).trimmed().split(u'\n').last()));

    QPushButton *action = view->errorAction();
    // The button appears only when there is something to offer; the rows without an action end
    // here.
    QCOMPARE(action->isVisible(), !actionKey.isEmpty());
    if (actionKey.isEmpty())
        return;
    QCOMPARE(action->text(), t(actionKey));
    QCOMPARE(action->accessibleName(), t(actionKey));
    // The policy is a set of flags, so the Tab bit is tested on its own; without it the button
    // could not be reached from the keyboard.
    QVERIFY(action->focusPolicy() & Qt::TabFocus);
    action->setFocus();
    QTest::keyClick(action, Qt::Key_Space);
    QCOMPARE(harness.navigation.selectedSection(), SidebarSection::settings);
    // Opening the settings is not enough: the exact place is left waiting in the navigation for
    // the settings screen to go to.
    QCOMPARE(harness.navigation.pendingSettingsPlace(), place);
}

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestHomeView)
#include "tst_home_view.moc"
