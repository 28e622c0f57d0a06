/*
 * Runs the caller's locking SQL on a second SQLite connection, so a test can meet a locked
 * database and have it freed from a background thread while the test goes on.
 */
#pragma once

#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <thread>

// Another program's connection to the same file, holding a lock until released.
class ForeignConnection final
{
public:
    ForeignConnection(const QString &path, const char *lockingSql)
    {
        sqlite3_open(path.toUtf8().constData(), &m_connection);
        m_ok = sqlite3_exec(m_connection, lockingSql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~ForeignConnection()
    {
        // The thread still uses m_connection, so it must finish before the close; without
        // releaseAfter(), closing rolls back the open transaction.
        if (m_releaser.joinable())
            m_releaser.join();
        sqlite3_close(m_connection);
    }
    ForeignConnection(const ForeignConnection &) = delete;
    ForeignConnection &operator=(const ForeignConnection &) = delete;

    bool holdsLock() const { return m_ok; }
    void releaseAfter(std::chrono::milliseconds delay)
    {
        // Call at most once per object: assigning over a joinable thread terminates the process.
        m_releaser = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            sqlite3_exec(m_connection, "COMMIT", nullptr, nullptr, nullptr);
        });
    }

private:
    sqlite3 *m_connection = nullptr;
    bool m_ok = false;
    std::thread m_releaser;
};
