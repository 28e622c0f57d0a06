// The channel watcher's own cost: one pass over 50 due channels with a lister and a starter
// that answer at once, so that what is left is the watcher, its thread hops and the store.
//   new:   every channel lists 5 entries never seen (5 questions, 5 marks, 5 starts, 1 touch)
//   quiet: the same listing again (5 questions, 1 touch), the pass of an ordinary day
// Each on a database file in a temporary folder (SQLite's default rollback journal, so every
// write is a synced commit) and on an in-memory database. Figures are the medians of a few
// runs, each on a fresh database; wall time and this process's CPU time per channel.

#include "data/AppDatabase.h"
#include "data/WatchedChannelRepository.h"
#include "domain/ChannelWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int channelCount = 50;
constexpr int runs = 7;

QTextStream out(stdout);

class InstantLister final : public PlaylistDumping
{
public:
    QFuture<YtDlpPlaylistDump> dumpPlaylist(const QString &url,
                                            std::optional<int> limit) const override
    {
        YtDlpPlaylistDump dump{u"Channel"_s, {}};
        for (int index = 0; index < limit.value_or(5); ++index) {
            const QString id = url.section(u'/', -1) + u"-v"_s + QString::number(index);
            dump.entries.append({id, u"Video "_s + id, u"https://example.org/watch/"_s + id});
        }
        return QtFuture::makeReadyFuture(dump);
    }
};

class InstantStarter final : public DownloadStarting
{
public:
    QFuture<qint64> start(const StartDownloadRequest &) override
    {
        return QtFuture::makeReadyFuture(m_nextId++);
    }

private:
    qint64 m_nextId = 1; // only the watcher's thread calls it
};

struct Cost
{
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMsNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
           + usage.ru_stime.tv_usec / 1e3;
}

// One tick, timed from the call until its future has ended.
Cost timedPass(ChannelWatcher &watcher)
{
    QEventLoop loop;
    const double cpuBefore = cpuMsNow();
    QElapsedTimer timer;
    timer.start();
    watcher.tick().then(&loop, [&loop] { loop.quit(); });
    loop.exec();
    return {timer.nsecsElapsed() / 1e6 / channelCount, (cpuMsNow() - cpuBefore) / channelCount};
}

// Answers the costs of a pass over new entries and of the quiet pass after it.
std::pair<Cost, Cost> oneRun(bool onFile)
{
    QTemporaryDir dir;
    const AppDatabase database = onFile ? AppDatabase(dir.filePath(u"wex-downloader.db"_s))
                                        : AppDatabase::inMemory();
    const WatchedChannelRepository channels(database.dbQueue());
    for (int index = 0; index < channelCount; ++index)
        channels.insert(u"https://example.org/@c"_s + QString::number(index), u"C"_s, u"/tmp"_s,
                        u"mp4"_s);

    ChannelWatcher watcher(std::make_shared<const InstantLister>(), channels,
                           std::make_shared<InstantStarter>());
    int events = 0;
    QObject counter;
    QObject::connect(&watcher, &ChannelWatcher::events, &counter, [&events] { ++events; });

    const Cost fresh = timedPass(watcher);
    database.dbQueue()->write([](Database &db) {
        db.execute("UPDATE watched_channels SET last_checked_at = datetime('now', '-1 hours')");
    });
    const Cost quiet = timedPass(watcher);

    QCoreApplication::processEvents();
    if (events != channelCount * ChannelWatcher::listingLimit)
        qFatal("expected %d downloads, saw %d", channelCount * ChannelWatcher::listingLimit, events);
    return {fresh, quiet};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char *label, const QList<Cost> &costs)
{
    QList<double> wall;
    QList<double> cpu;
    for (const Cost &cost : costs) {
        wall.append(cost.wallMs);
        cpu.append(cost.cpuMs);
    }
    out << u"  %1  wall %2 ms/channel (min %3, max %4)   cpu %5 ms/channel\n"_s
               .arg(QString::fromLatin1(label).leftJustified(14))
               .arg(median(wall), 0, 'f', 3)
               .arg(*std::min_element(wall.cbegin(), wall.cend()), 0, 'f', 3)
               .arg(*std::max_element(wall.cbegin(), wall.cend()), 0, 'f', 3)
               .arg(median(cpu), 0, 'f', 3);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    out << u"One pass over %1 due channels, instant lister and starter; median of %2 runs\n"_s
               .arg(channelCount)
               .arg(runs);
    for (const bool onFile : {true, false}) {
        QList<Cost> fresh;
        QList<Cost> quiet;
        oneRun(onFile); // warm-up: first statements, thread start, allocator
        for (int run = 0; run < runs; ++run) {
            const auto [freshCost, quietCost] = oneRun(onFile);
            fresh.append(freshCost);
            quiet.append(quietCost);
        }
        out << (onFile ? "SQLite file in a temporary folder\n" : "In-memory database\n");
        report("new (5 each)", fresh);
        report("quiet", quiet);
        out.flush();
    }
    return 0;
}
