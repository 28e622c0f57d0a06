/*
 * Wraps one SQLite statement from binding to release. Values are bound first, then step() is
 * called until it answers false, and columns are read only after a step() that answered true;
 * columnIndex() may come before the first step. Failures of SQLite surface as DatabaseError, while
 * a missing column or an unexpected NULL is a RecordDecodingError.
 */
#include "Statement.h"

#include "DatabaseError.h"
#include "RecordDecodingError.h"

#include <sqlite3.h>

#include <utility>

Statement::Statement(sqlite3_stmt *handle, bool *cacheSlot)
    : m_handle(handle)
    , m_cacheSlot(cacheSlot)
{
}

// The source is left with a null handle, which its destructor takes as nothing to release, so the
// statement is given back only once.
Statement::Statement(Statement &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_cacheSlot(std::exchange(other.m_cacheSlot, nullptr))
{
}

Statement::~Statement()
{
    if (m_handle == nullptr)
        return;
    if (m_cacheSlot == nullptr) {
        sqlite3_finalize(m_handle);
        return;
    }
    // The result is ignored because it only repeats an error that step() has already thrown.
    // Bindings survive a reset, so they are cleared separately, or the next user could inherit old
    // values. The flag is cleared last, when the statement is ready for reuse.
    sqlite3_reset(m_handle);
    sqlite3_clear_bindings(m_handle);
    *m_cacheSlot = false;
}

static void checkBind(sqlite3_stmt *handle, int resultCode)
{
    if (resultCode != SQLITE_OK)
        throw DatabaseError::fromConnection(sqlite3_db_handle(handle), resultCode);
}

void Statement::bind(int index, QStringView value)
{
    // SQLite binds NULL when the data pointer is null, so a null view is given a pointer to empty
    // text instead.
    static const char16_t empty[] = u"";
    const void *data = value.isNull() ? empty : value.utf16();
    // The length counts bytes, two per UTF-16 unit: "abc" gives 6. SQLITE_TRANSIENT makes SQLite
    // take a copy, so the caller's string may be gone before step().
    checkBind(m_handle, sqlite3_bind_text16(m_handle, index, data, int(value.size() * 2),
                                            SQLITE_TRANSIENT));
}

void Statement::bind(int index, qint64 value)
{
    checkBind(m_handle, sqlite3_bind_int64(m_handle, index, value));
}

void Statement::bind(int index, double value)
{
    checkBind(m_handle, sqlite3_bind_double(m_handle, index, value));
}

void Statement::bind(int index, std::nullopt_t)
{
    checkBind(m_handle, sqlite3_bind_null(m_handle, index));
}

bool Statement::step()
{
    const int resultCode = sqlite3_step(m_handle);
    if (resultCode == SQLITE_ROW)
        return true;
    if (resultCode == SQLITE_DONE)
        return false;
    throw DatabaseError::fromConnection(sqlite3_db_handle(m_handle), resultCode);
}

void Statement::run()
{
    while (step()) {
    }
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_handle);
}

int Statement::columnIndex(QLatin1StringView name) const
{
    const int count = columnCount();
    for (int column = 0; column < count; ++column) {
        const QLatin1StringView candidate(sqlite3_column_name(m_handle, column));
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return column;
    }
    throw RecordDecodingError("no column named " + std::string(name.data(), size_t(name.size())));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_handle, column) == SQLITE_NULL;
}

void Statement::throwNull(int column) const
{
    throw RecordDecodingError(std::string("column ") + sqlite3_column_name(m_handle, column)
                              + " is NULL");
}

qint64 Statement::int64(int column) const
{
    // SQLite would read NULL as 0, which could not be told from a stored 0.
    if (isNull(column))
        throwNull(column);
    return sqlite3_column_int64(m_handle, column);
}

QString Statement::text(int column) const
{
    // The text is fetched before its byte count, since fetching may convert the value to UTF-8 and
    // so change its length.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_handle, column));
    if (data == nullptr)
        throwNull(column);
    return QString::fromUtf8(data, sqlite3_column_bytes(m_handle, column));
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

// Empty text also has size 0; a caller that must tell it from NULL asks isNull() first.
QByteArrayView Statement::utf8(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_handle, column));
    if (data == nullptr)
        return {};
    return QByteArrayView(data, sqlite3_column_bytes(m_handle, column));
}
