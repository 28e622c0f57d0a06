/*
 * Carries signals from the handler to the event loop: forwardSignal() writes the number as one
 * byte into a process-wide socket pair, and the notifier on the other end calls readPending(),
 * which emits received() once per byte.
 */
#include "UnixSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One socket pair for the process: a signal handler cannot know which watcher to tell.
int signalSockets[2] = {-1, -1};

void forwardSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    // A pair already made is used again by later watchers. If making it fails, no handler is
    // installed and the signals keep their earlier disposition.
    if (signalSockets[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        return;
    m_notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readPending);

    struct sigaction action{};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : signalNumbers)
        ::sigaction(signalNumber, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher() = default;

void UnixSignalWatcher::readPending()
{
    char bytes[16];
    ssize_t count = 0;
    // The socket does not block, so read() returns -1 once it is drained and the loop ends.
    while ((count = ::read(signalSockets[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t index = 0; index < count; ++index)
            Q_EMIT received(int(bytes[index]));
    }
}
