#include "AppDatabase.h"

#include "AppDatabaseLocation.h"
#include "DatabaseMigrator.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <mutex>

using namespace Qt::StringLiterals;

static QString baselineSchema()
{
    return QStringList{
        u"CREATE TABLE IF NOT EXISTS downloads (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    url TEXT NOT NULL,\n"
        "    title TEXT NOT NULL,\n"
        "    format_selector TEXT NOT NULL,\n"
        "    output_dir TEXT NOT NULL,\n"
        "    output_path TEXT,\n"
        "    status TEXT NOT NULL DEFAULT 'downloading',\n"
        "    error_message TEXT,\n"
        "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
        ");"_s,
        u"CREATE TABLE IF NOT EXISTS watched_channels (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    url TEXT NOT NULL,\n"
        "    title TEXT NOT NULL,\n"
        "    enabled INTEGER NOT NULL DEFAULT 1,\n"
        "    interval_minutes INTEGER NOT NULL DEFAULT 30,\n"
        "    output_dir TEXT NOT NULL,\n"
        "    output_format TEXT NOT NULL,\n"
        "    last_checked_at TEXT,\n"
        "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
        ");"_s,
        u"CREATE TABLE IF NOT EXISTS watched_channel_videos (\n"
        "    channel_id INTEGER NOT NULL,\n"
        "    video_id TEXT NOT NULL,\n"
        "    PRIMARY KEY (channel_id, video_id)\n"
        ");"_s,
        u"CREATE TABLE IF NOT EXISTS url_history (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    url TEXT NOT NULL UNIQUE,\n"
        "    title TEXT NOT NULL,\n"
        "    fetch_count INTEGER NOT NULL DEFAULT 1,\n"
        "    last_fetched_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
        ");"_s,
    }.join(u"\n\n"_s);
}

static const DatabaseMigrator &migrator()
{
    static const DatabaseMigrator migrator = [] {
        DatabaseMigrator m;
        m.registerMigration(u"v1_baselineSchema"_s,
                            [](Database &database) { database.executeScript(baselineSchema()); });
        return m;
    }();
    return migrator;
}

AppDatabase::AppDatabase(const QString &path)
    : AppDatabase(std::make_shared<DatabaseQueue>(path))
{
}

AppDatabase::AppDatabase(std::shared_ptr<DatabaseQueue> dbQueue)
    : m_dbQueue(std::move(dbQueue))
{
    migrator().migrate(*m_dbQueue);
}

AppDatabase AppDatabase::inMemory()
{
    return AppDatabase(DatabaseQueue::inMemory());
}

AppDatabase AppDatabase::openOrRecover(const QString &path)
{
    try {
        AppDatabase database(path);
        setRecovery(std::nullopt);
        return database;
    } catch (const std::exception &) {
        // Whatever went wrong, the file is put aside below and a fresh one tried.
    }
    const QString backupPath =
        path + u".corrupt-"_s + QString::number(QDateTime::currentSecsSinceEpoch());
    moveAside(path, backupPath);
    try {
        AppDatabase database(path);
        setRecovery(DatabaseRecovery::replaced(backupPath));
        return database;
    } catch (const std::exception &) {
        // Not even a fresh file can be made here; run on memory until quit.
    }
    setRecovery(DatabaseRecovery::inMemory());
    return inMemory();
}

void AppDatabase::moveAside(const QString &path, const QString &backupPath)
{
    // Failures are ignored: the fresh open that follows shows whether the way is clear.
    QFile::rename(path, backupPath);
    // A journal left beside the damaged file belongs to it: the backup needs it to roll
    // back a half-written transaction. Left in place, the fresh file's first open would
    // delete it as stale.
    const QString journal = path + u"-journal"_s;
    if (QFile::exists(journal))
        QFile::rename(journal, backupPath + u"-journal"_s);
}

const AppDatabase &AppDatabase::shared()
{
    static const AppDatabase database = openOrRecover(AppDatabaseLocation::databasePath());
    return database;
}

static std::mutex &recoveryMutex()
{
    static std::mutex mutex;
    return mutex;
}

static std::optional<DatabaseRecovery> &recoverySlot()
{
    static std::optional<DatabaseRecovery> slot;
    return slot;
}

std::optional<DatabaseRecovery> AppDatabase::recovery()
{
    const std::lock_guard guard(recoveryMutex());
    return recoverySlot();
}

void AppDatabase::setRecovery(const std::optional<DatabaseRecovery> &recovery)
{
    const std::lock_guard guard(recoveryMutex());
    recoverySlot() = recovery;
}
