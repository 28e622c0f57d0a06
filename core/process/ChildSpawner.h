#pragma once

#include <sys/types.h>

// Starts child processes that end when the application ends, however it ends.
//
// On Linux each child asks the kernel for SIGKILL when its parent goes away. The kernel ties
// that request to the thread that made the child, not to the process, so every child is made
// by one thread that lives as long as the process: a child started from a worker thread that
// later exits would otherwise be killed with it. SIGKILL also ends a child that was stopped
// (paused) when the application died; its own helpers in its process group are continued and
// hung up by the kernel once the group is orphaned.
class ChildSpawner final
{
public:
    struct Request
    {
        const char *program = nullptr;
        char *const *argv = nullptr;
        char *const *envp = nullptr;
        int stdoutFd = -1;
        int stderrFd = -1;
        const char *workingDirectory = nullptr; // null: the application's own
    };

    // Makes the child (in a process group of its own, with default signal handling and an
    // empty signal mask) and runs the program in it. Answers its process id, or minus the
    // errno of the failure (fork, working folder, exec), in which case no child is left.
    // Thread-safe; blocks only until the child has run the program or failed to.
    static pid_t spawn(const Request &request);

private:
    ChildSpawner() = delete;
};
