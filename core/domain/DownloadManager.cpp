#include "DownloadManager.h"

#include "PostToThread.h"

#include "FileSystemError.h"
#include "ToolHealth.h"
#include "process/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QPromise>

#include <filesystem>

using namespace Qt::StringLiterals;

// A download whose child runs, and what its output has said so far.
struct DownloadManager::Running
{
    std::unique_ptr<ProcessRunner> runner;
    QString outputDir;
    bool splitChapters = false;
    int exitCode = 0;
    std::optional<QString> finalPath;
    std::optional<QString> errorMessage;
};

namespace {

void removeFolder(const QString &path)
{
    QDir(path).removeRecursively();
}

void createFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (error)
        throw FileSystemError(u"Couldn't create the folder"_s, path, error.value());
}

} // namespace

DownloadManager::DownloadManager(QString ytdlpPath, std::optional<QString> ffmpegPath,
                                 DownloadRepository downloadRepo, int maxConcurrent)
    : m_ytdlpPath(std::move(ytdlpPath)), m_ffmpegPath(std::move(ffmpegPath)),
      m_downloadRepo(std::move(downloadRepo)), m_maxConcurrent(std::max(1, maxConcurrent))
{
    m_thread.setObjectName(u"DownloadManager"_s);
    moveToThread(&m_thread);
    m_thread.start();
    // First in the thread's queue, so it runs before any download of this run is stored.
    postToThread<void>(this, [this] { quietly([this] { m_downloadRepo.reconcileInterrupted(); }); });
}

DownloadManager::~DownloadManager()
{
    m_thread.quit();
    m_thread.wait();
}

template<typename Write>
void DownloadManager::quietly(Write write) noexcept
{
    try {
        write();
    } catch (...) {
        // The download's outcome still counts and its event is still sent.
    }
}

QFuture<qint64> DownloadManager::start(const StartDownloadRequest &request)
{
    return postToThread<qint64>(this, [this, request] { return startNow(request); });
}

QFuture<void> DownloadManager::cancel(qint64 downloadId)
{
    return postToThread<void>(this, [this, downloadId] { cancelNow(downloadId); });
}

QFuture<bool> DownloadManager::pause(qint64 downloadId)
{
    return postToThread<bool>(this, [this, downloadId] { return signalRunner(downloadId, true); });
}

QFuture<bool> DownloadManager::resume(qint64 downloadId)
{
    return postToThread<bool>(this, [this, downloadId] { return signalRunner(downloadId, false); });
}

QFuture<void> DownloadManager::setMaxConcurrent(int limit)
{
    return postToThread<void>(this, [this, limit] {
        m_maxConcurrent = std::max(1, limit);
        startNextPending();
    });
}

QFuture<void> DownloadManager::terminateAll()
{
    std::lock_guard guard(m_liveLock);
    for (ProcessRunner *runner : std::as_const(m_live)) {
        runner->terminate();
        runner->resume(); // a paused child only acts on the request once continued
    }
    return QtFuture::makeReadyFuture();
}

void DownloadManager::shutDown()
{
    m_shutDown = true;
    m_thread.quit();
}

qint64 DownloadManager::startNow(const StartDownloadRequest &request)
{
    const qint64 id = m_downloadRepo.insert(request.url, request.title, request.formatSelector,
                                            request.outputDir);
    if (qsizetype(m_runners.size()) < m_maxConcurrent) {
        try {
            launch(id, request);
        } catch (const std::exception &error) {
            quietly([&] {
                m_downloadRepo.setStatus(id, DownloadStatus::error, QString::fromUtf8(error.what()));
            });
            removeFolder(tempDownloadDir(id));
            throw;
        }
    } else {
        m_pending.append({id, request});
        quietly([&] { m_downloadRepo.setStatus(id, DownloadStatus::queued); });
    }
    return id;
}

void DownloadManager::launch(qint64 downloadId, const StartDownloadRequest &request)
{
    // Before anything is made: without ffmpeg such a download would run to the end, fail on
    // a confusing move error and leave its unmerged parts in the cache.
    ToolHealth::requireFfmpeg(request, m_ffmpegPath);
    const QString tempDir = tempDownloadDir(downloadId);
    createFolder(tempDir);
    auto running = std::make_unique<Running>();
    running->runner = std::make_unique<ProcessRunner>(
        m_ytdlpPath, buildArguments(request, tempDir, m_ffmpegPath));
    running->outputDir = request.outputDir;
    running->splitChapters = request.splitChapters;

    ProcessRunner *runner = running->runner.get();
    {
        std::lock_guard guard(m_liveLock);
        m_live.insert(downloadId, runner);
    }
    m_runners.emplace(downloadId, std::move(running));
    connect(runner, &ProcessRunner::eventsAvailable, this, [this, downloadId] { observe(downloadId); });
    observe(downloadId);
}

void DownloadManager::startNextPending()
{
    while (qsizetype(m_runners.size()) < m_maxConcurrent && !m_pending.isEmpty()) {
        const Pending next = m_pending.takeFirst();
        try {
            launch(next.downloadId, next.request);
            quietly([&] { m_downloadRepo.setStatus(next.downloadId, DownloadStatus::downloading); });
        } catch (const std::exception &error) {
            const QString message = QString::fromUtf8(error.what());
            quietly([&] { m_downloadRepo.setStatus(next.downloadId, DownloadStatus::error, message); });
            Q_EMIT events(DownloadEvent::failed(next.downloadId, message));
        }
    }
}

void DownloadManager::observe(qint64 downloadId)
{
    if (m_shutDown)
        return;
    const auto found = m_runners.find(downloadId);
    if (found == m_runners.end())
        return;
    Running &running = *found->second;
    for (const ProcessEvent &event : running.runner->takeEvents()) {
        switch (event.kind) {
        case ProcessEvent::Kind::stdoutLine:
            if (std::optional<DownloadProgress> progress = parseDownloadProgressLine(event.text))
                Q_EMIT events(DownloadEvent::progressed(downloadId, *progress));
            else if (!event.text.isEmpty())
                running.finalPath = event.text;
            break;
        case ProcessEvent::Kind::stderrLine:
            if (!event.text.isEmpty())
                running.errorMessage = event.text;
            break;
        case ProcessEvent::Kind::terminated:
            running.exitCode = event.exitCode;
            // `terminated` is the last event: nothing is left to read.
            finish(downloadId, running.exitCode, running.finalPath, running.errorMessage,
                   running.outputDir, running.splitChapters);
            return;
        }
    }
}

void DownloadManager::forget(qint64 downloadId)
{
    {
        std::lock_guard guard(m_liveLock);
        m_live.remove(downloadId);
    }
    m_runners.erase(downloadId);
}

void DownloadManager::finish(qint64 downloadId, int exitCode,
                             const std::optional<QString> &finalPath,
                             const std::optional<QString> &errorMessage, const QString &outputDir,
                             bool splitChapters)
{
    // The arguments are copies: forgetting the runner must not pull them away.
    const std::optional<QString> path = finalPath;
    const std::optional<QString> error = errorMessage;
    const QString folder = outputDir;
    forget(downloadId);
    // A waiting download takes the slot before this one's outcome is recorded.
    startNextPending();

    const QString tempDir = tempDownloadDir(downloadId);
    if (m_canceledIds.remove(downloadId)) {
        quietly([&] { m_downloadRepo.setStatus(downloadId, DownloadStatus::canceled); });
        removeFolder(tempDir);
        Q_EMIT events(DownloadEvent::canceled(downloadId));
        return;
    }
    if (exitCode == 0 && path) {
        finishCompleted(downloadId, *path, folder, splitChapters);
        return;
    }
    const QString message =
        error ? *error
              : u"yt-dlp exited with code %1 without reporting an output file"_s.arg(exitCode);
    quietly([&] { m_downloadRepo.setStatus(downloadId, DownloadStatus::error, message); });
    removeFolder(tempDir);
    Q_EMIT events(DownloadEvent::failed(downloadId, message));
}

void DownloadManager::finishCompleted(qint64 downloadId, const QString &finalPath,
                                      const QString &outputDir, bool splitChapters)
{
    const QString tempDir = tempDownloadDir(downloadId);
    QString placed;
    try {
        placed = moveToOutputDir(finalPath, outputDir);
    } catch (const std::exception &error) {
        // The file stays in the temporary folder, where it can still be rescued.
        const QString message = u"Couldn't move the finished file to "_s + outputDir + u": "_s
                                + QString::fromUtf8(error.what());
        quietly([&] { m_downloadRepo.setStatus(downloadId, DownloadStatus::error, message); });
        Q_EMIT events(DownloadEvent::failed(downloadId, message));
        return;
    }
    if (splitChapters)
        moveLeftoverFiles(tempDir, outputDir);
    quietly([&] { m_downloadRepo.setStatus(downloadId, DownloadStatus::completed); });
    quietly([&] { m_downloadRepo.setOutputPath(downloadId, placed); });
    removeFolder(tempDir);
    Q_EMIT events(DownloadEvent::completed(downloadId, placed));
}

void DownloadManager::cancelNow(qint64 downloadId)
{
    for (qsizetype index = 0; index < m_pending.size(); ++index) {
        if (m_pending.at(index).downloadId != downloadId)
            continue;
        m_pending.removeAt(index);
        quietly([&] { m_downloadRepo.setStatus(downloadId, DownloadStatus::canceled); });
        Q_EMIT events(DownloadEvent::canceled(downloadId));
        return;
    }
    m_canceledIds.insert(downloadId);
    if (const auto found = m_runners.find(downloadId); found != m_runners.end()) {
        // A paused child would sit on the request forever: continue it after asking.
        found->second->runner->terminate();
        found->second->runner->resume();
    }
}

bool DownloadManager::signalRunner(qint64 downloadId, bool pause)
{
    const auto found = m_runners.find(downloadId);
    if (found == m_runners.end())
        return false;
    ProcessRunner &runner = *found->second->runner;
    return pause ? runner.suspend() : runner.resume();
}
