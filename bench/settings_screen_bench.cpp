// Prints what opening the Settings screen costs, as it is built afresh each time the section
// is selected: the time the GUI thread spends building and showing it, and the time until the
// yt-dlp version and the tool lines have all arrived (read off the GUI thread meanwhile).
// Median of several openings, with the real yt-dlp and ffmpeg. Runs offscreen.
#include "FixtureSite.h"
#include "domain/ToolStatus.h"
#include "i18n/LocalizationCenter.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/ToolHealthView.h"
#include "settings/AppSettings.h"
#include "settings/SettingsChanges.h"
#include "shell/ThemeController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

static constexpr int openings = 15;

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    AppSettings::setStore(std::make_shared<QSettings>(dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setOutputDir(dir.filePath(u"out"_s));
    AppSettings::setUseAria2c(true);
    ThemeController theme;
    const SettingsServices services {
        FixtureSite::ytDlpPath(), dir.filePath(u"own/yt-dlp"_s), FixtureSite::ffmpegPath(),
        [](int) { return QtFuture::makeReadyFuture(); },
        [] { return QtFuture::makeReadyFuture(std::optional<QString>()); },
        [] { return QtFuture::makeReadyFuture(true); },
        [](const QString &, const QString &) { return QtFuture::makeReadyFuture(); },
        [] {}, nullptr, &theme, &LocalizationCenter::shared(), &SettingsChanges::shared(),
    };

    std::vector<double> building;
    std::vector<double> complete;
    for (int opening = 0; opening < openings; ++opening) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<SettingsView>(services);
        screen->resize(700, 600);
        screen->show();
        building.push_back(double(timer.nsecsElapsed()) / 1e6);
        auto *health = screen->findChild<ToolHealthView *>(u"toolHealth"_s);
        const bool done = QTest::qWaitFor(
            [&] {
                return screen->ytdlpVersion() && health->status(ToolStatus::Tool::ytdlp)
                    && health->status(ToolStatus::Tool::ffmpeg) && health->status(ToolStatus::Tool::aria2c);
            },
            60000);
        if (!done) {
            std::fprintf(stderr, "the checks did not finish\n");
            return 1;
        }
        complete.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-56s %8.1f ms\n", "Settings screen built and shown (GUI thread)", median(building));
    std::printf("%-56s %8.1f ms\n", "until version and yt-dlp/ffmpeg/aria2c lines are in", median(complete));
    return 0;
}
