#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

class Statement;

// Dates as the database keeps them: UTC text. The application writes
// "YYYY-MM-DD HH:MM:SS.SSS"; SQLite's datetime('now') writes "YYYY-MM-DD HH:MM:SS".
// Both share their leading characters, so ordering the text orders the times.
//
// Parsed by hand: lists read one date per row, and QDateTime::fromString costs several
// microseconds each.
class SqlDate final
{
public:
    // The date in UTC with milliseconds. Years outside 0..9999 have no such text.
    static QString format(const QDateTime &dateTime);
    // Either form, in UTC; absent for anything else, including impossible dates.
    static std::optional<QDateTime> parse(QByteArrayView text);

    // The date in a required column; NULL or an unreadable text is a RecordDecodingError.
    static QDateTime fromColumn(const Statement &row, int column);
    // The date in a nullable column; absent for NULL.
    static std::optional<QDateTime> fromOptionalColumn(const Statement &row, int column);
};
