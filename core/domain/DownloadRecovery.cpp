// What a crash or a quit left in the working folders, dealt with at the next start.

#include "DownloadManager.h"
#include "PostToThread.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Only the record the folder was made for, left interrupted, may be finished from it: after a
// database was replaced, the same id can name another download.
bool isInterruptedOwner(const Download &record, const WorkingFolder::Description &description)
{
    return record.status == DownloadStatus::error
           && record.errorMessage == DownloadRepository::interruptedErrorMessage
           && record.url == description.url && record.outputDir == description.outputDir;
}

} // namespace

QFuture<void> DownloadManager::recoverWorkingFolders()
{
    return postToThread<void>(this, [this] { recoverWorkingFoldersNow(); });
}

void DownloadManager::recoverWorkingFoldersNow()
{
    QHash<qint64, Download> records;
    try {
        for (const Download &record : m_downloadRepo.list())
            records.insert(record.id.value_or(-1), record);
    } catch (...) {
        // Without records nothing is finished from a folder; it is still kept or cleared.
    }
    QSet<qint64> busy;
    for (const auto &[id, running] : m_runners)
        busy.insert(id);
    for (const Pending &waiting : std::as_const(m_pending))
        busy.insert(waiting.downloadId);

    const QDir root(workingFoldersRoot());
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        bool isId = false;
        const qint64 id = name.toLongLong(&isId);
        if (isId && busy.contains(id))
            continue;
        const QString tempDir = root.filePath(name);
        const std::optional<WorkingFolder::Description> description =
            WorkingFolder(tempDir).description();
        const auto record = isId ? records.constFind(id) : records.constEnd();
        const bool owned = description && record != records.constEnd()
                           && isInterruptedOwner(*record, *description);
        if (owned && !description->files.isEmpty()
            && placeLeftFiles(*record, tempDir, *description))
            continue;
        if (description && description->files.isEmpty())
            removeUnreportedFiles(tempDir);
        if (!holdsFinishedFiles(tempDir)) {
            QDir(tempDir).removeRecursively();
            continue;
        }
        if (owned) {
            const QString message =
                u"The download was interrupted; its files were kept in “%1”"_s.arg(tempDir);
            quietly([&] { m_downloadRepo.setStatus(id, DownloadStatus::error, message); });
        }
    }
}

// A run cut short while yt-dlp was still at work: what it had not reported as finished are
// parts of a download (formats waiting to be merged, fragments), which a retry fetches anew.
void DownloadManager::removeUnreportedFiles(const QString &tempDir)
{
    // Matched by name: yt-dlp may spell the folder differently (a link, a doubled slash).
    QSet<QString> reported;
    for (const QString &file : WorkingFolder(tempDir).reportedFiles())
        reported.insert(QFileInfo(file).fileName());
    QDirIterator entries(tempDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo file = entries.nextFileInfo();
        if (!file.fileName().startsWith(u".reelhold-"_s) && !reported.contains(file.fileName()))
            QFile::remove(file.filePath());
    }
}

// Places what the interrupted run had not placed yet and completes the record. False when
// that cannot be done or known; the folder is then left to the caller.
bool DownloadManager::placeLeftFiles(const Download &record, const QString &tempDir,
                                     const WorkingFolder::Description &description)
{
    const WorkingFolder working(tempDir);
    const QHash<QString, QString> placedBefore = working.placedFiles();
    QString placed;
    for (const QString &file : description.files) {
        removePartialCopies(QFileInfo(file).fileName(), description.outputDir);
        if (placedBefore.contains(file) && QFileInfo::exists(placedBefore.value(file))) {
            placed = placedBefore.value(file);
            QFile::remove(file); // a copy whose source was not yet removed
            continue;
        }
        if (!QFileInfo::exists(file))
            return false; // moved, but nobody noted where
        try {
            placed = moveToOutputDir(file, description.outputDir);
            working.notePlaced(file, placed);
        } catch (const std::exception &) {
            return false;
        }
    }
    if (description.splitChapters)
        moveLeftoverFiles(tempDir, description.outputDir);
    const qint64 id = *record.id;
    quietly([&] { m_downloadRepo.setStatus(id, DownloadStatus::completed); });
    quietly([&] { m_downloadRepo.setOutputPath(id, placed); });
    if (!holdsFinishedFiles(tempDir))
        QDir(tempDir).removeRecursively();
    return true;
}
