#pragma once

#include "ProcessEvent.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

// The child could not be started (missing file, not executable, ...). what() carries the
// platform's wording.
class ProcessLaunchError final : public std::runtime_error
{
public:
    ProcessLaunchError(const QString &executable, int errorCode);
    int errorCode() const { return m_errorCode; }

private:
    int m_errorCode = 0;
};

// One child process: its output cut into UTF-8 lines and one final `terminated` event,
// delivered in order on one first-in first-out stream that never blocks the child.
//
// The child runs in its own process group, so terminate(), suspend() and resume() also reach
// the helpers it starts (yt-dlp runs ffmpeg and aria2c). A background thread reads the pipes;
// events queue up inside the runner until the consumer takes them, so none is lost between
// the launch and the moment the consumer connects:
//
//     connect(runner, &ProcessRunner::eventsAvailable, this, &Reader::drain);
//     drain(); // picks up whatever arrived before the connection
//
// Destroying the runner neither ends the child nor blocks: the reader thread keeps draining
// the pipes and reaps the child on its own. The application's death does end it (see
// ChildSpawner).
class ProcessRunner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProcessRunner)

public:
    // Folders put in front of the child's search path when missing, in this order.
    static const QStringList supplementalPathEntries;

    // What standard-output lines carry. With textAndBytes every line also carries its raw
    // bytes, and a line that is not valid UTF-8 comes with an empty text instead of being
    // dropped: file names are bytes, and a name in another encoding must still reach the reader.
    enum class StdoutLines { text, textAndBytes };

    // Starts the child at once. Throws ProcessLaunchError when it cannot be started; then
    // no event is ever sent.
    ProcessRunner(const QString &executable, const QStringList &arguments,
                  const std::optional<QString> &workingDirectory = std::nullopt,
                  StdoutLines stdoutLines = StdoutLines::text, QObject *parent = nullptr);
    ~ProcessRunner() override;

    // Every event received since the last call, oldest first. Thread-safe.
    QList<ProcessEvent> takeEvents();

    // Asks the child of every runner that is still running, also of runners already
    // released, to end, and continues the paused ones so that they can. For quitting: it
    // returns at once. Thread-safe.
    static void terminateAll();

    void terminate();
    bool suspend();
    bool resume();
    int pid() const;
    bool isRunning() const;

    // The child's PATH: supplementalPathEntries missing from `inherited` (or from the
    // default when PATH is unset), followed by the inherited value.
    static QByteArray childSearchPath(const std::optional<QByteArray> &inherited);

Q_SIGNALS:
    // Emitted from the reader thread when events are waiting after the last takeEvents().
    // Connect with a context object (queued), never with Qt::DirectConnection.
    void eventsAvailable();

private:
    struct State;
    class LiveChildren;
    std::shared_ptr<State> m_state;
};
