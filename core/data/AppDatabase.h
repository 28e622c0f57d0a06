#pragma once

#include "DatabaseQueue.h"
#include "DatabaseRecovery.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The application's database: its schema and the one connection to it. Copies share the
// connection; every repository is built on dbQueue().
class AppDatabase final
{
public:
    // How long a statement waits for a lock another program (a backup tool, a database
    // browser) holds on the file: at the open, and for every write after it, so that a
    // download's outcome is not lost while someone reads the file.
    static constexpr std::chrono::milliseconds defaultLockWait{5000};

    // Opens or creates the file at path and applies the migrations not yet recorded.
    // Throws the error of the open or of a migration; on error nothing stays open.
    explicit AppDatabase(const QString &path, std::chrono::milliseconds lockWait = defaultLockWait);
    // Applies the migrations to a connection the caller opened, and wraps it.
    explicit AppDatabase(std::shared_ptr<DatabaseQueue> dbQueue);
    // A fresh, private, empty database held in memory, with the schema applied.
    static AppDatabase inMemory();

    // Opens the file at path and makes sure it can be written. A file that stays locked by
    // another program, or that cannot be written, is left as it is and an in-memory database
    // answered. A file that fails otherwise (damaged, not a database, unreadable) is moved
    // aside and a fresh one tried; when that fails too, an in-memory database is answered.
    // Records what it did in recovery().
    static AppDatabase openOrRecover(const QString &path,
                                     std::chrono::milliseconds lockWait = defaultLockWait);

    // The application's database in AppDatabaseLocation::databasePath(), made by
    // openOrRecover on first use, once, even when several threads ask at the same moment.
    static const AppDatabase &shared();
    // What the last openOrRecover had to do; absent when the file opened normally or
    // before the first call.
    static std::optional<DatabaseRecovery> recovery();

    std::shared_ptr<DatabaseQueue> dbQueue() const { return m_dbQueue; }

private:
    static void setRecovery(const std::optional<DatabaseRecovery> &recovery);
    static void moveAside(const QString &path, const QString &backupPath);
    static AppDatabase replaceDamaged(const QString &path, std::chrono::milliseconds lockWait);
    static AppDatabase runInMemory(const DatabaseRecovery &recovery);
    void probeWrite() const;

    std::shared_ptr<DatabaseQueue> m_dbQueue;
};
