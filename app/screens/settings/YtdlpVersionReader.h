#pragma once

#include <QObject>
#include <QString>

#include <memory>

class ProcessRunner;

// Asks a yt-dlp executable for its version ("--version") without waiting on the GUI thread.
// The answer, always delivered after start() has returned, is everything it printed on
// standard output, trimmed; "?" when it cannot be started. Error output and the exit status are not looked at. A child still running when the
// reader goes is asked to end: nobody would read its answer.
class YtdlpVersionReader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(YtdlpVersionReader)

public:
    explicit YtdlpVersionReader(QObject *parent = nullptr);
    ~YtdlpVersionReader() override;

    void start(const QString &ytdlpPath);

Q_SIGNALS:
    void versionRead(const QString &version);

private:
    void drain();

    std::unique_ptr<ProcessRunner> m_runner;
    QString m_output;
};
