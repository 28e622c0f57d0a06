/*
 * Brings a database up to date by comparing the registered migrations with the identifiers
 * recorded in it. One read collects what is recorded, then each absent migration gets its own
 * write closure, and so its own transaction. The record is checked again inside that transaction
 * before anything is applied.
 */
#include "DatabaseMigrator.h"

#include "DatabaseQueue.h"

#include <QStringList>

#include <stdexcept>

void DatabaseMigrator::registerMigration(const QString &identifier,
                                         std::function<void(Database &)> migration)
{
    for (const Migration &existing : m_migrations) {
        if (existing.identifier == identifier)
            throw std::invalid_argument("migration registered twice: " + identifier.toStdString());
    }
    m_migrations.push_back(Migration{identifier, std::move(migration)});
}

void DatabaseMigrator::migrate(DatabaseQueue &queue) const
{
    // Looking first, read-only, lets a launch share the file with another program's reader;
    // only a migration still to run takes the write lock.
    const QStringList recorded = queue.read(recordedIdentifiers);
    // Registration order is the order of application, so a later migration may build on the tables
    // of an earlier one.
    for (const Migration &migration : m_migrations) {
        if (!recorded.contains(migration.identifier))
            queue.write([&](Database &database) { migrateOne(database, migration); });
    }
}

QStringList DatabaseMigrator::recordedIdentifiers(Database &database)
{
    // A new database has no record table yet, and selecting from it would fail. The empty list
    // returned then makes every registered migration run.
    const bool hasTable = database
                              .prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                       "AND name = 'reelhold_migrations'")
                              .step();
    QStringList identifiers;
    if (!hasTable)
        return identifiers;
    Statement statement = database.prepare("SELECT identifier FROM reelhold_migrations");
    while (statement.step())
        identifiers.append(statement.text(0));
    return identifiers;
}

void DatabaseMigrator::migrateOne(Database &database, const Migration &migration)
{
    database.execute("CREATE TABLE IF NOT EXISTS reelhold_migrations "
                     "(identifier TEXT NOT NULL PRIMARY KEY)");
    // Another program may have applied this migration between the first look and this write
    // transaction; applying it twice could fail or change data again.
    if (isRecorded(database, migration.identifier))
        return;
    migration.apply(database);
    database.execute("INSERT INTO reelhold_migrations (identifier) VALUES (?)",
                     migration.identifier);
}

bool DatabaseMigrator::isRecorded(Database &database, const QString &identifier)
{
    return database.prepare("SELECT 1 FROM reelhold_migrations WHERE identifier = ?")
        .bindAll(identifier)
        .step();
}
