#include "DownloadManager.h"

#include "PostToThread.h"

#include "FileSystemError.h"
#include "JsRuntime.h"
#include "ToolHealth.h"
#include "TransferRate.h"
#include "process/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A download whose child runs, and what its output has said so far.
struct DownloadManager::Running
{
    std::unique_ptr<ProcessRunner> runner;
    QString outputDir;
    bool splitChapters = false;
    int exitCode = 0;
    bool playlist = false; // an entry of a playlist was seen
    // Every finished file yt-dlp reported, as the bytes it printed: a playlist link reports
    // one per entry. The last one is the download's main file.
    QList<QByteArray> finalPaths;
    std::optional<QString> errorMessage;
    // The first line of standard output that was neither progress nor a file of the download.
    std::optional<QString> unreadLine;
    TransferRate rate;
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

// A download starts in an empty folder of its own. A folder already there under its id was
// left by another database (ids start at 1 again after a recovery or a restore): it is set
// aside, never emptied, as it may hold finished files, and the start-up sweep deals with it.
void claimFolder(const QString &path)
{
    createFolder(QFileInfo(path).path());
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0)
        return;
    int error = errno;
    const QFileInfo existing(path);
    if (error == EEXIST && existing.isDir() && !existing.isSymLink()) {
        const QString aside =
            path + u".old-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (::rename(name.constData(), QFile::encodeName(aside).constData()) == 0
            && ::mkdir(name.constData(), 0700) == 0)
            return;
        error = errno;
    }
    throw FileSystemError(u"Couldn't create the folder"_s, path, error);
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
    postToThread<void>(this, [this] { reconcileInterrupted(); });
}

DownloadManager::~DownloadManager()
{
    m_thread.quit();
    m_thread.wait();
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
    // The slot is decided before the record exists, and the record is stored with that
    // decision: a screen reading it the moment start() answers, while the write of a later
    // status still waits its turn, must find a waiting download queued, not downloading.
    const bool slotFree = qsizetype(m_runners.size()) < m_maxConcurrent;
    const qint64 id = m_downloadRepo.insert(request.url, request.title, request.formatSelector,
                                            request.outputDir,
                                            slotFree ? DownloadStatus::downloading : DownloadStatus::queued);
    if (slotFree) {
        try {
            launch(id, request);
        } catch (const std::exception &error) {
            recordFailedStart(id, QString::fromUtf8(error.what()));
            if (!DownloadFiles::holdsFinishedFiles(DownloadInvocation::tempDownloadDir(id)))
                removeFolder(DownloadInvocation::tempDownloadDir(id));
            throw;
        }
    } else {
        m_pending.append({id, request});
    }
    return id;
}

void DownloadManager::launch(qint64 downloadId, const StartDownloadRequest &request)
{
    // Before anything is made: without ffmpeg such a download would run to the end, fail on
    // a confusing move error and leave its unmerged parts in the cache.
    ToolHealth::requireFfmpeg(request, m_ffmpegPath);
    const QString tempDir = DownloadInvocation::tempDownloadDir(downloadId);
    const bool continued = request.continues && takeOverFolder(*request.continues, tempDir, request);
    if (!continued)
        claimFolder(tempDir);
    const WorkingFolder working(tempDir);
    const std::optional<WorkingFolder::Description> earlier = working.description();
    // The earlier run had finished and only its placing failed: place, do not download again.
    if (continued && earlier && !earlier->files.isEmpty()
        && std::all_of(earlier->files.cbegin(), earlier->files.cend(),
                       [](const QString &file) { return QFileInfo::exists(file); })) {
        QList<QByteArray> finished;
        for (const QString &file : earlier->files)
            finished.append(QFile::encodeName(file));
        finishCompleted(downloadId, finished, request.outputDir, earlier->splitChapters);
        return;
    }
    working.describe({request.url, request.outputDir, request.splitChapters, {},
                      earlier && earlier->playlist});
    auto running = std::make_unique<Running>();
    running->runner = std::make_unique<ProcessRunner>(
        m_ytdlpPath,
        JsRuntimeOption::arguments() + DownloadInvocation::buildArguments(request, tempDir, m_ffmpegPath),
        std::nullopt,
        ProcessRunner::StdoutLines::textAndBytes);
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

// Moves the earlier record's working folder to this download's, when it is that download's
// (same link) and nothing else of this run uses it. False leaves everything as it was.
bool DownloadManager::takeOverFolder(qint64 earlierId, const QString &tempDir,
                                     const StartDownloadRequest &request)
{
    if (m_runners.count(earlierId) > 0)
        return false;
    const QString earlierDir = DownloadInvocation::tempDownloadDir(earlierId);
    const std::optional<WorkingFolder::Description> earlier = WorkingFolder(earlierDir).description();
    const QFileInfo folder(earlierDir);
    if (!earlier || earlier->url != request.url || !folder.isDir() || folder.isSymLink()
        || QFileInfo::exists(tempDir))
        return false;
    return ::rename(QFile::encodeName(earlierDir).constData(), QFile::encodeName(tempDir).constData()) == 0;
}

void DownloadManager::startNextPending()
{
    while (qsizetype(m_runners.size()) < m_maxConcurrent && !m_pending.isEmpty()) {
        const Pending next = m_pending.takeFirst();
        // Before the launch: a child that ends at once is finished inside launch(), and its
        // outcome must not be written over.
        persist([id = next.downloadId](const DownloadRepository &records) {
            records.setStatus(id, DownloadStatus::downloading);
        });
        try {
            launch(next.downloadId, next.request);
        } catch (const std::exception &error) {
            const QString message = QString::fromUtf8(error.what());
            persist([id = next.downloadId, message](const DownloadRepository &records) {
                records.setStatus(id, DownloadStatus::error, message);
            });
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
            if (std::optional<DownloadProgressSample> sample = parseDownloadProgressSample(event.text)) {
                if (sample->downloadedBytes)
                    running.rate.note(*sample->downloadedBytes, TransferRate::Clock::now());
                Q_EMIT events(DownloadEvent::progressed(downloadId, running.rate.fillIn(*sample)));
            } else if (std::optional<QString> index = parsePlaylistIndexLine(event.text)) {
                if (!index->isEmpty() && !std::exchange(running.playlist, true))
                    notePlaylist(downloadId);
            } else if (DownloadFiles::isInsideFolder(event.bytes, DownloadInvocation::tempDownloadDir(downloadId))) {
                running.finalPaths.append(event.bytes);
                WorkingFolder(DownloadInvocation::tempDownloadDir(downloadId)).noteReported(QFile::decodeName(event.bytes));
            } else if (!event.bytes.isEmpty()) {
                // Never moved: a replaced or misbehaving yt-dlp must not hand us the user's files.
                qWarning("yt-dlp printed a line that is no file of download %lld: %s", downloadId,
                         qUtf8Printable(event.text));
                if (!running.unreadLine)
                    running.unreadLine = event.text;
            }
            break;
        case ProcessEvent::Kind::stderrLine:
            if (!event.text.isEmpty())
                running.errorMessage = event.text;
            break;
        case ProcessEvent::Kind::terminated:
            running.exitCode = event.exitCode;
            // `terminated` is the last event: nothing is left to read.
            finish(downloadId, running.exitCode, running.finalPaths, failureMessage(running),
                   running.outputDir, running.splitChapters);
            return;
        }
    }
}

// What went wrong, as far as yt-dlp's output tells: its last error line, or, when it claimed
// success, the line it printed where a file was expected.
std::optional<QString> DownloadManager::failureMessage(const Running &running)
{
    if (running.errorMessage || running.exitCode != 0 || !running.unreadLine)
        return running.errorMessage;
    return u"yt-dlp's output was not understood: “%1”"_s.arg(*running.unreadLine);
}

void DownloadManager::notePlaylist(qint64 downloadId)
{
    const WorkingFolder working(DownloadInvocation::tempDownloadDir(downloadId));
    if (std::optional<WorkingFolder::Description> description = working.description()) {
        description->playlist = true;
        working.describe(*description);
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
                             const QList<QByteArray> &finalPaths,
                             const std::optional<QString> &errorMessage, const QString &outputDir,
                             bool splitChapters)
{
    // The arguments are copies: forgetting the runner must not pull them away.
    const QList<QByteArray> paths = finalPaths;
    const std::optional<QString> error = errorMessage;
    const QString folder = outputDir;
    forget(downloadId);
    // A waiting download takes the slot before this one's outcome is recorded.
    startNextPending();

    const QString tempDir = DownloadInvocation::tempDownloadDir(downloadId);
    if (m_canceledIds.remove(downloadId)) {
        persist([downloadId](const DownloadRepository &records) {
            records.setStatus(downloadId, DownloadStatus::canceled);
        });
        removeFolder(tempDir);
        Q_EMIT events(DownloadEvent::canceled(downloadId));
        return;
    }
    if (exitCode == 0 && !paths.isEmpty()) {
        finishCompleted(downloadId, paths, folder, splitChapters);
        return;
    }
    QString message =
        error ? *error
              : u"yt-dlp exited with code %1 without reporting an output file"_s.arg(exitCode);
    // Finished files nobody reported are still the user's: keep them, and say where.
    if (DownloadFiles::holdsFinishedFiles(tempDir))
        message += DownloadFiles::keptFilesNote(tempDir);
    else
        removeFolder(tempDir);
    persist([downloadId, message](const DownloadRepository &records) {
        records.setStatus(downloadId, DownloadStatus::error, message);
    });
    Q_EMIT events(DownloadEvent::failed(downloadId, message));
}

void DownloadManager::finishCompleted(qint64 downloadId, const QList<QByteArray> &finalPaths,
                                      const QString &outputDir, bool splitChapters)
{
    const QString tempDir = DownloadInvocation::tempDownloadDir(downloadId);
    const WorkingFolder working(tempDir);
    QStringList files; // each once, the main file (reported last) last
    QString placed;
    try {
        for (const QByteArray &reported : finalPaths) {
            const QString file = DownloadFiles::adoptReportedPath(reported);
            files.removeAll(file);
            files.append(file);
        }
        // Noted first, so that the next start can finish the placing if this one is cut short.
        if (std::optional<WorkingFolder::Description> description = working.description()) {
            description->files = files;
            working.describe(*description);
        }
        for (const QString &file : std::as_const(files)) {
            placed = DownloadFiles::moveToOutputDir(file, outputDir);
            working.notePlaced(file, placed);
        }
    } catch (const std::exception &error) {
        // The file stays in the working folder, whose notes let the next start place it.
        const QString message = u"Couldn't move the finished file to "_s + outputDir + u": "_s
                                + QString::fromUtf8(error.what())
                                + u". It is kept in “%1” and placed at the next start."_s.arg(tempDir);
        persist([downloadId, message](const DownloadRepository &records) {
            records.setStatus(downloadId, DownloadStatus::error, message);
        });
        Q_EMIT events(DownloadEvent::failed(downloadId, message));
        return;
    }
    if (splitChapters)
        DownloadFiles::moveLeftoverFiles(tempDir, outputDir);
    removeFolderOnceWritten(persist([downloadId, placed](const DownloadRepository &records) {
                                records.complete(downloadId, placed);
                            }),
                            tempDir);
    Q_EMIT events(DownloadEvent::completed(downloadId, placed));
}

void DownloadManager::recordFailedStart(qint64 id, const QString &message)
{
    const auto write = [id, message](const DownloadRepository &records) {
        records.setStatus(id, DownloadStatus::error, message);
    };
    // Written before the caller hears of the failure, as the record was made before it: a
    // screen that reads the record on the failure must not find it still downloading. Only
    // when the file is busy does the write wait its turn with the others.
    try {
        write(m_downloadRepo);
    } catch (...) {
        persist(write);
    }
}

QFuture<void> DownloadManager::persist(std::function<void(const DownloadRepository &)> change)
{
    return m_writer.write([records = m_downloadRepo, change = std::move(change)] { change(records); });
}

void DownloadManager::removeFolderOnceWritten(QFuture<void> written, const QString &tempDir)
{
    written.then(this, [tempDir](QFuture<void> done) {
        try {
            done.waitForFinished(); // finished already; rethrows the write's error
        } catch (...) {
            // The record could not be written: the folder's notes finish it at the next start.
            return;
        }
        if (!DownloadFiles::holdsFinishedFiles(tempDir))
            removeFolder(tempDir);
    });
}

void DownloadManager::reconcileInterrupted()
{
    std::chrono::milliseconds pause(250);
    while (!m_shutDown) {
        try {
            m_downloadRepo.reconcileInterrupted();
            return;
        } catch (...) {
            if (!DurableWriter::isPassing(std::current_exception()))
                return; // the records stay as they are; nothing of this run depends on it
        }
        QThread::msleep(static_cast<unsigned long>(pause.count()));
        pause = std::min(pause * 2, std::chrono::milliseconds(4000));
    }
}

void DownloadManager::cancelNow(qint64 downloadId)
{
    for (qsizetype index = 0; index < m_pending.size(); ++index) {
        if (m_pending.at(index).downloadId != downloadId)
            continue;
        m_pending.removeAt(index);
        persist([downloadId](const DownloadRepository &records) {
            records.setStatus(downloadId, DownloadStatus::canceled);
        });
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
