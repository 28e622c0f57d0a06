// A batch run of the Home screen over links of the loopback site, side by side with the same
// "yt-dlp -j" commands run four at a time by xargs -P4; and the longest time the GUI thread
// went without turning its event loop during the batch runs.
//
//   home_batch_bench [links] [rounds]   (default 100 links, 2 rounds)
//
// The downloads themselves are not run: a stand-in manager answers each start request at
// once, so that only the batch's own work (fetching, deciding, handing over) is timed against
// the bare commands.

#include "data/AppDatabase.h"
#include "data/UrlHistoryRepository.h"
#include "screens/home/HomeViewModel.h"
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"

#include "FixtureSite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

class AnsweringStarter final : public DownloadStarting
{
public:
    QFuture<qint64> start(const StartDownloadRequest &) override
    {
        return QtFuture::makeReadyFuture(++m_lastId);
    }

private:
    qint64 m_lastId = 0;
};

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Watches the GUI thread's event loop through a 1 ms timer: the longest gap between two of
// its turns (wall time, less the interval), and the most CPU time the GUI thread itself spent
// within one gap. On a loaded machine the first also counts time the thread waited for a
// core; the second is the work the thread did without returning to its event loop.
class StallProbe final : public QObject
{
public:
    struct Result
    {
        double wallMs = 0;
        double busyMs = 0;
    };

    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            m_longestWall = std::max(m_longestWall, now - m_last);
            m_longestBusy = std::max(m_longestBusy, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_longestWall = m_longestBusy = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    Result stop()
    {
        m_timer.stop();
        return {std::max<double>(0, m_longestWall / 1e6 - 1.0), m_longestBusy / 1e6};
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestWall = 0;
    qint64 m_longestBusy = 0;
};

double xargsRunMs(const QStringList &links)
{
    QProcess process;
    process.setProgram(u"xargs"_s);
    process.setArguments({u"-P4"_s, u"-n1"_s, FixtureSite::ytDlpPath(), u"-j"_s, u"--no-playlist"_s, u"--"_s});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start();
    process.waitForStarted();
    process.write(links.join(u'\n').toUtf8() + '\n');
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 2;
    QTextStream out(stdout);

    QTemporaryDir dir;
    AppSettings::setStore(std::make_shared<QSettings>(dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setOutputDir(dir.filePath(u"out"_s));
    FixtureSite site;
    if (!site.start()) {
        out << "fixture site failed: " << site.errorString() << "\n";
        return 1;
    }
    QStringList links;
    for (int index = 0; index < count; ++index) {
        const QString id = u"batch-%1"_s.arg(index);
        if (!site.setVideo(id, u"Batch video %1"_s.arg(index)))
            return 1;
        links.append(site.videoUrl(id));
    }

    const AppDatabase database = AppDatabase::inMemory();
    AnsweringStarter starter;
    AppNavigationState navigation;
    HomeViewModel model({YtdlpClient(FixtureSite::ytDlpPath()), &starter,
                         UrlHistoryRepository(database.dbQueue()), &navigation, {}});
    StallProbe probe;

    QList<double> direct, batch;
    QList<StallProbe::Result> stalls;
    for (int round = 0; round < rounds; ++round) { // interleaved, so drift hits both alike
        direct.append(xargsRunMs(links));
        model.setBatchText(links.join(u'\n') + (round % 2 ? u"\n"_s : QString()));
        probe.start();
        QElapsedTimer timer;
        timer.start();
        QFuture<void> done = model.submitBatch();
        while (!done.isFinished())
            QTest::qWait(5);
        batch.append(timer.nsecsElapsed() / 1e6);
        stalls.append(probe.stop());
        for (const BatchItem &item : model.batchItems()) {
            if (item.status != BatchItem::Status::done) {
                out << "item failed: " << item.url << ": " << item.message.value_or(QString()) << "\n";
                return 1;
            }
        }
    }
    const auto best = [](const QList<double> &values) { return *std::min_element(values.begin(), values.end()); };
    out << "links: " << count << ", rounds: " << rounds << "\n";
    for (int round = 0; round < rounds; ++round)
        out << "round " << round + 1 << ": xargs -P4 " << direct[round] << " ms, batch " << batch[round]
            << " ms, ratio " << batch[round] / direct[round] << ", longest GUI gap " << stalls[round].wallMs
            << " ms (GUI thread busy at most " << stalls[round].busyMs << " ms of one gap)\n";
    out << "best of rounds: xargs -P4 " << best(direct) << " ms, batch " << best(batch) << " ms, ratio "
        << best(batch) / best(direct) << "\n";
    double wall = 0, busy = 0;
    for (const StallProbe::Result &stall : stalls) {
        wall = std::max(wall, stall.wallMs);
        busy = std::max(busy, stall.busyMs);
    }
    out << "longest GUI gap over all rounds: " << wall << " ms; most GUI-thread work in one gap: " << busy
        << " ms\n";
    return 0;
}
