#include "AppDatabase.h"

#include "AppDatabaseLocation.h"
#include "DatabaseError.h"
#include "DatabaseMigrator.h"
#include "DownloadRepository.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <mutex>
#include <stdexcept>

#include <sqlite3.h>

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
        // The queries that run all the time (what is still running, the newest links) read
        // the rows they answer, not the whole history.
        m.registerMigration(u"v2_queryIndexes"_s, [](Database &database) {
            database.executeScript(u"CREATE INDEX IF NOT EXISTS downloads_by_status ON downloads (status);\n"
                                   "CREATE INDEX IF NOT EXISTS url_history_by_last_fetched "
                                   "ON url_history (last_fetched_at DESC, id);"_s);
        });
        // The Library reads its history a page at a time and counts it from a running total.
        m.registerMigration(u"v3_finishedPages"_s,
                            [](Database &database) { database.executeScript(DownloadRepository::pagingSchema()); });
        return m;
    }();
    return migrator;
}

AppDatabase::AppDatabase(const QString &path, std::chrono::milliseconds lockWait)
    : AppDatabase(std::make_shared<DatabaseQueue>(path, lockWait))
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

namespace {

// The file is fine; only another program's lock stands in the way.
bool isLocked(const DatabaseError &error)
{
    return error.resultCode() == SQLITE_BUSY || error.resultCode() == SQLITE_LOCKED;
}

// Thrown by the write probe, so that a file that opens but cannot be written is told apart
// from one that cannot be opened at all.
class NotWritable final : public std::runtime_error
{
public:
    explicit NotWritable(const DatabaseError &cause)
        : std::runtime_error(cause.what()), m_locked(isLocked(cause))
    {
    }
    bool locked() const { return m_locked; }

private:
    bool m_locked = false;
};

// Ends the probe's transaction by rolling it back.
struct ProbeDone
{
};

} // namespace

AppDatabase AppDatabase::openOrRecover(const QString &path, std::chrono::milliseconds lockWait)
{
    try {
        AppDatabase database(path, lockWait);
        database.probeWrite();
        setRecovery(std::nullopt);
        return database;
    } catch (const NotWritable &error) {
        return runInMemory(error.locked() ? DatabaseRecovery::locked(path)
                                          : DatabaseRecovery::readOnly(path));
    } catch (const DatabaseError &error) {
        // A healthy file another program holds, or one that cannot be written, is not
        // damaged: moving it aside would hide the user's history behind an empty one.
        if (isLocked(error))
            return runInMemory(DatabaseRecovery::locked(path));
        if (error.resultCode() == SQLITE_READONLY)
            return runInMemory(DatabaseRecovery::readOnly(path));
    } catch (const std::exception &) {
        // Any other failure means damage: the file is put aside below and a fresh one tried.
    }
    return replaceDamaged(path, lockWait);
}

AppDatabase AppDatabase::replaceDamaged(const QString &path, std::chrono::milliseconds lockWait)
{
    const QString backupPath =
        path + u".corrupt-"_s + QString::number(QDateTime::currentSecsSinceEpoch());
    moveAside(path, backupPath);
    try {
        AppDatabase database(path, lockWait);
        setRecovery(DatabaseRecovery::replaced(backupPath));
        return database;
    } catch (const std::exception &) {
        // Not even a fresh file can be made here; run on memory until quit.
    }
    return runInMemory(DatabaseRecovery::inMemory());
}

AppDatabase AppDatabase::runInMemory(const DatabaseRecovery &recovery)
{
    setRecovery(recovery);
    return inMemory();
}

// Writing and rolling back needs the journal and the write lock, as every later write does,
// but leaves the file as it was, and commits nothing that would wait for other readers.
void AppDatabase::probeWrite() const
{
    std::optional<DatabaseError> failure;
    try {
        m_dbQueue->write([](Database &database) {
            qint64 current = 0;
            {
                Statement version = database.prepare("PRAGMA user_version");
                version.step();
                current = version.int64(0);
            }
            database.executeScript(u"PRAGMA user_version = %1"_s.arg(current));
            throw ProbeDone();
        });
    } catch (const ProbeDone &) {
        // Written and rolled back: the file takes writes.
    } catch (const DatabaseError &error) {
        failure = error;
    }
    if (failure)
        throw NotWritable(*failure);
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
