#pragma once

#include <QString>

// What start-up had to do because the database file could not be opened.
class DatabaseRecovery final
{
public:
    enum class Kind {
        replaced,  // the file was moved to backupPath() and a fresh one made in its place
        inMemory,  // no file could be opened; the data lives in memory until quit
    };

    static DatabaseRecovery replaced(const QString &backupPath)
    {
        return DatabaseRecovery(Kind::replaced, backupPath);
    }
    static DatabaseRecovery inMemory() { return DatabaseRecovery(Kind::inMemory, QString()); }

    Kind kind() const { return m_kind; }
    // Where the damaged file went; empty for inMemory.
    QString backupPath() const { return m_backupPath; }

    friend bool operator==(const DatabaseRecovery &, const DatabaseRecovery &) = default;

private:
    DatabaseRecovery(Kind kind, const QString &backupPath)
        : m_kind(kind)
        , m_backupPath(backupPath)
    {
    }

    Kind m_kind = Kind::inMemory;
    QString m_backupPath;
};
