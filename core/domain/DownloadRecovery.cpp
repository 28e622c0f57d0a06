// What a crash or a quit left in the working folders, dealt with at the next start.

#include "DownloadManager.h"
#include "PostToThread.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Only the record the folder was made for may be finished from it (after a database was
// replaced, the same id can name another download), and only when it was left unfinished:
// interrupted, or failed while its finished files were being placed (a full or read-only
// output folder, which may work again by now).
bool isUnfinishedOwner(const Download &record, const WorkingFolder::Description &description)
{
    const bool unfinished = record.errorMessage == DownloadRepository::interruptedErrorMessage
                            || !description.files.isEmpty();
    return record.status == DownloadStatus::error && unfinished && record.url == description.url
           && record.outputDir == description.outputDir;
}

} // namespace

QFuture<void> DownloadManager::recoverWorkingFolders()
{
    return postToThread<void>(this, [this] { recoverWorkingFoldersNow(); });
}

void DownloadManager::recoverWorkingFoldersNow()
{
    QSet<qint64> busy;
    for (const auto &[id, running] : m_runners)
        busy.insert(id);
    for (const Pending &waiting : std::as_const(m_pending))
        busy.insert(waiting.downloadId);

    const QDir root(DownloadInvocation::workingFoldersRoot());
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        bool isId = false;
        const qint64 id = name.toLongLong(&isId);
        if (isId && busy.contains(id))
            continue;
        const QString tempDir = root.filePath(name);
        const std::optional<WorkingFolder::Description> description =
            WorkingFolder(tempDir).description();
        // Each folder's own record only: the sweep costs the folders, not the history.
        std::optional<Download> record;
        try {
            if (isId)
                record = m_downloadRepo.find(id);
        } catch (...) {
            // Without its record nothing is finished from a folder; it is still kept or cleared.
        }
        const bool owned = description && record && isUnfinishedOwner(*record, *description);
        if (owned && recoverOwnFolder(*record, tempDir, *description))
            continue;
        // What an interrupted download had fetched so far waits for its retry to continue it,
        // for a month at the most.
        if (owned && record->errorMessage == DownloadRepository::interruptedErrorMessage
            && QFileInfo(tempDir).lastModified().daysTo(QDateTime::currentDateTime()) < keptPartialDataDays) {
            continue;
        }
        if (description && description->files.isEmpty())
            removeUnreportedFiles(tempDir, description->splitChapters);
        if (!DownloadFiles::holdsFinishedFiles(tempDir)) {
            QDir(tempDir).removeRecursively();
            continue;
        }
        // The record keeps its interrupted mark: the next start tries the placing again, and
        // "Retry interrupted" still offers the download.
        qWarning("Finished files of an interrupted download were kept in %s",
                 qUtf8Printable(QDir::toNativeSeparators(tempDir)));
    }
}

// Places what the folder's own download left finished. False when nothing was finished or the
// placing could not be done; the folder is then left to the caller.
bool DownloadManager::recoverOwnFolder(const Download &record, const QString &tempDir,
                                       const WorkingFolder::Description &description)
{
    // yt-dlp was done: the download is complete once its files are in place.
    if (!description.files.isEmpty())
        return placeLeftFiles(record, tempDir, description.files, description, true);

    // Cut short while yt-dlp was at work: what it reported is finished and the user's. A single
    // video is then complete; a playlist may have had entries to come, so its record stays
    // interrupted.
    QStringList reported;
    for (const QString &file : WorkingFolder(tempDir).reportedFiles()) {
        reported.removeAll(file);
        reported.append(file);
    }
    const QHash<QString, QString> placedBefore = WorkingFolder(tempDir).placedFiles();
    const bool anyLeft = std::any_of(reported.cbegin(), reported.cend(), [&](const QString &file) {
        return QFileInfo::exists(file) || placedBefore.contains(file);
    });
    if (!anyLeft)
        return false;
    // A single video is complete with its reported files; a playlist's partial data is the
    // entry its retry continues.
    if (!description.playlist)
        removeUnreportedFiles(tempDir, description.splitChapters);
    return placeLeftFiles(record, tempDir, reported, description, !description.playlist);
}

// A run cut short while yt-dlp was still at work: what it had not reported as finished are
// parts of a download (formats waiting to be merged, fragments), which a retry fetches anew.
// The chapters split from a reported file are finished with it.
void DownloadManager::removeUnreportedFiles(const QString &tempDir, bool splitChapters)
{
    // Matched by name: yt-dlp may spell the folder differently (a link, a doubled slash).
    QSet<QString> reported;
    QStringList chapterPrefixes;
    for (const QString &file : WorkingFolder(tempDir).reportedFiles()) {
        reported.insert(QFileInfo(file).fileName());
        if (splitChapters)
            chapterPrefixes.append(QFileInfo(file).completeBaseName() + u" - "_s);
    }
    const auto isKept = [&](const QString &name) {
        return name.startsWith(u".reelhold-"_s) || reported.contains(name)
               || (!DownloadFiles::isPartialData(name)
                   && std::any_of(chapterPrefixes.cbegin(), chapterPrefixes.cend(),
                                  [&](const QString &prefix) { return name.startsWith(prefix); }));
    };
    QDirIterator entries(tempDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo file = entries.nextFileInfo();
        if (!isKept(file.fileName()))
            QFile::remove(file.filePath());
    }
}

// Places, in order, what the interrupted run had not placed yet, and records where the last
// one went; a `complete` download's record is completed too. False when that cannot be done
// or known.
bool DownloadManager::placeLeftFiles(const Download &record, const QString &tempDir,
                                     const QStringList &files,
                                     const WorkingFolder::Description &description, bool complete)
{
    const WorkingFolder working(tempDir);
    const QHash<QString, QString> placedBefore = working.placedFiles();
    QString placed;
    for (const QString &file : files) {
        if (QFileInfo::exists(file) && !DownloadFiles::isInsideFolder(QFile::encodeName(file), tempDir))
            return false; // noted by an older run that took any line for a file: left alone
        DownloadFiles::removePartialCopies(QFileInfo(file).fileName(), description.outputDir);
        if (placedBefore.contains(file) && QFileInfo::exists(placedBefore.value(file))) {
            placed = placedBefore.value(file);
            QFile::remove(file); // a copy whose source was not yet removed
            continue;
        }
        if (!QFileInfo::exists(file))
            return false; // moved, but nobody noted where
        try {
            placed = DownloadFiles::moveToOutputDir(file, description.outputDir);
            working.notePlaced(file, placed);
        } catch (const std::exception &) {
            return false;
        }
    }
    if (description.splitChapters)
        DownloadFiles::moveLeftoverFiles(tempDir, description.outputDir);
    const qint64 id = *record.id;
    const bool keepPartialData = !complete; // the playlist's later entries, for its retry
    QFuture<void> written = persist([id, placed, complete](const DownloadRepository &records) {
        if (complete)
            records.complete(id, placed);
        else
            records.setOutputPath(id, placed);
    });
    if (!keepPartialData)
        removeFolderOnceWritten(written, tempDir);
    return true;
}
