#pragma once

#include <QString>

// What start-up had to do because the database file could not be used as it was.
class DatabaseRecovery final
{
public:
    enum class Kind {
        replaced,  // the file was moved to backupPath() and a fresh one made in its place
        inMemory,  // no file could be opened; the data lives in memory until quit
        locked,    // another program kept databasePath() locked; it was left as it was and
                   // the data lives in memory until quit
        readOnly,  // databasePath() cannot be written; it was left as it was and the data
                   // lives in memory until quit
    };

    static DatabaseRecovery replaced(const QString &backupPath)
    {
        return DatabaseRecovery(Kind::replaced, backupPath, QString());
    }
    static DatabaseRecovery inMemory() { return DatabaseRecovery(Kind::inMemory, {}, {}); }
    static DatabaseRecovery locked(const QString &databasePath)
    {
        return DatabaseRecovery(Kind::locked, QString(), databasePath);
    }
    static DatabaseRecovery readOnly(const QString &databasePath)
    {
        return DatabaseRecovery(Kind::readOnly, QString(), databasePath);
    }

    Kind kind() const { return m_kind; }
    // Where the damaged file went; empty unless replaced.
    QString backupPath() const { return m_backupPath; }
    // The file left untouched; empty unless locked or readOnly.
    QString databasePath() const { return m_databasePath; }

    friend bool operator==(const DatabaseRecovery &, const DatabaseRecovery &) = default;

private:
    DatabaseRecovery(Kind kind, const QString &backupPath, const QString &databasePath)
        : m_kind(kind)
        , m_backupPath(backupPath)
        , m_databasePath(databasePath)
    {
    }

    Kind m_kind = Kind::inMemory;
    QString m_backupPath;
    QString m_databasePath;
};
