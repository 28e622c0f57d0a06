// Placing finished files in the output folder. A name that is taken is never replaced:
// not even by a file that appears between looking for a free name and moving into it.

#include "DownloadFiles.h"
#include "FileSystemError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// "name.ext" for n = 0, then "name (n).ext"; a name without a dot gets no extension back.
QString candidateName(const QString &filename, int n)
{
    if (n == 0)
        return filename;
    const qsizetype dot = filename.lastIndexOf(u'.');
    if (dot < 0)
        return u"%1 (%2)"_s.arg(filename).arg(n);
    return u"%1 (%2).%3"_s.arg(filename.first(dot)).arg(n).arg(filename.sliced(dot + 1));
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool noReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Renames `source` to `target` unless something exists at `target`; answers 0 or the errno.
int renameNoReplace(const QByteArray &source, const QByteArray &target)
{
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!noReplaceUnsupported(errno))
        return errno;
#endif
    // Where the file system cannot refuse in the rename itself, claim the name first with an
    // exclusive create; the rename then replaces only our own empty placeholder.
    const int placeholder = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (placeholder < 0)
        return errno;
    ::close(placeholder);
    if (::rename(source.constData(), target.constData()) == 0)
        return 0;
    const int error = errno;
    ::unlink(target.constData());
    return error;
}

// Moves `source` to the first free candidate name in `folder`, skipping names that are
// taken, also ones taken a moment ago. Answers the path, or throws with the rename's error.
QString placeUnderFreeName(const QString &source, const QString &filename, const QDir &folder)
{
    for (int n = 0;; ++n) {
        const QString candidate = folder.filePath(candidateName(filename, n));
        if (entryExists(candidate))
            continue;
        const int error = renameNoReplace(QFile::encodeName(source), QFile::encodeName(candidate));
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            throw FileSystemError(u"Couldn't move the file to"_s, candidate, error);
    }
}

// std::filesystem::copy_file reports a copy cut short as EIO, which is what a full disk does
// to it: say so when the file cannot fit in what the disk has left.
int copyFailureCause(int error, const QString &source, const QDir &folder)
{
    struct statvfs disk{};
    if (error != EIO || ::statvfs(QFile::encodeName(folder.path()).constData(), &disk) != 0)
        return error;
    const auto available = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    return available < QFileInfo(source).size() ? ENOSPC : error;
}

// Another file system: copy under a hidden name in the output folder, so that no partial
// file ever carries a final name, and place it only once complete.
QString copyIntoFolder(const QString &source, const QString &filename, const QDir &folder)
{
    const QString partial =
        folder.filePath(u".%1.%2.part"_s.arg(filename, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    std::error_code error;
    std::filesystem::copy_file(QFile::encodeName(source).toStdString(),
                               QFile::encodeName(partial).toStdString(), error);
    if (error) {
        QFile::remove(partial);
        throw FileSystemError(u"Couldn't copy the file to"_s, folder.path(),
                              copyFailureCause(error.value(), source, folder));
    }
    try {
        const QString placed = placeUnderFreeName(partial, filename, folder);
        QFile::remove(source);
        return placed;
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

// yt-dlp's names for data that is not a finished file yet. Only endings no finished file
// has: a name like "clip.temp.mp4" may be a title, so it counts as finished.
const QRegularExpression partialSuffix(uR"((\.part|\.ytdl|\.part-Frag\d+(\.part)?)$)"_s);

} // namespace

QString DownloadFiles::adoptReportedPath(const QByteArray &reported)
{
    const QString path = QFile::decodeName(reported);
    const QByteArray target = QFile::encodeName(path);
    if (target == reported)
        return path;
    const int error = renameNoReplace(reported, target);
    if (error != 0)
        throw FileSystemError(u"Couldn't rename the file to"_s, path, error);
    return path;
}

bool DownloadFiles::isInsideFolder(const QByteArray &path, const QString &folder)
{
    // Both resolved, links included: a name inside that leads outside is outside.
    char resolvedPath[PATH_MAX];
    char resolvedFolder[PATH_MAX];
    if (!::realpath(path.constData(), resolvedPath)
        || !::realpath(QFile::encodeName(folder).constData(), resolvedFolder))
        return false;
    const std::string_view inner(resolvedPath);
    const std::string_view outer(resolvedFolder);
    return inner.size() > outer.size() + 1 && inner.substr(0, outer.size()) == outer
           && inner[outer.size()] == '/';
}

bool DownloadFiles::isPartialData(const QString &fileName)
{
    // Our own notes are hidden; any other hidden name may be a title that begins with a dot.
    return fileName.startsWith(u".reelhold-"_s) || partialSuffix.match(fileName).hasMatch();
}

namespace {
constexpr QStringView kKeptFilesLead = u" (the downloaded files were kept in “";
} // namespace

QString DownloadFiles::keptFilesNote(const QString &tempDir)
{
    return kKeptFilesLead.toString() + tempDir + u"”)"_s;
}

bool DownloadFiles::mentionsKeptFiles(QStringView message)
{
    return message.contains(kKeptFilesLead);
}

bool DownloadFiles::holdsFinishedFiles(const QString &tempDir)
{
    // A link is never a file yt-dlp downloaded, whatever it points at.
    QDirIterator entries(tempDir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        if (!isPartialData(entries.nextFileInfo().fileName()))
            return true;
    }
    return false;
}

void DownloadFiles::removePartialCopies(const QString &fileName, const QString &outputDir)
{
    // Exactly the names copyIntoFolder() gives: "." + name + "." + UUID + ".part".
    const QRegularExpression ours(QRegularExpression::anchoredPattern(
        u"\\.%1\\.[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.part"_s.arg(
            QRegularExpression::escape(fileName))));
    const QDir folder(outputDir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (ours.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

QString DownloadFiles::uniqueDestination(const QString &filename, const QString &outputDir)
{
    const QDir folder(outputDir);
    for (int n = 0;; ++n) {
        const QString candidate = folder.filePath(candidateName(filename, n));
        if (!entryExists(candidate))
            return candidate;
    }
}

QString DownloadFiles::moveToOutputDir(const QString &tempPath, const QString &outputDir)
{
    QDir().mkpath(outputDir); // a failure shows up, more precisely, in the move
    const QDir folder(outputDir);
    const QString filename = QFileInfo(tempPath).fileName();
    try {
        return placeUnderFreeName(tempPath, filename, folder);
    } catch (const FileSystemError &) {
        // Typically another file system; the copy reports the real problem if there is one.
        return copyIntoFolder(tempPath, filename, folder);
    }
}

QStringList DownloadFiles::moveLeftoverFiles(const QString &tempDir, const QString &outputDir)
{
    const QDir folder(tempDir);
    QStringList names;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (entry.isFile() && !entry.isSymLink())
            names.append(entry.fileName());
    }
    std::sort(names.begin(), names.end());

    QStringList moved;
    for (const QString &name : std::as_const(names)) {
        try {
            moved.append(moveToOutputDir(folder.filePath(name), outputDir));
        } catch (const FileSystemError &) {
            // A chapter that cannot be placed does not fail the download.
        }
    }
    return moved;
}
