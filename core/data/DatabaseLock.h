#pragma once

#include <QString>

// Marks the one process that uses a database file. Held as long as the object lives, and
// let go by the system when the process ends, however it ends, so nothing is ever stale.
//
// It lives in the data folder beside the file, not in a per-session folder: a launch from
// another session or sandbox sees the same database, so it must see the same lock. The
// holder leaves a note in it (how to reach it) for the launches it turns away.
class DatabaseLock final
{
public:
    enum class Result {
        acquired,       // this process holds the lock
        heldElsewhere,  // another process holds it: leave the database alone
        unavailable,    // no lock can be made here (no folder, read-only, ...)
    };

    // The lock of the application's database: its file name followed by ".lock".
    static QString defaultPath();

    explicit DatabaseLock(const QString &path);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

    // Takes the lock without waiting and, when taken, leaves `note` in it.
    Result tryLock(const QString &note);
    // The note the holder left; empty when there is none.
    QString holderNote() const;

private:
    QString m_path;
    int m_fd = -1;
};
