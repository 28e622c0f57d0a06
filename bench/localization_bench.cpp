// Prints how long one t() lookup takes, as every label and message of the interface pays it
// on each redraw: nanoseconds per call, median of several runs of a million calls.
#include "settings/AppSettings.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

static constexpr int callsPerRun = 1'000'000;
static constexpr int runs = 7;

static qsizetype sink = 0; // keeps the compiler from dropping the calls

static double medianNanoseconds(const std::function<QString()> &call)
{
    std::vector<double> results;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < callsPerRun; ++i)
            sink += call().size();
        results.push_back(double(timer.nsecsElapsed()) / callsPerRun);
    }
    std::sort(results.begin(), results.end());
    return results[results.size() / 2];
}

static void report(const char *label, const std::function<QString()> &call)
{
    std::printf("%-52s %7.1f ns/call\n", label, medianNanoseconds(call));
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Switching the language stores it: keep that away from the user's own settings.
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    AppSettings::setStore(std::make_shared<QSettings>(dir.filePath(u"settings.ini"_s), QSettings::IniFormat));

    const QString folder = u"~/Movies/Reelhold"_s;
    const QString reason = u"Not a directory"_s;
    const QHash<QString, QString> map {{u"folder"_s, folder}, {u"reason"_s, reason}};

    std::printf("%d runs of %d calls each, median\n", runs, callsPerRun);
    for (const AppLocale locale : {AppLocale::en, AppLocale::vi}) {
        LocalizationCenter::shared().setLocale(locale);
        const QByteArray language = appLocaleRawValue(locale).toUtf8();
        std::printf("[%s]\n", language.constData());
        report("t(key, {folder, reason})  two placeholders", [&] {
            return t(u"outputDir.unreachable", {{u"folder", folder}, {u"reason", reason}});
        });
        report("t(key, QHash{folder, reason})  two placeholders", [&] { return t(u"outputDir.unreachable", map); });
        report("t(key)  no placeholder", [] { return t(u"settings.section.downloads"); });
        report("t(unknown key)", [] { return t(u"no.such.key"); });
    }
    if (sink == 0)
        std::printf("unexpected: every text was empty\n");
    return 0;
}
