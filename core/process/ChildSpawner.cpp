#include "ChildSpawner.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

struct Job
{
    const ChildSpawner::Request *request = nullptr;
    pid_t result = 0;
    bool done = false;
};

// The thread that makes every child. It is never joined: it must outlive every child.
class SpawnerThread final
{
public:
    static SpawnerThread &instance()
    {
        // Never destroyed: children may still be made while static objects are torn down.
        static SpawnerThread *thread = new SpawnerThread;
        return *thread;
    }

    pid_t run(const ChildSpawner::Request &request)
    {
        Job job{&request};
        std::unique_lock guard(m_lock);
        if (!m_started)
            return -EAGAIN;
        m_jobs.push_back(&job);
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return job.done; });
        return job.result;
    }

private:
    SpawnerThread()
    {
        try {
            std::thread(&SpawnerThread::loop, this).detach();
            m_started = true;
        } catch (const std::system_error &) {
            // run() answers EAGAIN: no thread, no child.
        }
    }

    void loop()
    {
        // No signal is handled here, so a child starts with every signal blocked and no
        // handler of the application can run in it before the program replaces it.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        std::unique_lock guard(m_lock);
        for (;;) {
            m_changed.wait(guard, [this] { return !m_jobs.empty(); });
            Job *job = m_jobs.front();
            m_jobs.pop_front();
            guard.unlock();
            job->result = forkAndExec(*job->request);
            guard.lock();
            job->done = true;
            m_changed.notify_all();
        }
    }

    static pid_t forkAndExec(const ChildSpawner::Request &request);
    [[noreturn]] static void becomeChild(const ChildSpawner::Request &request, pid_t parent,
                                         int errorFd);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job *> m_jobs;
    bool m_started = false;
};

void moveTo(int fd, int target)
{
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0); // keep it open across exec
    else
        ::dup2(fd, target);
}

// Between fork and exec only async-signal-safe calls: another thread may have held any lock
// (the allocator's among them) at the moment of the fork.
void SpawnerThread::becomeChild(const ChildSpawner::Request &request, pid_t parent, int errorFd)
{
    auto fail = [errorFd] {
        const int error = errno;
        while (::write(errorFd, &error, sizeof error) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    };
    ::setpgid(0, 0);
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (::getppid() != parent) // the application died before the request was in place
        ::_exit(127);
    moveTo(request.stdoutFd, STDOUT_FILENO);
    moveTo(request.stderrFd, STDERR_FILENO);
    if (request.workingDirectory != nullptr && ::chdir(request.workingDirectory) != 0)
        fail();
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr); // fails harmlessly for SIGKILL and SIGSTOP
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(request.program, request.argv, request.envp);
    fail();
    ::_exit(127);
}

pid_t SpawnerThread::forkAndExec(const ChildSpawner::Request &request)
{
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return -errno;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(request, parent, errorPipe[1]);
    const int forkError = errno;
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        return -forkError;
    }
    // The pipe closes unread at a successful exec; otherwise it carries the child's errno.
    int childError = 0;
    ssize_t count = 0;
    while ((count = ::read(errorPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    if (count <= 0)
        return pid;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -(childError != 0 ? childError : ECHILD);
}

} // namespace

pid_t ChildSpawner::spawn(const Request &request)
{
    return SpawnerThread::instance().run(request);
}
