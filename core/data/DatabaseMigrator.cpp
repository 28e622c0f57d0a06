#include "DatabaseMigrator.h"

#include "DatabaseQueue.h"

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
    for (const Migration &migration : m_migrations)
        queue.write([&](Database &database) { migrateOne(database, migration); });
}

void DatabaseMigrator::migrateOne(Database &database, const Migration &migration)
{
    database.execute("CREATE TABLE IF NOT EXISTS reelhold_migrations "
                     "(identifier TEXT NOT NULL PRIMARY KEY)");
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
