/*
 * Starts a child through ChildSpawner with a pipe on each output stream and gives the read ends to
 * a detached thread. That thread and the runner share one State by shared pointer, so the runner
 * may be destroyed first. Bytes travel from readUntilEnd() through handleData() and sendLine()
 * into the queue, which takeEvents() empties. The closing event is queued once both streams have
 * ended and the child has been reaped. A separate list of unreaped children lets terminateAll()
 * reach those whose runner is gone.
 */
#include "ProcessRunner.h"

#include "ChildSpawner.h"

#include <QByteArrayList>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype readChunkSize = 64 * 1024;

QString launchErrorText(const QString &executable, int errorCode)
{
    return u"Couldn't launch “%1”: %2"_s.arg(
        executable, QString::fromStdString(std::generic_category().message(errorCode)));
}

// Owns a file descriptor until released; keeps the launch path free of fd leaks.
class FileDescriptor final
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    // The source is left at -1, so only one of the two objects closes the descriptor.
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct Pipe
{
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

Pipe makePipe(const QString &executable)
{
    int fds[2];
    // Close-on-exec keeps these ends out of other children. A sibling that inherited a write end
    // would hold the stream open, and the reader would not see its end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessLaunchError(executable, errno);
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// The environment the child gets: ours, with only PATH replaced.
std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> entries;
    std::optional<QByteArray> inheritedPath;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray text(*entry);
        if (text.startsWith("PATH="))
            inheritedPath = text.mid(5);
        else
            entries.push_back(text);
    }
    entries.push_back("PATH=" + ProcessRunner::childSearchPath(inheritedPath));
    return entries;
}

// The pointers lead into the texts' own buffers, so the vector must stay alive and unchanged while
// the result is in use. execve() needs the closing null pointer.
std::vector<char *> nullTerminated(std::vector<QByteArray> &texts)
{
    std::vector<char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (QByteArray &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A signal's number is answered as it is: a child ended by SIGTERM gives 15, the same as one that
// exits with code 15.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

} // namespace

ProcessLaunchError::ProcessLaunchError(const QString &executable, int errorCode)
    : std::runtime_error(launchErrorText(executable, errorCode).toStdString()),
      m_errorCode(errorCode)
{
}

const QStringList ProcessRunner::supplementalPathEntries = {
    u"/opt/homebrew/bin"_s, u"/opt/homebrew/sbin"_s, u"/usr/local/bin"_s, u"/usr/local/sbin"_s};

// Keeps the inherited value whole and at the end. For example, "/usr/local/bin:/usr/bin" becomes
// "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/sbin:/usr/local/bin:/usr/bin": /usr/local/bin
// is already present, so it is not added in front.
QByteArray ProcessRunner::childSearchPath(const std::optional<QByteArray> &inherited)
{
    const QByteArray base = inherited.value_or("/usr/bin:/bin:/usr/sbin:/sbin");
    const QByteArrayList components = base.split(':');
    const QSet<QByteArray> present(components.cbegin(), components.cend());

    QByteArrayList parts;
    for (const QString &entry : supplementalPathEntries) {
        if (!present.contains(entry.toUtf8()))
            parts.append(entry.toUtf8());
    }
    parts.append(base);
    return parts.join(':');
}

// Everything the reader thread and the runner share. `lock` guards all of it.
struct ProcessRunner::State
{
    std::mutex lock;
    ProcessRunner *owner = nullptr; // null once the runner is gone
    pid_t pid = -1;
    bool reaped = false; // once set, the pid may belong to someone else: never signal it
    bool finished = false;
    // True from an emitted signal until the next takeEvents(); meanwhile new events join the queue
    // silently.
    bool notifyPending = false;
    bool keepStdoutBytes = false;
    std::optional<int> terminationCode;
    bool stdoutEOF = false;
    bool stderrEOF = false;
    QByteArray stdoutBuffer;
    QByteArray stderrBuffer;
    QList<ProcessEvent> queue;
    QStringDecoder decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};

    // Lines that are not valid UTF-8 are dropped, as the consumers only read text.
    std::optional<QString> decode(QByteArrayView bytes)
    {
        // One decoder serves both streams, so an error left by an earlier line has to be cleared
        // first.
        decoder.resetState();
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }

    // The caller holds the lock, also during the signal. The runner therefore cannot be destroyed
    // halfway through the emission, and a directly connected slot that called takeEvents() would
    // block on the same lock.
    void send(ProcessEvent event)
    {
        queue.append(std::move(event));
        if (!notifyPending && owner) {
            notifyPending = true;
            Q_EMIT owner->eventsAvailable();
        }
    }

    void sendLine(QByteArrayView bytes, bool isStdout)
    {
        if (isStdout && keepStdoutBytes) {
            ProcessEvent event = ProcessEvent::stdoutLine(decode(bytes).value_or(QString()));
            event.bytes = bytes.toByteArray();
            send(std::move(event));
            return;
        }
        if (std::optional<QString> text = decode(bytes))
            send(isStdout ? ProcessEvent::stdoutLine(std::move(*text))
                          : ProcessEvent::stderrLine(std::move(*text)));
    }

    void handleData(QByteArrayView chunk, bool isStdout)
    {
        std::lock_guard guard(lock);
        if (finished)
            return;
        // An empty chunk stands for the end of the stream; the reader also passes one after a
        // failed read.
        if (chunk.isEmpty()) {
            (isStdout ? stdoutEOF : stderrEOF) = true;
            maybeFinish();
            return;
        }
        QByteArray &buffer = isStdout ? stdoutBuffer : stderrBuffer;
        // Bytes kept from earlier chunks hold no line feed, so the search starts at the new ones.
        // With "ab" kept and "c\nd\ne" arriving, it starts at 2, sends "abc" and "d", then cuts 6
        // bytes and keeps "e".
        const qsizetype searchFrom = buffer.size();
        buffer.append(chunk);
        // Complete lines leave the front of the buffer in one cut, not one cut per line.
        qsizetype lineStart = 0;
        for (qsizetype newline = buffer.indexOf('\n', searchFrom); newline >= 0;
             newline = buffer.indexOf('\n', lineStart)) {
            sendLine(QByteArrayView(buffer).sliced(lineStart, newline - lineStart), isStdout);
            lineStart = newline + 1;
        }
        buffer.remove(0, lineStart);
    }

    void handleTermination(int code)
    {
        std::lock_guard guard(lock);
        if (finished)
            return;
        terminationCode = code;
        maybeFinish();
    }

    // Called with the lock held after each stream's end and after the reaping; only the call that
    // finds all three conditions met goes on.
    void maybeFinish()
    {
        if (!terminationCode || !stdoutEOF || !stderrEOF)
            return;
        finished = true;
        // A last line without a line feed is still delivered, and ahead of the closing event.
        if (!stdoutBuffer.isEmpty())
            sendLine(stdoutBuffer, true);
        if (!stderrBuffer.isEmpty())
            sendLine(stderrBuffer, false);
        stdoutBuffer.clear();
        stderrBuffer.clear();
        send(ProcessEvent::terminated(*terminationCode));
    }

    static void readUntilEnd(std::shared_ptr<State> state, int stdoutFd, int stderrFd);

    // A negative process id addresses the whole group, which the child leads. Check and signal
    // share one lock with the reaping, so the id cannot be freed between them.
    bool signalGroup(int signal)
    {
        std::lock_guard guard(lock);
        if (reaped)
            return false;
        return ::kill(-pid, signal) == 0;
    }
};

// The children not yet reaped, of every runner, so that quitting reaches them all.
class ProcessRunner::LiveChildren final
{
public:
    static void add(const std::shared_ptr<State> &state)
    {
        std::lock_guard guard(lock());
        // A plain pointer is enough: the constructor, then the reader thread, holds the shared
        // state until remove() has run.
        states().insert(state.get());
    }
    // Called once the child is reaped, without holding the state's own lock.
    static void remove(State *state)
    {
        std::lock_guard guard(lock());
        states().erase(state);
    }
    static void terminateAll()
    {
        std::lock_guard guard(lock());
        // Each state's lock is taken while the list's is held. Code that took them in the opposite
        // order could deadlock with this loop.
        for (State *state : states()) {
            state->signalGroup(SIGTERM);
            state->signalGroup(SIGCONT); // a paused child only acts on the request once continued
        }
    }

private:
    // Never destroyed: reader threads may still reap children during static teardown.
    static std::mutex &lock()
    {
        static auto *mutex = new std::mutex;
        return *mutex;
    }
    static std::unordered_set<State *> &states()
    {
        static auto *set = new std::unordered_set<State *>;
        return *set;
    }
};

// Reads both pipes until they are exhausted, then waits for the child. The child is reaped
// under the state's lock so that no signal can reach a recycled process id.
void ProcessRunner::State::readUntilEnd(std::shared_ptr<State> state, int stdoutFd, int stderrFd)
{
    FileDescriptor out(stdoutFd);
    FileDescriptor err(stderrFd);
    QByteArray chunk(readChunkSize, Qt::Uninitialized);
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    int open = 2;
    // A stream ends when its last write end closes, so a helper that inherited one keeps this loop
    // running after the child itself has exited.
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int index = 0; index < 2; ++index) {
            // poll() skips negative descriptors, which is how a finished stream drops out. Any
            // reported condition leads to a read, so a hang-up still yields the remaining bytes
            // before the end.
            if (fds[index].fd < 0 || fds[index].revents == 0)
                continue;
            const ssize_t count = ::read(fds[index].fd, chunk.data(), chunk.size());
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            const bool isStdout = index == 0;
            state->handleData(QByteArrayView(chunk.constData(), std::max<ssize_t>(count, 0)),
                              isStdout);
            if (count <= 0) {
                (isStdout ? out : err).reset();
                fds[index].fd = -1;
                --open;
            }
        }
    }

    siginfo_t info{};
    // Waits without reaping and without the lock, so signals and isRunning() are not held up
    // meanwhile. The waitpid() below then finds an exited child and holds the lock only briefly.
    while (::waitid(P_PID, id_t(state->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int status = 0;
    {
        std::lock_guard guard(state->lock);
        while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
        }
        state->reaped = true;
    }
    // Both calls below take locks themselves, so the state's lock must already be free.
    LiveChildren::remove(state.get());
    state->handleTermination(exitCodeOf(status));
}

ProcessRunner::ProcessRunner(const QString &executable, const QStringList &arguments,
                             const std::optional<QString> &workingDirectory,
                             StdoutLines stdoutLines, QObject *parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->keepStdoutBytes = stdoutLines == StdoutLines::textAndBytes;
    Pipe out = makePipe(executable);
    Pipe err = makePipe(executable);

    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> argumentBytes{program};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<QByteArray> environmentBytes = childEnvironment();
    std::vector<char *> argv = nullTerminated(argumentBytes);
    std::vector<char *> envp = nullTerminated(environmentBytes);
    const QByteArray directory = QFile::encodeName(workingDirectory.value_or(QString()));

    // The request only borrows pointers to the locals above. They stay valid long enough because
    // spawn() returns only after the program has started or failed.
    ChildSpawner::Request request;
    request.program = program.constData();
    request.argv = argv.data();
    request.envp = envp.data();
    request.stdoutFd = out.writeEnd.get();
    request.stderrFd = err.writeEnd.get();
    // Null, not an empty path, selects the application's own folder.
    request.workingDirectory = workingDirectory ? directory.constData() : nullptr;
    const pid_t pid = ChildSpawner::spawn(request);
    // spawn() answers minus the errno, so -2 is reported as error 2.
    if (pid < 0)
        throw ProcessLaunchError(executable, -pid);

    // Needs no lock, since the reader thread does not exist yet.
    m_state->pid = pid;
    m_state->owner = this;
    // Our copies of the write ends must go, or the reader would never see either stream end.
    out.writeEnd.reset();
    err.writeEnd.reset();
    // Listed before the reader can reap the child, which takes it off the list again.
    LiveChildren::add(m_state);
    try {
        // Ownership stays here until the thread exists: if creating it throws, the two pipes still
        // close the read ends.
        std::thread(&State::readUntilEnd, m_state, out.readEnd.get(), err.readEnd.get()).detach();
    } catch (const std::system_error &error) {
        // No reader, no runner: end the child at once rather than leave it unreaped.
        LiveChildren::remove(m_state.get());
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw ProcessLaunchError(executable, error.code().value());
    }
    out.readEnd.release(); // the reader thread owns them now
    err.readEnd.release();
}

// Waits for a signal being emitted, then prevents further ones. The state itself lives on with the
// reader thread.
ProcessRunner::~ProcessRunner()
{
    std::lock_guard guard(m_state->lock);
    m_state->owner = nullptr;
}

QList<ProcessEvent> ProcessRunner::takeEvents()
{
    std::lock_guard guard(m_state->lock);
    // Cleared under the same lock that empties the queue, so an event arriving afterwards raises a
    // new signal.
    m_state->notifyPending = false;
    return std::exchange(m_state->queue, {});
}

void ProcessRunner::terminateAll()
{
    LiveChildren::terminateAll();
}

void ProcessRunner::terminate()
{
    // A suspended group acts on this only once resume() continues it.
    m_state->signalGroup(SIGTERM);
}

bool ProcessRunner::suspend()
{
    return m_state->signalGroup(SIGSTOP);
}

bool ProcessRunner::resume()
{
    return m_state->signalGroup(SIGCONT);
}

int ProcessRunner::pid() const
{
    // Set before the reader starts and not changed later, hence no lock. The number remains after
    // the child is reaped.
    return m_state->pid;
}

bool ProcessRunner::isRunning() const
{
    // Holding the lock keeps the reader from reaping between the check and the query.
    std::lock_guard guard(m_state->lock);
    if (m_state->reaped)
        return false;
    siginfo_t info{};
    // With WNOHANG, success with si_pid still 0 means the child has not exited; a paused one
    // counts as running. WNOWAIT leaves the exit status for the reader. The answer can turn false
    // while events are still to come.
    const int result = ::waitid(P_PID, id_t(m_state->pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return result == 0 && info.si_pid == 0;
}
