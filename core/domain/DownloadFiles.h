#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What becomes of the files of a download's working folder: finished ones are placed in the
// output folder under names that replace nothing, partial data is told from them.
namespace DownloadFiles {

// Moves a finished file into `outputDir` under a free name; answers the final path.
// Throws FileSystemError.
QString moveToOutputDir(const QString &tempPath, const QString &outputDir);
// Moves the remaining visible files of `tempDir`, by ascending name; skips failures.
QStringList moveLeftoverFiles(const QString &tempDir, const QString &outputDir);
// The first of "name.ext", "name (1).ext", "name (2).ext", ... that does not exist yet.
QString uniqueDestination(const QString &filename, const QString &outputDir);
// A path yt-dlp reported, as a path this program can open: a name that is not valid UTF-8
// (a title written in another locale's encoding) is first renamed, inside its own folder,
// to the name QFile::decodeName gives it. Throws FileSystemError.
QString adoptReportedPath(const QByteArray &reported);
// Whether `path` names an existing entry inside `folder` once both are resolved: only a
// download's own folder is ever taken from, whatever a misbehaving tool prints.
bool isInsideFolder(const QByteArray &path, const QString &folder);
// Whether a working-folder entry is yt-dlp's unfinished data (.part, .ytdl, fragments)
// or one of our own notes, rather than a finished file.
bool isPartialData(const QString &fileName);
// Whether `tempDir` still holds a file that is not partial data: such a folder is kept.
bool holdsFinishedFiles(const QString &tempDir);
// The note a failure's message ends with when its finished files were kept in `tempDir`, and
// whether a message carries one (a screen that retells yt-dlp's line must not lose it).
QString keptFilesNote(const QString &tempDir);
bool mentionsKeptFiles(QStringView message);
// Removes the hidden partial copies moveToOutputDir() makes of `fileName` in `outputDir`.
void removePartialCopies(const QString &fileName, const QString &outputDir);

} // namespace DownloadFiles
