/*
 * Runs a child process and turns its events into one future result. Each command is a heap object
 * that owns itself: start() creates it and end() schedules its deletion. Exit, timeout, a rejected
 * line and cancellation all lead to end(), where m_ended lets only the first of them finish the
 * promise.
 */
#include "BoundedCommand.h"

#include "YtdlpClient.h"
#include "YtdlpError.h"

QFuture<CommandOutput> BoundedCommand::start(const QString &executable,
                                             const QStringList &arguments,
                                             std::chrono::milliseconds timeout,
                                             OutputCheck outputCheck)
{
    std::unique_ptr<ProcessRunner> runner;
    try {
        runner = std::make_unique<ProcessRunner>(executable, arguments);
    } catch (...) {
        // A runner that cannot be created is reported through the future as well, so callers have
        // one place to handle errors.
        QPromise<CommandOutput> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        return failed.future();
    }
    auto *command = new BoundedCommand(std::move(runner), timeout, std::move(outputCheck));
    // Safe even if the constructor already ended the command, because deleteLater() leaves the
    // object alive until control returns to the event loop.
    return command->m_promise.future();
}

BoundedCommand::BoundedCommand(std::unique_ptr<ProcessRunner> runner,
                               std::chrono::milliseconds timeout, OutputCheck outputCheck)
    : m_runner(std::move(runner)), m_outputCheck(std::move(outputCheck))
{
    m_promise.start();
    connect(&m_cancelWatcher, &QFutureWatcherBase::canceled, this, [this] {
        m_runner->terminate();
        end();
    });
    m_cancelWatcher.setFuture(m_promise.future());

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BoundedCommand::timeOut);
    // The limit covers the whole run; arriving output does not restart it.
    m_timer.start(timeout);

    connect(m_runner.get(), &ProcessRunner::eventsAvailable, this, &BoundedCommand::drain);
    // Picks up events that were queued before the signal was connected.
    drain();
}

void BoundedCommand::drain()
{
    if (m_ended)
        return;
    for (const ProcessEvent &event : m_runner->takeEvents()) {
        switch (event.kind) {
        case ProcessEvent::Kind::stdoutLine:
            m_output += event.text;
            if (m_outputCheck) {
                if (std::exception_ptr error = m_outputCheck(event.text)) {
                    fail(error);
                    // The remaining events of this batch are dropped, as the future already has
                    // its error.
                    return;
                }
            }
            break;
        case ProcessEvent::Kind::stderrLine:
            m_errorLines.append(event.text);
            break;
        case ProcessEvent::Kind::terminated:
            complete(event.exitCode);
            return;
        }
    }
}

void BoundedCommand::timeOut()
{
    if (m_ended)
        return;
    fail(std::make_exception_ptr(YtdlpError::timedOut()));
}

void BoundedCommand::fail(std::exception_ptr error)
{
    m_runner->terminate();
    m_promise.setException(error);
    end();
}

void BoundedCommand::complete(int exitCode)
{
    // On a nonzero exit the collected output is discarded and the error lines supply the message.
    if (exitCode != 0) {
        m_promise.setException(std::make_exception_ptr(
            YtdlpError::processFailed(YtdlpClient::failureMessage(m_errorLines))));
    } else {
        m_promise.addResult(CommandOutput{m_output, YtdlpClient::parseWarnings(m_errorLines)});
    }
    end();
}

void BoundedCommand::end()
{
    // Setting an exception also marks a Qt future as cancelled, so the cancel watcher can call
    // this again after a failure.
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    m_promise.finish();
    deleteLater();
}
