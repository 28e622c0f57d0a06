// The Home screen showing a media card with many formats: the time from the fetched
// information's arrival to the tables being filled and laid out, and to the first paint.
//
//   home_media_card_bench [formats] [runs]   (default 200 formats, 20 runs)

#include "data/AppDatabase.h"
#include "data/UrlHistoryRepository.h"
#include "i18n/LocalizationCenter.h"
#include "screens/home/HomeView.h"
#include "screens/home/HomeViewModel.h"
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"

#include "FakeTool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QByteArray documentWithFormats(int count, int variant)
{
    QJsonArray formats;
    for (int index = 0; index < count; ++index) {
        QJsonObject format{{u"format_id"_s, u"f%1-%2"_s.arg(variant).arg(index)}, {u"ext"_s, u"mp4"_s},
                           {u"filesize"_s, 1000000 + index * 37}};
        switch (index % 3) {
        case 0:
            format.insert(u"vcodec"_s, u"avc1.64001f"_s);
            format.insert(u"acodec"_s, u"none"_s);
            format.insert(u"height"_s, 144 + (index * 7) % 2000);
            format.insert(u"fps"_s, 30);
            break;
        case 1:
            format.insert(u"vcodec"_s, u"vp9"_s);
            format.insert(u"acodec"_s, u"opus"_s);
            format.insert(u"height"_s, 240 + (index * 13) % 1800);
            break;
        default:
            format.insert(u"vcodec"_s, u"none"_s);
            format.insert(u"acodec"_s, u"mp4a.40.2"_s);
            format.insert(u"tbr"_s, 48.0 + index);
            break;
        }
        formats.append(format);
    }
    const QJsonObject document{{u"id"_s, u"many"_s}, {u"title"_s, u"Many formats"_s},
                               {u"duration"_s, 321.0}, {u"formats"_s, formats}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n';
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    QTextStream out(stdout);

    QTemporaryDir dir;
    AppSettings::setStore(std::make_shared<QSettings>(dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    // Two documents, so that each run really changes what the card shows.
    QStringList tools;
    for (int variant = 0; variant < 2; ++variant) {
        FakeTool tool(dir.path());
        tools.append(tool.printOut(documentWithFormats(count, variant)).write(u"yt-dlp-%1"_s.arg(variant)));
    }

    const AppDatabase database = AppDatabase::inMemory();
    AppNavigationState navigation;
    QList<double> update, firstPaint;
    for (int run = 0; run < runs; ++run) {
        auto *model = new HomeViewModel({YtdlpClient(tools[run % 2]), nullptr,
                                         UrlHistoryRepository(database.dbQueue()), &navigation, {}});
        QElapsedTimer timer;
        // Connected before the view's own reactions, so the view's work falls between the two.
        QObject::connect(model, &HomeViewModel::infoChanged, model, [&timer, model] {
            if (model->info())
                timer.start();
        });
        HomeView view(model, navigation, LocalizationCenter::shared());
        double updated = -1;
        QObject::connect(model, &HomeViewModel::infoChanged, model, [&] {
            if (model->info())
                updated = timer.nsecsElapsed() / 1e6;
        });
        view.resize(900, 800);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return 1;
        model->startFetch(u"https://example.org/many"_s);
        while (updated < 0)
            QTest::qWait(1);
        view.grab(); // lays out and paints everything now, as the next frame would
        firstPaint.append(timer.nsecsElapsed() / 1e6);
        update.append(updated);
    }
    // The first run also loads fonts, glyphs and symbols for the whole process: shown apart.
    out << "formats: " << count << ", runs: " << runs << "\n";
    out << "first run (cold caches): tables filled " << update.takeFirst() << " ms, first paint "
        << firstPaint.takeFirst() << " ms\n";
    out << "later runs:\n";
    out << "tables filled (view's reaction to the information): median " << median(update) << " ms, max "
        << *std::max_element(update.begin(), update.end()) << " ms\n";
    out << "to the first full paint of the screen: median " << median(firstPaint) << " ms, max "
        << *std::max_element(firstPaint.begin(), firstPaint.end()) << " ms\n";
    return 0;
}
