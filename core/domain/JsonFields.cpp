#include "JsonFields.h"

#include "JsonDecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression numberLiteral(
    uR"(^(-?)(0|[1-9][0-9]*)(?:\.([0-9]+))?(?:[eE]([+-]?[0-9]+))?$)"_s);

// A number literal with a fraction or an exponent whose value is a whole number that fits
// 64 bits, written as a plain integer ("9223372036854775807.0" → "9223372036854775807");
// absent for every other literal.
std::optional<QByteArray> asPlainInteger(const QByteArray &literal)
{
    const QRegularExpressionMatch match = numberLiteral.match(QString::fromLatin1(literal));
    if (!match.hasMatch() || (match.capturedLength(3) == 0 && match.capturedLength(4) == 0))
        return std::nullopt;
    QString digits = match.captured(2) + match.captured(3);
    bool exponentOk = true;
    const qint64 exponent = match.capturedLength(4) ? match.captured(4).toLongLong(&exponentOk) : 0;
    if (!exponentOk)
        return std::nullopt;
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits == u"0"_s)
        return QByteArray("0");
    qint64 scale = exponent - match.capturedLength(3);
    for (; scale < 0; ++scale) {
        if (!digits.endsWith(u'0'))
            return std::nullopt; // not whole
        digits.chop(1);
    }
    if (digits.size() + scale > 19)
        return std::nullopt; // beyond 64 bits
    const QByteArray text = (match.captured(1) + digits + QString(scale, u'0')).toLatin1();
    bool inRange = false;
    text.toLongLong(&inRange);
    return inRange ? std::optional(text) : std::nullopt;
}

// Marks a number literal that was carried through the parser as a text.
constexpr char16_t numberMark = u'\xFDD0'; // a noncharacter: never part of real text

bool isPlainInteger(const QByteArray &literal)
{
    bool inRange = false;
    literal.toLongLong(&inRange);
    return inRange && !literal.contains('+');
}

// What the parser is given in place of a number literal. It keeps plain integer literals
// exactly but reads every other number as a double and then stores a whole double as an
// integer, so 82110862415960271.9 and -9223372036854775809 would come out as integers. So
// whole numbers written with a fraction or an exponent become plain integers, and every
// other number travels as a marked text that number() reads and integer() refuses.
QByteArray parserForm(const QByteArray &literal)
{
    if (isPlainInteger(literal))
        return literal;
    if (std::optional<QByteArray> integer = asPlainInteger(literal))
        return *integer;
    if (!numberLiteral.match(QString::fromLatin1(literal)).hasMatch())
        return literal; // not a number: the parser reports it
    return "\"\\ufdd0" + literal + '"';
}

QByteArray withExactNumbers(const QByteArray &json)
{
    QByteArray result;
    result.reserve(json.size());
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char byte = json.at(i);
        if (inString) {
            result.append(byte);
            if (byte == '\\' && i + 1 < json.size())
                result.append(json.at(++i));
            else if (byte == '"')
                inString = false;
            continue;
        }
        if (byte != '-' && (byte < '0' || byte > '9')) {
            inString = byte == '"';
            result.append(byte);
            continue;
        }
        qsizetype end = i;
        while (end < json.size() && QByteArrayView("0123456789+-.eE").contains(json.at(end)))
            ++end;
        const QByteArray literal = json.mid(i, end - i);
        result.append(parserForm(literal));
        i = end - 1;
    }
    return result;
}

} // namespace

JsonFields::JsonFields(const QJsonObject &object, QString where)
    : m_object(object), m_where(std::move(where))
{
}

QJsonObject JsonFields::parseObject(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(withExactNumbers(json), &error);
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
    if (!value.isString() || markedNumber(value))
        fail(key, u"is not a text"_s);
    return value.toString();
}

std::optional<double> JsonFields::number(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (const std::optional<QString> literal = markedNumber(value))
        return literal->toDouble();
    if (!value.isDouble())
        fail(key, u"is not a number"_s);
    return value.toDouble();
}

std::optional<QString> JsonFields::markedNumber(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (!text.startsWith(QChar(numberMark)))
        return std::nullopt;
    return text.sliced(1);
}

std::optional<qint64> JsonFields::integer(QLatin1StringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (markedNumber(value))
        fail(key, u"is not a whole number"_s);
    if (!value.isDouble())
        fail(key, u"is not a number"_s);
    // Every whole number in range reaches here as the parser's exact integer (parserForm).
    const QVariant variant = value.toVariant();
    if (variant.typeId() != QMetaType::LongLong)
        fail(key, u"is not a whole number"_s);
    return variant.toLongLong();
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
