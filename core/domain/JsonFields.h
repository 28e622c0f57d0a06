#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Typed reads of one JSON object's keys. A key that is missing or null is absent; a key that
// holds the wrong type throws JsonDecodingError, as does a required key that is absent.
class JsonFields final
{
public:
    JsonFields(const QJsonObject &object, QString where);

    static QJsonObject parseObject(const QByteArray &json);

    QString requiredText(QLatin1StringView key) const;
    std::optional<QString> text(QLatin1StringView key) const;
    std::optional<double> number(QLatin1StringView key) const;
    std::optional<qint64> integer(QLatin1StringView key) const;
    std::optional<QJsonArray> array(QLatin1StringView key) const;
    QJsonArray requiredArray(QLatin1StringView key) const;
    // Every element of the array must be an object.
    static QJsonObject objectAt(const QJsonArray &array, qsizetype index, const QString &where);

private:
    [[noreturn]] void fail(QLatin1StringView key, const QString &problem) const;
    // The literal of a number that parseObject() carried as a marked text, if `value` is one.
    static std::optional<QString> markedNumber(const QJsonValue &value);
    QJsonValue present(QLatin1StringView key) const;

    QJsonObject m_object;
    QString m_where;
};
