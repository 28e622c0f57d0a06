#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

struct sqlite3_stmt;

// One prepared statement borrowed from a connection for the length of one use. Values
// are bound to its "?" placeholders in order; rows are read column by column, the
// columns being found by name once per statement with columnIndex().
//
// Only valid inside the read or write closure that obtained it; destroying it resets the
// statement and hands it back to the connection's cache.
class Statement final
{
public:
    // cacheSlot, when not null, is the cache's "in use" flag to clear on release;
    // a statement without one is finalized instead.
    Statement(sqlite3_stmt *handle, bool *cacheSlot);
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&) = delete;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    // Binds the arguments to placeholders 1, 2, ... in order.
    template <typename... Args>
    Statement &bindAll(const Args &...args)
    {
        [[maybe_unused]] int index = 1;
        (bind(index++, args), ...);
        return *this;
    }

    // A null QString binds as empty text, never as NULL: only std::nullopt is NULL.
    void bind(int index, QStringView value);
    void bind(int index, const QString &value) { bind(index, QStringView(value)); }
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, qint64(value)); }
    void bind(int index, bool value) { bind(index, qint64(value ? 1 : 0)); }
    void bind(int index, double value);
    void bind(int index, std::nullopt_t);
    template <typename T>
    void bind(int index, const std::optional<T> &value)
    {
        if (value)
            bind(index, *value);
        else
            bind(index, std::nullopt);
    }
    // A character literal would otherwise turn into a bool.
    void bind(int index, const char *) = delete;

    // Advances to the next row: true when a row is available, false when done.
    bool step();
    // Runs the statement to its end, discarding any rows.
    void run();

    int columnCount() const;
    // The column's position in the result, compared without regard to ASCII case as SQL
    // does. A column missing from the result is a RecordDecodingError.
    int columnIndex(QLatin1StringView name) const;

    bool isNull(int column) const;
    // NULL in a required column is a RecordDecodingError.
    qint64 int64(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    // The column's UTF-8 bytes without copying; valid until the next step. Empty for NULL.
    QByteArrayView utf8(int column) const;

private:
    [[noreturn]] void throwNull(int column) const;

    sqlite3_stmt *m_handle = nullptr;
    bool *m_cacheSlot = nullptr;
};
