#pragma once

#include "process/ProcessRunner.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

// What a short yt-dlp command printed: its standard output (lines joined with nothing between
// them) and the warnings of its error output.
struct CommandOutput
{
    QString output;
    QStringList warnings;

    friend bool operator==(const CommandOutput &, const CommandOutput &) = default;
};

// Runs one command with a time limit and answers through a future. Past the limit the child
// is asked to end and the future fails with YtdlpError::timedOut at once, without waiting for
// the child. Cancelling the future ends the child.
//
// The command lives in the calling thread, which must run an event loop (the GUI thread and
// the engines' threads do); the thread only collects lines, it never waits.
class BoundedCommand final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoundedCommand)

public:
    // Looks at each standard-output line as it arrives; an error it answers ends the child at
    // once and fails the future with it, for output that is already known to be unusable.
    using OutputCheck = std::function<std::exception_ptr(const QString &line)>;

    static QFuture<CommandOutput> start(const QString &executable, const QStringList &arguments,
                                        std::chrono::milliseconds timeout,
                                        OutputCheck outputCheck = {});

private:
    BoundedCommand(std::unique_ptr<ProcessRunner> runner, std::chrono::milliseconds timeout,
                   OutputCheck outputCheck);

    void drain();
    void timeOut();
    void complete(int exitCode);
    void fail(std::exception_ptr error);
    void end();

    std::unique_ptr<ProcessRunner> m_runner;
    QPromise<CommandOutput> m_promise;
    QFutureWatcher<CommandOutput> m_cancelWatcher;
    QTimer m_timer;
    OutputCheck m_outputCheck;
    QString m_output;
    QStringList m_errorLines;
    bool m_ended = false;
};
