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
                             {u"files"_s, QJsonArray::fromStringList(description.files)}};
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
    if (!object.value(u"url"_s).isString() || !object.value(u"outputDir"_s).isString())
        return std::nullopt;
    Description description{object.value(u"url"_s).toString(),
                            object.value(u"outputDir"_s).toString(),
                            object.value(u"splitChapters"_s).toBool(), {}};
    for (const QJsonValue &file : object.value(u"files"_s).toArray())
        description.files.append(file.toString());
    return description;
}

void WorkingFolder::notePlaced(const QString &file, const QString &placedAt) const
{
    QFile log(QDir(m_path).filePath(placedName));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QJsonDocument(QJsonArray{file, placedAt}).toJson(QJsonDocument::Compact) + '\n');
}

QHash<QString, QString> WorkingFolder::placedFiles() const
{
    QHash<QString, QString> placed;
    QFile log(QDir(m_path).filePath(placedName));
    if (!log.open(QIODevice::ReadOnly))
        return placed;
    // A line cut short by a crash does not parse and is left out.
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QJsonArray pair = QJsonDocument::fromJson(line).array();
        if (pair.size() == 2)
            placed.insert(pair.at(0).toString(), pair.at(1).toString());
    }
    return placed;
}
