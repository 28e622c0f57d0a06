// Lines per second that ProcessRunner delivers to a consumer, against the pipe's own rate.
//
//   process_runner_bench [lines]   (default 1,000,000 lines of 80 bytes)

#include "process/ProcessRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Both measurements build their command here, so they handle the same bytes. yes would repeat
// forever; head ends it after the wanted number of lines.
QString generator(qint64 lines)
{
    // 79 visible characters and a line feed.
    return u"yes '%1' | head -n %2"_s.arg(QString(79, u'x')).arg(lines);
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark that never falls, so only the growth between two readings says anything
    // about the work done in between.
    return usage.ru_maxrss;
}

// The time covers starting the shell as well as delivering the lines, up to the terminated event.
double secondsThroughRunner(qint64 lines, qint64 *received)
{
    QElapsedTimer timer;
    timer.start();
    ProcessRunner runner(u"/bin/sh"_s, {u"-c"_s, generator(lines)});
    QEventLoop loop;
    qint64 count = 0;
    // One call may take many events. Only stdout lines are counted, and the terminated event ends
    // the wait in loop.exec().
    auto drain = [&] {
        for (const ProcessEvent &event : runner.takeEvents()) {
            if (event.kind == ProcessEvent::Kind::stdoutLine)
                ++count;
            else if (event.kind == ProcessEvent::Kind::terminated)
                loop.quit();
        }
    };
    QObject::connect(&runner, &ProcessRunner::eventsAvailable, &loop, drain);
    drain();
    loop.exec();
    *received = count;
    return timer.elapsed() / 1000.0;
}

double secondsThroughCat(qint64 lines)
{
    QElapsedTimer timer;
    timer.start();
    // The extra cat reads every byte from a pipe, as the runner has to, but without splitting
    // lines or creating events.
    const QByteArray command = (generator(lines) + u" | cat > /dev/null"_s).toUtf8();
    if (std::system(command.constData()) != 0)
        return -1;
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1'000'000;
    QTextStream out(stdout);

    const double catSeconds = secondsThroughCat(lines);
    qint64 received = 0;
    // A tenth of the lines, 100,000 by default, brings the runner's fixed memory costs into the
    // first peak reading. A higher second peak then points to growth with the line count. The
    // count stored here is overwritten by the full run.
    const double warmSeconds = secondsThroughRunner(lines / 10, &received);
    const long residentAfterWarmUp = peakResidentKiB();
    const double runnerSeconds = secondsThroughRunner(lines, &received);
    const long residentAfterRun = peakResidentKiB();
    Q_UNUSED(warmSeconds);

    out << "lines: " << lines << " of 80 bytes, received " << received << "\n";
    out << "pipe through cat: " << qRound64(lines / catSeconds) << " lines/s (" << catSeconds
        << " s)\n";
    out << "through ProcessRunner: " << qRound64(lines / runnerSeconds) << " lines/s ("
        << runnerSeconds << " s)\n";
    out << "peak resident memory: " << residentAfterWarmUp << " KiB after " << lines / 10
        << " lines, " << residentAfterRun << " KiB after " << lines << " lines\n";
    // A lost or surplus line makes the benchmark exit with failure, however fast it ran.
    return received == lines ? 0 : 1;
}
