/*
 * Keeps a download's notes as hidden files inside its working folder, so that a later start can
 * read them back. The description is one JSON object that each describe() replaces as a whole,
 * while reported and placed files are logs that grow by one JSON array a line. Nothing is held in
 * memory except the path, so each reader goes to the disk. Write failures are not reported to the
 * caller.
 */
#include "WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView descriptionName(".reelhold-download.json");
constexpr QLatin1StringView placedName(".reelhold-placed.jsonl");
constexpr QLatin1StringView reportedName(".reelhold-reported.jsonl");

// Appending leaves the earlier lines untouched, so noting one more file never rewrites the log.
// Compact JSON escapes line breaks inside strings, which keeps a file name with a newline on one
// line.
void appendLine(const QString &path, const QJsonArray &line)
{
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// A line cut short by a crash does not parse and is left out.
QList<QJsonArray> readLines(const QString &path)
{
    QList<QJsonArray> lines;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    // The newline at the end of the log yields an empty last piece; it parses to an empty array
    // and is skipped like a damaged line.
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (const QJsonArray array = QJsonDocument::fromJson(line).array(); !array.isEmpty())
            lines.append(array);
    }
    return lines;
}

} // namespace

WorkingFolder::WorkingFolder(QString path)
    : m_path(std::move(path))
{
}

void WorkingFolder::describe(const Description &description) const
{
    const QJsonObject object{{u"url"_s, description.url},
                             {u"outputDir"_s, description.outputDir},
                             {u"splitChapters"_s, description.splitChapters},
                             {u"files"_s, QJsonArray::fromStringList(description.files)},
                             {u"playlist"_s, description.playlist}};
    // QSaveFile writes to a temporary file and replaces the old one on commit(), so a crash in
    // between leaves the earlier description readable.
    QSaveFile file(QDir(m_path).filePath(descriptionName));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    file.commit();
}

std::optional<WorkingFolder::Description> WorkingFolder::description() const
{
    QFile file(QDir(m_path).filePath(descriptionName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    // A description without its link or target folder is useless, so it counts as absent. The
    // other fields fall back to false or an empty list when they are missing.
    if (!object.value(u"url"_s).isString() || !object.value(u"outputDir"_s).isString())
        return std::nullopt;
    Description description{object.value(u"url"_s).toString(),
                            object.value(u"outputDir"_s).toString(),
                            object.value(u"splitChapters"_s).toBool(), {},
                            object.value(u"playlist"_s).toBool()};
    for (const QJsonValue &file : object.value(u"files"_s).toArray())
        description.files.append(file.toString());
    return description;
}

void WorkingFolder::noteReported(const QString &file) const
{
    appendLine(QDir(m_path).filePath(reportedName), QJsonArray{file});
}

QStringList WorkingFolder::reportedFiles() const
{
    // Kept in the order of reporting, with repeats: a file noted twice is listed twice.
    QStringList files;
    for (const QJsonArray &line : readLines(QDir(m_path).filePath(reportedName)))
        files.append(line.at(0).toString());
    return files;
}

void WorkingFolder::notePlaced(const QString &file, const QString &placedAt) const
{
    appendLine(QDir(m_path).filePath(placedName), QJsonArray{file, placedAt});
}

QHash<QString, QString> WorkingFolder::placedFiles() const
{
    QHash<QString, QString> placed;
    for (const QJsonArray &pair : readLines(QDir(m_path).filePath(placedName))) {
        // The size check keeps at(1) within range. A file noted again replaces its earlier entry,
        // so the latest place wins.
        if (pair.size() == 2)
            placed.insert(pair.at(0).toString(), pair.at(1).toString());
    }
    return placed;
}
