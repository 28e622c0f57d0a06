#pragma once

#include "DatabaseQueue.h"
#include "DatabaseRecovery.h"

#include <QString>

#include <memory>
#include <optional>

// The application's database: its schema and the one connection to it. Copies share the
// connection; every repository is built on dbQueue().
class AppDatabase final
{
public:
    // Opens or creates the file at path and applies the migrations not yet recorded.
    // Throws the error of the open or of a migration; on error nothing stays open.
    explicit AppDatabase(const QString &path);
    // Applies the migrations to a connection the caller opened, and wraps it.
    explicit AppDatabase(std::shared_ptr<DatabaseQueue> dbQueue);
    // A fresh, private, empty database held in memory, with the schema applied.
    static AppDatabase inMemory();

    // Opens the file at path; when that fails for any reason, moves the file aside and
    // tries a fresh one; when that fails too, answers an in-memory database. Records what
    // it did in recovery().
    static AppDatabase openOrRecover(const QString &path);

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

    std::shared_ptr<DatabaseQueue> m_dbQueue;
};
