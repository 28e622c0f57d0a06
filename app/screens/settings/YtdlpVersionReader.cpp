#include "YtdlpVersionReader.h"

#include "process/ProcessRunner.h"

using namespace Qt::StringLiterals;

YtdlpVersionReader::YtdlpVersionReader(QObject *parent)
    : QObject(parent)
{
}

YtdlpVersionReader::~YtdlpVersionReader()
{
    if (m_runner && m_runner->isRunning())
        m_runner->terminate();
}

void YtdlpVersionReader::start(const QString &ytdlpPath)
{
    m_output.clear();
    try {
        m_runner = std::make_unique<ProcessRunner>(ytdlpPath, QStringList {u"--version"_s});
    } catch (const ProcessLaunchError &) {
        // Queued, so that a caller connecting after start() still hears it.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT versionRead(u"?"_s); }, Qt::QueuedConnection);
        return;
    }
    connect(m_runner.get(), &ProcessRunner::eventsAvailable, this, &YtdlpVersionReader::drain);
    // Whatever arrived before the connection, picked up once the caller has returned: the
    // answer always comes later than start(), however fast the child is.
    QMetaObject::invokeMethod(this, &YtdlpVersionReader::drain, Qt::QueuedConnection);
}

void YtdlpVersionReader::drain()
{
    for (const ProcessEvent &event : m_runner->takeEvents()) {
        if (event.kind == ProcessEvent::Kind::stdoutLine)
            m_output += event.text;
        else if (event.kind == ProcessEvent::Kind::terminated)
            Q_EMIT versionRead(m_output.trimmed());
    }
}
