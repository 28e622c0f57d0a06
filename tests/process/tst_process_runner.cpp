/*
 * Starts real child processes through ProcessRunner and checks the events they yield, how signals
 * reach them, and which of them outlive their owner. The usual path is to start a script with
 * shell(), attach an EventCollector, wait until its last event is a termination, and compare the
 * collected list with the expected one. Where events cannot show what happened, the tests ask the
 * kernel through kill() and /proc. The binary also has a second mode, chosen in main(), in which
 * it plays an application holding children, so that a test can kill it from outside.
 */
#include "process/ProcessRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <thread>

#include <signal.h>

using namespace Qt::StringLiterals;
using Events = QList<ProcessEvent>;

// Lets QVariant hold the type. QtTest keeps data column values as variants, and the Events columns
// below are lists of it.
Q_DECLARE_METATYPE(ProcessEvent)

namespace {

// Reads a runner the way the application does: drain on every notification.
class EventCollector final : public QObject
{
public:
    // Keeps only a reference, so the runner has to outlive every drain(). The tests declare the
    // runner first, which makes it the last of the two to be destroyed.
    explicit EventCollector(ProcessRunner &runner) : m_runner(runner)
    {
        connect(&runner, &ProcessRunner::eventsAvailable, this, &EventCollector::drain);
        // Picks up what was queued before the connection existed. Those notifications have already
        // gone by, and a short script may have no later one.
        drain();
    }

    void drain() { m_events += m_runner.takeEvents(); }
    // Looks at the last event only: {out, ended} counts as finished, {ended, out} does not.
    bool finished() const
    {
        return !m_events.isEmpty() && m_events.last().kind == ProcessEvent::Kind::terminated;
    }
    const Events &events() const { return m_events; }
    // Gives one kind of event in order of arrival, for tests in which the order between the two
    // pipes is not fixed.
    QStringList lines(ProcessEvent::Kind kind) const
    {
        QStringList result;
        for (const ProcessEvent &event : m_events)
            if (event.kind == kind)
                result.append(event.text);
        return result;
    }

private:
    ProcessRunner &m_runner;
    Events m_events;
};

// The whole script is one argument of sh -c, so quoting, redirection and background jobs are
// handled by the shell. The runner's own child is that shell; commands it puts in the background
// are grandchildren.
std::unique_ptr<ProcessRunner> shell(const QString &script)
{
    return std::make_unique<ProcessRunner>(u"/bin/sh"_s, QStringList{u"-c"_s, script});
}

ProcessEvent out(const QString &text)
{
    return ProcessEvent::stdoutLine(text);
}
ProcessEvent err(const QString &text)
{
    return ProcessEvent::stderrLine(text);
}
// The code is an exit status or a signal number: the tests expect ended(3) after "exit 3" and
// ended(15) after SIGTERM.
ProcessEvent ended(int code)
{
    return ProcessEvent::terminated(code);
}

// Signal 0 is never delivered; kill() only checks whether the process could be signalled. A zombie
// still exists in this sense until it is reaped, which is why callers often accept state 'Z' as
// well.
bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// Returns the kernel's state letter, such as 'S' sleeping, 'T' stopped or 'Z' zombie, and '?' if
// the process is gone or the text is too short.
char processState(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself contain spaces or ')', so the search
    // runs from the end. In "41 (sleep) S 40" the last ')' is at 9 and the state letter at 11.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row.
class TestProcessRunner final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversLinesThenOneTermination_data();
    void deliversLinesThenOneTermination();
    void keepsOrderAcrossInterleavedStreams();
    void waitsForExitAndBothPipes_data();
    void waitsForExitAndBothPipes();
    void searchPathRule_data();
    void searchPathRule();
    void childGetsExtendedSearchPath();
    void terminateReportsSignalNumber();
    void signalsReachTheWholeProcessGroup();
    void signalsAfterTheEndAreNotDelivered();
    void launchFailuresThrow_data();
    void launchFailuresThrow();
    void runsInTheGivenWorkingDirectory();
    void releasingTheRunnerLeavesTheChildAlone();
    void keepsTheBytesOfOutputLinesWhenAsked();
    void childrenEndWhenTheApplicationIsKilled_data();
    void childrenEndWhenTheApplicationIsKilled();
    void childOutlivesTheThreadThatStartedIt();
    void terminateAllReachesEveryRunningChild();
};

void TestProcessRunner::deliversLinesThenOneTermination_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<Events>("expected");

    // The doubled backslash leaves \n for the shell's printf to turn into a line feed. The text
    // after the last line feed, here "b", still has to arrive as a line.
    QTest::newRow("last line without line feed")
        << u"printf 'a\\nb'"_s << Events{out(u"a"_s), out(u"b"_s), ended(0)};
    QTest::newRow("carriage return stays") << u"printf 'x\\r\\n'"_s
                                           << Events{out(u"x\r"_s), ended(0)};
    // A null QString compares equal to an empty one, so out(QString()) stands for the empty line.
    QTest::newRow("empty line between") << u"printf 'a\\n\\nb\\n'"_s
                                        << Events{out(u"a"_s), out(QString()), out(u"b"_s), ended(0)};
    QTest::newRow("exit code only") << u"exit 3"_s << Events{ended(3)};
    // The octal escapes are the bytes FF and FE, which never occur in UTF-8. The line yields no
    // event at all, not an empty one, and its neighbours are unaffected.
    QTest::newRow("invalid UTF-8 dropped")
        << u"printf 'one\\n\\377\\376\\ntwo\\n'"_s << Events{out(u"one"_s), out(u"two"_s), ended(0)};
    QTest::newRow("invalid final partial line dropped")
        << u"printf 'one\\n\\377'"_s << Events{out(u"one"_s), ended(0)};
    QTest::newRow("UTF-8 text kept") << u"printf 'Tiếng Việt\\n'"_s
                                     << Events{out(u"Tiếng Việt"_s), ended(0)};
    QTest::newRow("standard error") << u"printf 'oops\\n' >&2; exit 1"_s
                                    << Events{err(u"oops"_s), ended(1)};
}

void TestProcessRunner::deliversLinesThenOneTermination()
{
    QFETCH(QString, script);
    QFETCH(Events, expected);

    auto runner = shell(script);
    EventCollector collector(*runner);
    QTRY_VERIFY(collector.finished());
    QTest::qWait(50); // nothing may follow the termination
    collector.drain();
    // Comparing whole lists makes an extra event fail just as a missing or misplaced one does.
    QCOMPARE(collector.events(), expected);
}

void TestProcessRunner::keepsTheBytesOfOutputLinesWhenAsked()
{
    // A Latin-1 file name, a UTF-8 one, a last line without a line feed; errors stay text only.
    const QString script = u"printf 'Caf\\351\\nCaf\\303\\251\\n\\377\\n' >&2; "
                           "printf 'Caf\\351\\nCaf\\303\\251\\nx'"_s;
    // \351 is "é" in Latin-1 and invalid as UTF-8 here; \303\251 is the same letter in UTF-8. In
    // this mode an undecodable output line is kept with empty text and its raw bytes instead of
    // being dropped.
    ProcessRunner runner(u"/bin/sh"_s, {u"-c"_s, script}, std::nullopt,
                         ProcessRunner::StdoutLines::textAndBytes);
    EventCollector collector(runner);
    QTRY_VERIFY(collector.finished());

    auto withBytes = [](const QString &text, const QByteArray &bytes) {
        ProcessEvent event = ProcessEvent::stdoutLine(text);
        event.bytes = bytes;
        return event;
    };
    // Only output events are compared in full, because the order between the two pipes is not part
    // of this test.
    Events stdoutEvents;
    for (const ProcessEvent &event : collector.events())
        if (event.kind == ProcessEvent::Kind::stdoutLine)
            stdoutEvents.append(event);
    QCOMPARE(stdoutEvents, (Events{withBytes(QString(), "Caf\xe9"),
                                   withBytes(u"Café"_s, "Caf\xc3\xa9"), withBytes(u"x"_s, "x")}));
    // Three lines went to standard error and one comes back: the two that are not UTF-8 are
    // dropped there even in this mode.
    QCOMPARE(collector.lines(ProcessEvent::Kind::stderrLine), QStringList{u"Café"_s});
}

void TestProcessRunner::keepsOrderAcrossInterleavedStreams()
{
    // Both streams written in many small chunks, stdout closed early, a late exit.
    auto runner = shell(u"i=0; while [ $i -lt 2000 ]; do echo \"o$i\"; echo \"e$i\" >&2; "
                        "i=$((i+1)); done; exec 1>&-; sleep 0.2; echo late >&2; exit 7"_s);
    EventCollector collector(*runner);
    // Needs more than the default time limit, since 4000 lines have to pass before the script
    // sleeps and exits.
    QTRY_VERIFY_WITH_TIMEOUT(collector.finished(), 20000);

    QStringList expectedOut, expectedErr;
    for (int i = 0; i < 2000; ++i) {
        expectedOut.append(u"o%1"_s.arg(i));
        expectedErr.append(u"e%1"_s.arg(i));
    }
    expectedErr.append(u"late"_s);
    // Each stream is checked by itself, because two separate pipes carry no common order. Within a
    // stream the lines must be complete and in sequence.
    QCOMPARE(collector.lines(ProcessEvent::Kind::stdoutLine), expectedOut);
    QCOMPARE(collector.lines(ProcessEvent::Kind::stderrLine), expectedErr);
    QCOMPARE(collector.events().last(), ended(7));
    // Being last does not prove being the only one, so the terminations with code 7 are counted
    // too.
    QCOMPARE(collector.events().count(ProcessEvent::terminated(7)), 1);
}

void TestProcessRunner::waitsForExitAndBothPipes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<Events>("expected");

    // The shell exits at once while a background job keeps both pipes open and writes
    // unterminated lines: they still come first, output before error.
    QTest::newRow("exit before end of pipes")
        << u"(sleep 0.3; printf tail; printf late >&2) & exit 5"_s
        << Events{out(u"tail"_s), err(u"late"_s), ended(5)};
    // Output closed long before the exit: the exit is still awaited.
    QTest::newRow("pipes closed before exit")
        << u"echo first; exec 1>&- 2>&-; sleep 0.3; exit 4"_s << Events{out(u"first"_s), ended(4)};
}

void TestProcessRunner::waitsForExitAndBothPipes()
{
    QFETCH(QString, script);
    QFETCH(Events, expected);

    // Started before the launch, so start-up time can only lengthen the measurement. The scripts
    // sleep 0.3 s; a termination reported at the first exit or at the closing of the pipes would
    // come well before the 250 ms checked below.
    QElapsedTimer timer;
    timer.start();
    auto runner = shell(script);
    EventCollector collector(*runner);
    QTRY_VERIFY(collector.finished());
    QVERIFY(timer.elapsed() >= 250);
    QCOMPARE(collector.events(), expected);
}

void TestProcessRunner::searchPathRule_data()
{
    QTest::addColumn<std::optional<QByteArray>>("inherited");
    QTest::addColumn<QByteArray>("expected");

    // With no inherited value the four extra folders are followed by a standard system path.
    QTest::newRow("unset") << std::optional<QByteArray>()
                           << QByteArray("/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:"
                                         "/usr/local/sbin:/usr/bin:/bin:/usr/sbin:/sbin");
    // Only missing folders are added, in front and in fixed order. /usr/local/bin is already
    // inherited, so the other three are put first and it keeps its place at the end.
    QTest::newRow("some present")
        << std::optional<QByteArray>("/usr/bin:/bin:/usr/local/bin")
        << QByteArray("/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/sbin:/usr/bin:/bin:"
                      "/usr/local/bin");
    // All four are present in an unusual order and the value must come back unchanged: nothing is
    // sorted or repeated.
    const QByteArray all = "/usr/local/sbin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/sbin";
    QTest::newRow("all present") << std::optional<QByteArray>(all) << all;
}

void TestProcessRunner::searchPathRule()
{
    QFETCH(std::optional<QByteArray>, inherited);
    QFETCH(QByteArray, expected);
    QCOMPARE(ProcessRunner::childSearchPath(inherited), expected);
}

void TestProcessRunner::childGetsExtendedSearchPath()
{
    const QByteArray inherited = qgetenv("PATH");
    auto runner = shell(u"printf '%s\\n' \"$PATH\""_s);
    EventCollector collector(*runner);
    QTRY_VERIFY(collector.finished());
    // The expectation is computed from this process's own PATH, so it holds on any machine.
    // value(0) gives an empty string, not a crash, if no line came.
    QCOMPARE(collector.lines(ProcessEvent::Kind::stdoutLine).value(0),
             QString::fromUtf8(ProcessRunner::childSearchPath(inherited)));
}

void TestProcessRunner::terminateReportsSignalNumber()
{
    auto runner = std::make_unique<ProcessRunner>(u"/bin/sleep"_s, QStringList{u"30"_s});
    EventCollector collector(*runner);
    // The runner counts as running as soon as its constructor returns, and must stop doing so once
    // the termination has been collected.
    QVERIFY(runner->isRunning());
    runner->terminate();
    QTRY_VERIFY(collector.finished());
    QCOMPARE(collector.events(), Events{ended(15)});
    QVERIFY(!runner->isRunning());
}

void TestProcessRunner::signalsReachTheWholeProcessGroup()
{
    // yt-dlp's own children (ffmpeg, aria2c) must pause, continue and end with it.
    auto runner = shell(u"sleep 30 & echo $!; wait"_s);
    EventCollector collector(*runner);
    QTRY_VERIFY(!collector.lines(ProcessEvent::Kind::stdoutLine).isEmpty());
    const qint64 grandchild = collector.lines(ProcessEvent::Kind::stdoutLine).first().toLongLong();
    QVERIFY(processExists(grandchild));

    QVERIFY(runner->suspend());
    // Signals take effect some time after they are sent, so the state is polled instead of read
    // once.
    QTRY_COMPARE(processState(grandchild), 'T');
    QTRY_COMPARE(processState(runner->pid()), 'T');
    QVERIFY(runner->resume());
    QTRY_VERIFY(processState(grandchild) != 'T');

    runner->terminate();
    QTRY_VERIFY(collector.finished());
    // Once the shell is dead, the orphaned sleep is reaped by another process in its own time. A
    // zombie therefore counts as ended.
    QTRY_VERIFY(!processExists(grandchild) || processState(grandchild) == 'Z');
}

void TestProcessRunner::signalsAfterTheEndAreNotDelivered()
{
    auto runner = shell(u"exit 0"_s);
    EventCollector collector(*runner);
    QTRY_VERIFY(collector.finished());
    QVERIFY(!runner->isRunning());
    // Once a child has been reaped, the kernel may give its process id to a stranger, so late
    // signals must be refused and not sent.
    QVERIFY(!runner->suspend());
    QVERIFY(!runner->resume());
    // No result is checked here; the unchanged event list after the wait is the evidence that the
    // call had no effect.
    runner->terminate();
    QTest::qWait(50);
    collector.drain();
    QCOMPARE(collector.events(), Events{ended(0)});
}

void TestProcessRunner::launchFailuresThrow_data()
{
    QTest::addColumn<QString>("fileContents"); // empty: no file at all
    QTest::addColumn<bool>("executable");

    QTest::newRow("missing") << QString() << false;
    QTest::newRow("not executable") << u"#!/bin/sh\necho hi\n"_s << false;
    QTest::newRow("a folder") << u"<folder>"_s << true;
}

void TestProcessRunner::launchFailuresThrow()
{
    QFETCH(QString, fileContents);
    QFETCH(bool, executable);

    QTemporaryDir dir;
    QString path = dir.filePath(u"tool"_s);
    // "<folder>" is a marker, not file content: it puts a directory where the program should be.
    if (fileContents == u"<folder>"_s) {
        QVERIFY(QDir(dir.path()).mkdir(u"tool"_s));
    } else if (!fileContents.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContents.toUtf8());
        file.close();
        // A newly written file has no execute permission, so the "not executable" row needs no
        // further step.
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    // A failed launch must surface as an exception from the constructor, not as an event. QFAIL is
    // reached only if the constructor returned.
    try {
        ProcessRunner runner(path, {});
        QFAIL("launch should have failed");
    } catch (const ProcessLaunchError &error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(path));
        QVERIFY(error.errorCode() != 0);
    }
}

void TestProcessRunner::runsInTheGivenWorkingDirectory()
{
    QTemporaryDir dir;
    ProcessRunner runner(u"/bin/pwd"_s, {}, dir.path());
    EventCollector collector(runner);
    QTRY_VERIFY(collector.finished());
    // The temporary path may run through symbolic links, while the printed one does not, so the
    // links are resolved before comparing.
    QCOMPARE(collector.lines(ProcessEvent::Kind::stdoutLine),
             QStringList{QDir(dir.path()).canonicalPath()});
}

void TestProcessRunner::releasingTheRunnerLeavesTheChildAlone()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(u"done"_s);
    // The sleep gives reset() time to happen first. The echo stands before the touch, so the
    // marker appears only if the child survives writing output that nobody collects.
    auto runner = shell(u"sleep 0.2; echo lots; touch '%1'"_s.arg(marker));
    runner.reset();
    QTRY_VERIFY(QFile::exists(marker));
}

void TestProcessRunner::childrenEndWhenTheApplicationIsKilled_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
}

void TestProcessRunner::childrenEndWhenTheApplicationIsKilled()
{
    // This program in another mode plays the application: it starts a child that starts a
    // helper of its own (as yt-dlp starts ffmpeg), then it is killed outright.
    QFETCH(bool, paused);
    QProcess application;
    application.start(QCoreApplication::applicationFilePath(),
                      {u"--hold-children"_s, paused ? u"paused"_s : u"running"_s});
    QVERIFY(application.waitForStarted());
    QByteArray said;
    // Output may arrive in pieces, so each poll appends to what came before. "ready" is printed
    // last and means that both process ids are there.
    QTRY_VERIFY((said += application.readAllStandardOutput()).endsWith("ready\n"));
    // Trimming removes the final line feed, which would otherwise produce a fourth, empty part.
    const QList<QByteArray> pids = said.trimmed().split('\n');
    QCOMPARE(pids.size(), 3);
    const qint64 child = pids.at(0).toLongLong();
    const qint64 helper = pids.at(1).toLongLong();
    // Makes sure that the helper is really stopped, or really sleeping, before the application is
    // killed.
    QTRY_COMPARE(processState(helper), paused ? 'T' : 'S');

    application.kill(); // SIGKILL: nothing of the application runs any more
    QVERIFY(application.waitForFinished());
    auto ended = [](qint64 pid) { return !processExists(pid) || processState(pid) == 'Z'; };
    QTRY_VERIFY_WITH_TIMEOUT(ended(child), 2000);
    // Only the paused helper is expected to go by itself. A running one is killed by the test, so
    // that its long sleep does not linger.
    if (paused) // the kernel wakes and hangs up a stopped group that lost its leader
        QTRY_VERIFY_WITH_TIMEOUT(ended(helper), 2000);
    else
        ::kill(pid_t(helper), SIGKILL);
}

void TestProcessRunner::childOutlivesTheThreadThatStartedIt()
{
    // Worker threads come and go (a thread pool retires idle ones); their children stay.
    std::unique_ptr<ProcessRunner> runner;
    // On Linux a parent-death signal, where one is set, fires when the creating thread ends, not
    // the whole process. The join makes sure that this thread is gone, and the wait below gives
    // such a signal time to act.
    std::thread([&] { runner = std::make_unique<ProcessRunner>(u"/bin/sleep"_s, QStringList{u"30"_s}); })
        .join();
    EventCollector collector(*runner);
    QTest::qWait(300);
    QVERIFY(runner->isRunning());
    runner->terminate();
    QTRY_VERIFY(collector.finished());
    // Signal 15 as the only event shows that the child lived until terminate() was called.
    QCOMPARE(collector.events(), Events{ended(15)});
}

void TestProcessRunner::terminateAllReachesEveryRunningChild()
{
    // One runner still held, one paused, one already released by its owner.
    auto held = std::make_unique<ProcessRunner>(u"/bin/sleep"_s, QStringList{u"30"_s});
    auto paused = shell(u"sleep 30 & echo $!; wait"_s);
    EventCollector heldEvents(*held);
    EventCollector pausedEvents(*paused);
    QTRY_VERIFY(!pausedEvents.lines(ProcessEvent::Kind::stdoutLine).isEmpty());
    const qint64 helper = pausedEvents.lines(ProcessEvent::Kind::stdoutLine).first().toLongLong();
    QVERIFY(paused->suspend());
    QTRY_COMPARE(processState(helper), 'T');
    qint64 releasedPid = 0;
    {
        // The inner scope destroys the runner while its sleep is still going. The process id is
        // saved, as no events can be collected for it afterwards.
        ProcessRunner released(u"/bin/sleep"_s, {u"30"_s});
        releasedPid = released.pid();
    }

    ProcessRunner::terminateAll();
    QTRY_VERIFY(heldEvents.finished());
    QTRY_VERIFY(pausedEvents.finished());
    QCOMPARE(heldEvents.events().last(), ended(15));
    // SIGTERM stays pending on a stopped process until it is continued, so this result shows that
    // the paused child was woken as well.
    QCOMPARE(pausedEvents.events().last(), ended(15));
    QTRY_VERIFY(!processExists(helper) || processState(helper) == 'Z');
    // Unlike the check above, this does not accept a zombie: a released child must also be reaped.
    QTRY_VERIFY(!processExists(releasedPid));
}

// Plays an application that holds a child with a helper of its own, for the test above.
static int holdChildren(int &argc, char *argv[], bool paused)
{
    QCoreApplication app(argc, argv);
    // Started from a worker thread that is gone by the time the application is killed.
    std::unique_ptr<ProcessRunner> runner;
    std::thread([&] { runner = shell(u"sleep 300 & echo $!; wait"_s); }).join();
    EventCollector collector(*runner);
    // Sleeps in the event loop until something happens, which is also how the collector gets its
    // notifications.
    while (collector.lines(ProcessEvent::Kind::stdoutLine).isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QByteArray helper = collector.lines(ProcessEvent::Kind::stdoutLine).first().toUtf8();
    // Comes before the output, so whoever reads "ready" knows that the stop has already been
    // requested.
    if (paused)
        runner->suspend();
    std::printf("%d\n%s\nready\n", runner->pid(), helper.constData());
    // Standard output is fully buffered when it is a pipe. Without the flush the waiting test
    // would see nothing, because exec() keeps running until the kill.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int main(int argc, char *argv[])
{
    // Decided before QtTest sees the arguments, since it would reject the unknown option, and
    // before an application object exists, since holdChildren() creates its own and there can be
    // only one.
    if (argc > 2 && QByteArray(argv[1]) == "--hold-children")
        return holdChildren(argc, argv, QByteArray(argv[2]) == "paused");
    QCoreApplication app(argc, argv);
    TestProcessRunner test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_process_runner.moc"
