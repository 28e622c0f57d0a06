#include "JsonFields.h"

#include "JsonDecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

using namespace Qt::StringLiterals;

JsonFields::JsonFields(const QJsonObject &object, QString where)
    : m_object(object), m_where(std::move(where))
{
}

QJsonObject JsonFields::parseObject(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError(u"not valid JSON (%1 at offset %2)"_s.arg(error.errorString())
                                    .arg(error.offset));
    if (!document.isObject())
        throw JsonDecodingError(u"the document is not a JSON object"_s);
    return document.object();
}

void JsonFields::fail(QLatin1StringView key, const QString &problem) const
{
    throw JsonDecodingError(u"“%1” of %2 %3"_s.arg(key, m_where, problem));
}

QJsonValue JsonFields::present(QLatin1StringView key) const
{
    return m_object.value(key);
}

QString JsonFields::requiredText(QLatin1StringView key) const
{
    std::optional<QString> value = text(key);
    if (!value)
        fail(key, u"is missing"_s);
    return *value;
}

std::optional<QString> JsonFields::text(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(key, u"is not a text"_s);
    return value.toString();
}

std::optional<double> JsonFields::number(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        fail(key, u"is not a number"_s);
    return value.toDouble();
}

std::optional<qint64> JsonFields::integer(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        fail(key, u"is not a number"_s);
    // Integers are kept exactly by the parser; a double must be whole and in range.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::trunc(number) != number || number < -limit || number >= limit)
        fail(key, u"is not a whole number"_s);
    return qint64(number);
}

std::optional<QJsonArray> JsonFields::array(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        fail(key, u"is not an array"_s);
    return value.toArray();
}

QJsonArray JsonFields::requiredArray(QLatin1StringView key) const
{
    std::optional<QJsonArray> value = array(key);
    if (!value)
        fail(key, u"is missing"_s);
    return *value;
}

QJsonObject JsonFields::objectAt(const QJsonArray &array, qsizetype index, const QString &where)
{
    const QJsonValue value = array.at(index);
    if (!value.isObject())
        throw JsonDecodingError(u"%1 %2 is not an object"_s.arg(where).arg(index));
    return value.toObject();
}
