#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Database;
class DatabaseQueue;

// Applies schema migrations in the order they were registered, each at most once per
// database. The identifiers of applied migrations are kept in the table
// "reelhold_migrations" (one column, identifier). A migration runs in one transaction
// together with the insertion of its identifier, so a failed migration leaves neither
// its changes nor its record.
class DatabaseMigrator final
{
public:
    void registerMigration(const QString &identifier, std::function<void(Database &)> migration);

    // Runs every registered migration not yet recorded. Stops at the first one that throws
    // and rethrows its error; the migrations before it stay applied.
    void migrate(DatabaseQueue &queue) const;

private:
    struct Migration
    {
        QString identifier;
        std::function<void(Database &)> apply;
    };

    static void migrateOne(Database &database, const Migration &migration);
    static bool isRecorded(Database &database, const QString &identifier);
    static QStringList recordedIdentifiers(Database &database);

    std::vector<Migration> m_migrations;
};
