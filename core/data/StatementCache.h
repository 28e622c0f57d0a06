#pragma once

#include <QByteArrayView>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// The prepared statements of one connection, kept by SQL text. The application runs a
// small fixed set of statements many times, and preparing costs about as much as running
// a short one.
class StatementCache final
{
public:
    struct Entry
    {
        sqlite3_stmt *handle = nullptr;
        bool inUse = false;
    };

    StatementCache() = default;
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;
    ~StatementCache();

    // The cached entry for this text, prepared on first use. When the entry is already in
    // use (a statement run while another of the same text is still open) the answer is
    // null and the caller prepares a private one.
    Entry *acquire(sqlite3 *connection, QByteArrayView sql);

private:
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> m_entries;
};
