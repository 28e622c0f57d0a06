/*
 * Converts between QDateTime and UTC text whose fields sit at fixed positions. format() writes the
 * 23-character form; parse() checks length and separators, reads the digits and leaves most range
 * checks to QDate and QTime. fromColumn() builds on fromOptionalColumn(), which already throws for
 * unreadable text, so only NULL is left for it to refuse.
 */
#include "SqlDate.h"

#include "RecordDecodingError.h"
#include "Statement.h"

#include <QDate>
#include <QTime>

#include <array>

// Fills the field from its last digit backwards, which gives short values their leading zeros: 7
// at width 3 becomes 007. Digits beyond the width are lost: 12345 at width 4 becomes 2345.
static void putDigits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

QString SqlDate::format(const QDateTime &dateTime)
{
    const QDateTime utc = dateTime.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    std::array<char, 23> text{};
    putDigits(&text[0], date.year(), 4);
    text[4] = '-';
    putDigits(&text[5], date.month(), 2);
    text[7] = '-';
    putDigits(&text[8], date.day(), 2);
    text[10] = ' ';
    putDigits(&text[11], time.hour(), 2);
    text[13] = ':';
    putDigits(&text[14], time.minute(), 2);
    text[16] = ':';
    putDigits(&text[17], time.second(), 2);
    text[19] = '.';
    putDigits(&text[20], time.msec(), 3);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The number written in text[from, from + width), or -1 when a character is not a digit.
static int readDigits(QByteArrayView text, qsizetype from, qsizetype width)
{
    int value = 0;
    for (qsizetype i = from; i < from + width; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        // Shifts the digits read so far one place left: "042" gives 0, 4, 42. With at most four
        // digits per field, int cannot overflow.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Needs a text of 19 or 23 characters, which parse() checks first, because the positions are read
// without a length check. Position 19 exists only in the longer form.
static bool hasSeparators(QByteArrayView text)
{
    return text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':'
        && text[16] == ':' && (text.size() == 19 || text[19] == '.');
}

std::optional<QDateTime> SqlDate::parse(QByteArrayView text)
{
    if ((text.size() != 19 && text.size() != 23) || !hasSeparators(text))
        return std::nullopt;
    const int year = readDigits(text, 0, 4);
    const int month = readDigits(text, 5, 2);
    const int day = readDigits(text, 8, 2);
    const int hour = readDigits(text, 11, 2);
    const int minute = readDigits(text, 14, 2);
    const int second = readDigits(text, 17, 2);
    // The short form carries no fraction and counts as the full second.
    const int millisecond = text.size() == 23 ? readDigits(text, 20, 3) : 0;
    // QDate and QTime reject negative fields (a non-digit) and out-of-range ones alike.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    // The year needs a check of its own: QDate accepts -1 as a year before our era, so a non-digit
    // there would otherwise pass.
    if (year < 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QDateTime SqlDate::fromColumn(const Statement &row, int column)
{
    if (const std::optional<QDateTime> date = fromOptionalColumn(row, column))
        return *date;
    throw RecordDecodingError("column " + std::to_string(column) + " holds no date");
}

std::optional<QDateTime> SqlDate::fromOptionalColumn(const Statement &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    const QByteArrayView text = row.utf8(column);
    if (std::optional<QDateTime> date = parse(text))
        return date;
    throw RecordDecodingError("unreadable date: "
                              + std::string(text.data(), size_t(text.size())));
}
