// Prints how fast download records are inserted one call at a time, as the download
// manager does, and how long the Library's full list() takes over all of them.
#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

// Shared by the insert loop and the size check on list(), so both figures describe the same set of
// rows. Changing it changes both measurements.
static constexpr int recordCount = 100'000;
// Odd, so that one run is the exact middle: with 5 sorted times the median is runs[2].
static constexpr int listRuns = 5;

static double insertRate(const DownloadRepository &downloads)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < recordCount; ++i) {
        downloads.insert(u"https://www.example.org/watch?v=%1"_s.arg(i),
                         u"A video title of ordinary length, number %1"_s.arg(i),
                         u"bestvideo[height<=1080]+bestaudio/best"_s,
                         u"/home/user/Videos/Reelhold"_s);
    }
    // Nanoseconds become seconds before dividing: 100,000 inserts in 2e9 ns give 50,000 records/s.
    return recordCount / (double(timer.nsecsElapsed()) / 1e9);
}

static double medianListMilliseconds(const DownloadRepository &downloads)
{
    std::vector<double> runs;
    for (int run = 0; run < listRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Held in a variable that outlives the timer reading below, so freeing the records is not
        // counted.
        const QList<Download> records = downloads.list();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A list of another length would make the time meaningless, so the benchmark aborts
        // instead of reporting it.
        if (records.size() != recordCount)
            qFatal("list() returned %lld records", qlonglong(records.size()));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    // Declared after the temporary folder, so it is destroyed before the folder is removed.
    const AppDatabase database(dir.filePath(u"wex-downloader.db"_s));
    const DownloadRepository downloads(database.dbQueue());

    // The measurement runs while the arguments are evaluated. This call must stay ahead of the
    // list() one, which needs the rows inserted here.
    std::printf("insert: %d records, %.0f records/s (one transaction each)\n", recordCount,
                insertRate(downloads));
    std::fflush(stdout);
    std::printf("list(): %d records, median of %d runs %.1f ms\n", recordCount, listRuns,
                medianListMilliseconds(downloads));
    return 0;
}
