/*
 * Checks how launches of one application find each other, using real processes: one becomes the
 * running instance, later ones hand it their request and exit. The same executable plays both
 * sides, because main() turns into a helper when its first argument names a helper mode, and the
 * helper reports the outcome as its exit code. Tests use a server name inside a temporary folder
 * made before each of them, so a socket left by one is not found by the next. The last two tests
 * start the real application binary and steer it to the test's folders through environment
 * variables.
 */
#include "services/AppNavigationState.h"
#include "composition/AppDelegate.h"
#include "startup/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The helper modes run this same executable as another launch of the application.
const QString kSecondary = u"--helper-secondary"_s;
// Takes the role and keeps it, so that a test can kill the process and look at what remains.
const QString kPrimaryAndWait = u"--helper-primary-and-wait"_s;

// Exit codes by which a helper tells its parent which signal it received. A launch that took the
// role (3) stays distinct from one that found a holder but got no answer (4).
enum HelperExit { handedOver = 0, becamePrimary = 3, handOverFailed = 4 };

// Runs one SingleInstance in this process and turns its signal into the exit code that exec()
// returns. The connections come before start(), so that no outcome is announced before a handler
// is attached.
int runHelper(const QString &mode, const QString &serverName)
{
    // The helpers run a QCoreApplication: qApp, a QApplication pointer, would not be one.
    QCoreApplication *const app = QCoreApplication::instance();
    SingleInstance instance(serverName);
    // Here all three outcomes end the process, so the parent waits for the exit and then reads the
    // code.
    if (mode == kSecondary) {
        QObject::connect(&instance, &SingleInstance::handedOver, app, [] { QCoreApplication::exit(handedOver); });
        QObject::connect(&instance, &SingleInstance::handOverFailed, app,
                         [] { QCoreApplication::exit(handOverFailed); });
        QObject::connect(&instance, &SingleInstance::becamePrimary, app, [] { QCoreApplication::exit(becamePrimary); });
    } else {
        // Stays up as the running instance until it is killed.
        QObject::connect(&instance, &SingleInstance::becamePrimary, app, [] {
            std::fputs("primary\n", stdout);
            // Standard output is a pipe when a test starts the helper, and a pipe is buffered in
            // full. Without the flush the line would stay in the buffer and the parent would wait
            // for it until its timeout.
            std::fflush(stdout);
        });
        // If another instance already holds the role there is nothing to wait for, so the helper
        // ends instead of idling.
        QObject::connect(&instance, &SingleInstance::handedOver, app, [] { QCoreApplication::exit(handedOver); });
    }
    instance.start();
    return QCoreApplication::exec();
}

// A socket file whose listener is gone, as a crashed instance leaves it.
bool makeStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Zeroed first: strncpy() below copies at most one byte less than the array holds, so the last
    // byte stays 0 and the path is terminated whatever its length.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::strncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path) - 1);
    // bind() creates the file and close() does not remove it, which leaves a path that nobody
    // accepts connections on.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    // The second check also catches a path too long for sun_path. On Linux the array has 108
    // bytes, so a path of 120 bytes would be bound under its first 107, the full path would not
    // exist, and the result is false.
    return bound && QFileInfo::exists(path);
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for commandLines()
// around each data row. A row therefore starts with a new folder and no processes from the row
// before.
class TestSingleInstance final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void secondLaunchAsksTheFirstToShow();
    void instanceThatDiedIsTakenOver();
    void staleSocketIsReplaced();
    void garbageDoesNotShow();
    void holderThatNeverAnswersDoesNotHang();
    void launchFromAnotherRuntimeFolderHandsOver();
    void realApplicationHandsOver();
    void commandLines_data();
    void commandLines();

private:
    // The processes belong to the test case and are killed at its end if still running.
    QProcess *launch(const QString &mode);
    // Takes ownership and returns a plain pointer that is valid until cleanup(). The vector may
    // move its unique_ptrs when it grows, but the processes they point to stay where they are.
    QProcess *adopt(std::unique_ptr<QProcess> process);
    // An absolute path, which Qt's local sockets use as it stands instead of placing the name in
    // the temporary folder. The tests expect the lock beside it, under the same name with ".lock"
    // added.
    QString serverName() const { return m_dir->filePath(u"instance"_s); }

    // Held by pointer so that init() can make a new folder for each test and cleanup() can delete
    // it with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Also runs after a failed check, which returns early from the test and may leave helpers waiting.
// The processes go first and the folder last, since a live helper could still be using files in
// it.
void TestSingleInstance::cleanup()
{
    for (const std::unique_ptr<QProcess> &process : m_running) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // kill() only sends the signal. Waiting makes sure the process is gone before its
            // QProcess is destroyed and the folder removed.
            process->waitForFinished(5000);
        }
    }
    m_running.clear();
    m_dir.reset();
}

QProcess *TestSingleInstance::launch(const QString &mode)
{
    auto process = std::make_unique<QProcess>();
    // Only standard error is passed through to the test's own output. Standard output stays
    // readable here, which instanceThatDiedIsTakenOver() needs for the helper's line.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // main() becomes a helper only with exactly these two arguments, the mode first and the server
    // name second.
    process->start(QCoreApplication::applicationFilePath(), {mode, serverName()});
    return adopt(std::move(process));
}

QProcess *TestSingleInstance::adopt(std::unique_ptr<QProcess> process)
{
    m_running.push_back(std::move(process));
    return m_running.back().get();
}

void TestSingleInstance::secondLaunchAsksTheFirstToShow()
{
    SingleInstance first(serverName());
    QSignalSpy primary(&first, &SingleInstance::becamePrimary);
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    first.start();
    // The QTRY_ macros process events while they poll. The first instance lives in this thread, so
    // a blocking wait here or on the helpers below would keep its events from being delivered.
    QTRY_COMPARE(primary.count(), 1);
    QVERIFY(first.isPrimary());

    // Two rounds show that serving one launch does not use up the running instance. The count must
    // equal the round, 1 and then 2, so a launch that asked twice would fail as well.
    for (int launchNumber = 1; launchNumber <= 2; ++launchNumber) {
        QProcess *const second = launch(kSecondary);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 10000);
        // Checked before the exit code, which means nothing if the process crashed.
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), int(handedOver));
        QTRY_COMPARE(shows.count(), launchNumber);
    }
}

void TestSingleInstance::instanceThatDiedIsTakenOver()
{
    QProcess *const crashed = launch(kPrimaryAndWait);
    // The line arrives once the helper has the role. Killed any earlier, it might not have created
    // the files this test is about.
    QTRY_VERIFY_WITH_TIMEOUT(crashed->canReadLine(), 10000);
    QCOMPARE(crashed->readLine(), QByteArrayLiteral("primary\n"));
    QTRY_VERIFY(QFileInfo::exists(serverName()));
    // On Unix this is SIGKILL: no destructor or signal handler runs, so the helper cannot tidy up
    // after itself.
    crashed->kill();
    QTRY_COMPARE(crashed->state(), QProcess::NotRunning);
    // It left its socket and its lock behind.
    QVERIFY(QFileInfo::exists(serverName()));
    QVERIFY(QFileInfo::exists(serverName() + u".lock"_s));

    SingleInstance next(serverName());
    QSignalSpy primary(&next, &SingleInstance::becamePrimary);
    QSignalSpy handed(&next, &SingleInstance::handedOver);
    QSignalSpy shows(&next, &SingleInstance::showRequested);
    next.start();
    QTRY_COMPARE(primary.count(), 1);
    // The leftovers must not pass for a live holder: the new instance takes the role without
    // handing anything over.
    QCOMPARE(handed.count(), 0);

    // Taking the role is not enough; a later launch must also reach the new instance at the path
    // the dead one had used.
    QProcess *const later = launch(kSecondary);
    QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 10000);
    QCOMPARE(later->exitCode(), int(handedOver));
    QTRY_COMPARE(shows.count(), 1);
}

void TestSingleInstance::staleSocketIsReplaced()
{
    // Unlike the killed helper above, this leaves a socket file and no lock file.
    QVERIFY(makeStaleSocket(serverName()));
    SingleInstance first(serverName());
    QSignalSpy primary(&first, &SingleInstance::becamePrimary);
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    first.start();
    QTRY_COMPARE(primary.count(), 1);

    // A bare client shows that the path has a listener again, since connecting to the abandoned
    // socket would be refused.
    QLocalSocket client;
    client.connectToServer(serverName());
    QTRY_COMPARE(client.state(), QLocalSocket::ConnectedState);
    client.write(SingleInstance::showMessage);
    QTRY_COMPARE(shows.count(), 1);
}

void TestSingleInstance::garbageDoesNotShow()
{
    SingleInstance first(serverName());
    QSignalSpy primary(&first, &SingleInstance::becamePrimary);
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    first.start();
    QTRY_COMPARE(primary.count(), 1);

    // Another line, and an endless one without a line break: both are dropped.
    // Also a link line that is not one, and a request past the limit of links.
    QByteArray tooMany;
    // The bound is inclusive, so this builds one link line more than allowed: with a limit of 2 it
    // would write the numbers 0, 1 and 2.
    for (int index = 0; index <= SingleInstance::maxLinks; ++index)
        tooMany += SingleInstance::linkPrefix + "https%3A%2F%2Fexample.org%2F" + QByteArray::number(index) + '\n';
    // The last two requests end in a proper "show" line. A receiver that merely skipped the bad
    // lines would still show the window, so these require the whole request to be refused. The run
    // of 'x' is one byte over the line limit and has no line break that could ever complete it.
    for (const QByteArray &request : {QByteArrayLiteral("quit\n"), QByteArray(SingleInstance::maxLineBytes + 1, 'x'),
                                      QByteArrayLiteral("linkhttps://example.org/\nshow\n"), tooMany + "show\n"}) {
        QLocalSocket client;
        client.connectToServer(serverName());
        QTRY_COMPARE(client.state(), QLocalSocket::ConnectedState);
        client.write(request);
        // The client never disconnects by itself, so this state can only come from the other side
        // closing the connection.
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    }
    QCOMPARE(shows.count(), 0);
}

void TestSingleInstance::holderThatNeverAnswersDoesNotHang()
{
    // A live process (this one) holds the lock but does not listen.
    QLockFile lock(serverName() + u".lock"_s);
    // The 0 means the call does not wait. The lock names this process as its owner, and as that
    // process is alive the helper cannot treat the lock as stale.
    QVERIFY(lock.tryLock(0));
    QProcess *const second = launch(kSecondary);
    // The limit follows the class's own timeout, with 5 seconds added for starting and ending the
    // process. A helper that waited for ever would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, SingleInstance::handOverTimeoutMs + 5000);
    QCOMPARE(second->exitCode(), int(handOverFailed));
}

void TestSingleInstance::launchFromAnotherRuntimeFolderHandsOver()
{
    // Another login session or a sandbox: another runtime folder, the same database.
    SingleInstance first(serverName());
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    first.start();
    QTRY_VERIFY(first.isPrimary());

    const QString otherRuntime = m_dir->filePath(u"other-runtime"_s);
    QVERIFY(QDir().mkpath(otherRuntime));
    // launch() passes serverName(), but this helper needs a different path, so it is set up by
    // hand and still given to adopt() for cleanup.
    QProcess *const second = adopt(std::make_unique<QProcess>());
    second->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Nothing listens at this path. The helper can reach the first instance only through what both
    // share, the data folder that main() sets and the helper inherits. If launches were told apart
    // by socket path alone, it would exit with becamePrimary instead.
    second->start(QCoreApplication::applicationFilePath(),
                  {kSecondary, QDir(otherRuntime).filePath(u"instance"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 10000);
    QCOMPARE(second->exitCode(), int(handedOver));
    QTRY_COMPARE(shows.count(), 1);
}

void TestSingleInstance::realApplicationHandsOver()
{
    // Both launches see only folders of this test.
    const QString runtime = m_dir->filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    // Leaves access to the owner alone (mode 0700), as is required of an XDG runtime folder.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    // Each variable gets a folder named after it, XDG_DATA_HOME for example "xdg_data_home". This
    // also replaces the data folder set in main(), so the application does not share a database
    // lock with the other tests.
    for (const QString &variable : {u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s, u"HOME"_s}) {
        const QString folder = m_dir->filePath(variable.toLower());
        QVERIFY(QDir().mkpath(folder));
        environment.insert(variable, folder);
    }
    // Lets the application run without a display.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    const auto start = [this, &environment] {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(REELHOLD_BINARY), QStringList());
        return adopt(std::move(process));
    };

    QProcess *const first = start();
    // The name ends in the user id, for example "org.reelhold.Reelhold-1000". Waiting for the file
    // keeps the second launch from racing the first for the role.
    const QString socket = QDir(runtime).filePath(u"org.reelhold.Reelhold-%1"_s.arg(::getuid()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);

    QProcess *const second = start();
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 15000);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // The launch that ends must be the second one; the first has to survive the hand-over.
    QCOMPARE(first->state(), QProcess::Running);

    // Asks the application to quit, SIGTERM on Unix, and requires that it does so by itself before
    // cleanup() would kill it.
    first->terminate();
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QProcess::NotRunning, 10000);
}

void TestSingleInstance::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("received"); // what the running instance was handed
    QTest::addColumn<bool>("shown");           // whether it was asked for its window at all
    QTest::addColumn<QString>("output");       // expected in standard output
    QTest::addColumn<QString>("error");        // expected in standard error (one line)

    const QString a = u"https://example.org/watch?v=a"_s;
    const QString b = u"https://example.org/watch?v=b"_s;
    const QString c = u"https://example.org/playlist?list=c"_s;
    QTest::newRow("none") << QStringList() << 0 << QStringList() << true << QString() << QString();
    QTest::newRow("one link") << QStringList{a} << 0 << QStringList{a} << true << QString() << QString();
    QTest::newRow("three links") << QStringList{a, b, c} << 0 << QStringList{a, b, c} << true << QString()
                                 << QString();
    // Two arguments give one link: the blanks and line break around the first are trimmed while
    // its inner blank and accents survive, and the empty second one is dropped.
    QTest::newRow("blanks and non-ASCII")
        << QStringList{u"  https://ví.dụ/vidéo?q=a b \n"_s, u""_s} << 0 << QStringList{u"https://ví.dụ/vidéo?q=a b"_s}
        << true << QString() << QString();
    QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << QStringList() << false << u"Reelhold 0."_s
                               << QString();
    // Help wins over the link beside it: the text is printed and the link is not handed over.
    QTest::newRow("--help") << QStringList{u"--help"_s, a} << 0 << QStringList() << false << u"[LINK...]"_s
                            << QString();
    QTest::newRow("--help names --background")
        << QStringList{u"--help"_s} << 0 << QStringList() << false
        << u"      --background  Start without showing the window"_s << QString();
    // Already running is all a launch at login asks for; links are shown whatever it asks.
    QTest::newRow("--background") << QStringList{u"--background"_s} << 0 << QStringList() << false << QString()
                                   << QString();
    QTest::newRow("--background with a link") << QStringList{u"--background"_s, a} << 0 << QStringList{a} << true
                                              << QString() << QString();
    QTest::newRow("unknown option") << QStringList{u"-x"_s, a} << 2 << QStringList() << false << QString()
                                    << u"“-x”"_s;
    // After "--" the argument no longer counts as an option, yet a link may not begin with a dash
    // either, so it is refused with the same code, 2.
    QTest::newRow("-- -x") << QStringList{u"--"_s, u"-x"_s} << 2 << QStringList() << false << QString()
                           << u"“-x”"_s;
    // One bad argument refuses the whole launch, so the good link before it is not handed over.
    // The leading blank does not hide the dash: the message quotes the argument already trimmed.
    QTest::newRow("option among links") << QStringList{a, u"--"_s, u" -o/tmp/evil"_s} << 2 << QStringList()
                                        << false << QString() << u"“-o/tmp/evil”"_s;
}

void TestSingleInstance::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, received);
    QFETCH(bool, shown);
    QFETCH(QString, output);
    QFETCH(QString, error);

    // This process is the running instance the real application's second launch finds.
    const QString runtime = m_dir->filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Must be the very path the application works out for itself from XDG_RUNTIME_DIR and the user
    // id, or the launch below would not find this instance.
    SingleInstance running(QDir(runtime).filePath(u"org.reelhold.Reelhold-%1"_s.arg(::getuid())));
    QSignalSpy primary(&running, &SingleInstance::becamePrimary);
    QSignalSpy shows(&running, &SingleInstance::showRequested);
    running.start();
    QTRY_COMPARE(primary.count(), 1);

    // What the running instance makes of it: the window forward, Home handed the links.
    int windowShown = 0;
    AppNavigationState navigation;
    // Starts away from Home, so that a switch to Home can be told from no change at all.
    navigation.setSelectedSection(SidebarSection::library);
    AppDelegate::Collaborators collaborators;
    collaborators.showMainWindow = [&windowShown] { ++windowShown; };
    // Passed by address, and declared before the delegate so that it is destroyed after it.
    collaborators.navigation = &navigation;
    AppDelegate delegate(collaborators);
    connect(&running, &SingleInstance::showRequested, &delegate, &AppDelegate::applicationOpenLinks);

    // XDG_DATA_HOME is not replaced here: the launch keeps the folder set in main(), where this
    // process has its database lock too.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    environment.insert(u"XDG_CONFIG_HOME"_s, m_dir->filePath(u"config"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s); // English texts
    QProcess *const launch = adopt(std::make_unique<QProcess>());
    launch->setProcessEnvironment(environment);
    launch->start(QStringLiteral(REELHOLD_BINARY), arguments);
    QTRY_COMPARE_WITH_TIMEOUT(launch->state(), QProcess::NotRunning, 15000);
    QCOMPARE(launch->exitStatus(), QProcess::NormalExit);
    QCOMPARE(launch->exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(launch->readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(launch->readAllStandardError());
    // An empty expectation means the output is not checked, not that it must be empty.
    if (!output.isEmpty())
        QVERIFY2(out.contains(output), qPrintable(out));
    if (!error.isEmpty()) {
        QVERIFY2(err.contains(error), qPrintable(err));
        // Exactly one line break: the message must fit on one line, with no usage text or other
        // warnings after it.
        QCOMPARE(err.count(u'\n'), 1);
    }

    if (!shown) {
        // Absence cannot be polled for, so events get 200 ms in which an unwanted request could
        // still arrive.
        QTest::qWait(200);
        QCOMPARE(shows.count(), 0);
        QCOMPARE(windowShown, 0);
        return;
    }
    QTRY_COMPARE(shows.count(), 1);
    QCOMPARE(shows.at(0).at(0).toStringList(), received);
    QCOMPARE(windowShown, 1);
    const bool one = received.size() == 1;
    // One link is left as a single fetch, several as a batch, and none touches neither. For three
    // links the first is nullopt, the second holds all three in order, and the section is Home;
    // with no links it stays at library.
    QCOMPARE(navigation.pendingFetchUrl(), one ? std::optional(received.constFirst()) : std::nullopt);
    QCOMPARE(navigation.pendingBatchUrls(), received.size() > 1 ? received : QStringList());
    QCOMPARE(navigation.selectedSection(), received.isEmpty() ? SidebarSection::library : SidebarSection::home);
}

int main(int argc, char *argv[])
{
    // Decided before any application object exists, because a process may have only one and the
    // helpers need the plain QCoreApplication. Other command lines go on to Qt Test with its own
    // options.
    if (argc == 3 && (QLatin1StringView(argv[1]) == kSecondary || QLatin1StringView(argv[1]) == kPrimaryAndWait)) {
        QCoreApplication app(argc, argv);
        return runHelper(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    }
    // The instances of this test share a data folder of their own (the helpers inherit it),
    // where the database lock lives.
    QTemporaryDir dataHome;
    // Set before the application object and any SingleInstance are created, so that all of them,
    // and the processes started later, see the same folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
