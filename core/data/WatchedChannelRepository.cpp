/*
 * Stores watched channels in one table and the videos seen on them in a second, both reached
 * through the shared DatabaseQueue. Changes go through write() and lookups through read(), each
 * handing back what its lambda returns. Both channel listings share select(), which turns rows
 * into WatchedChannel values, and both inserts share insertChannelRow(). The column
 * last_checked_at links the methods: a plain insert leaves it null, insertChecked() and touch()
 * set it, and due() picks channels by it.
 */
#include "WatchedChannelRepository.h"

#include "DatabaseQueue.h"
#include "RecordDecodingError.h"
#include "SqlDate.h"

// Column positions of a watched_channels row, looked up by name once per query.
struct WatchedChannelColumns final
{
    // Looking positions up by name keeps the SELECT * queries independent of the table's column
    // order, but a query read this way must still return all nine columns.
    explicit WatchedChannelColumns(const Statement &row)
        : id(row.columnIndex(QLatin1StringView("id")))
        , url(row.columnIndex(QLatin1StringView("url")))
        , title(row.columnIndex(QLatin1StringView("title")))
        , enabled(row.columnIndex(QLatin1StringView("enabled")))
        , intervalMinutes(row.columnIndex(QLatin1StringView("interval_minutes")))
        , outputDir(row.columnIndex(QLatin1StringView("output_dir")))
        , outputFormat(row.columnIndex(QLatin1StringView("output_format")))
        , lastCheckedAt(row.columnIndex(QLatin1StringView("last_checked_at")))
        , createdAt(row.columnIndex(QLatin1StringView("created_at")))
    {
    }

    // The statement must stand on a row and come from the same query the positions were looked up
    // on.
    WatchedChannel read(const Statement &row) const
    {
        return WatchedChannel{
            .id = row.int64(id),
            .url = row.text(url),
            .title = row.text(title),
            .enabled = row.int64(enabled) != 0,
            .intervalMinutes = int(row.int64(intervalMinutes)),
            .outputDir = row.text(outputDir),
            .outputFormat = row.text(outputFormat),
            .lastCheckedAt = SqlDate::fromOptionalColumn(row, lastCheckedAt),
            .createdAt = SqlDate::fromColumn(row, createdAt),
        };
    }

    int id = 0;
    int url = 0;
    int title = 0;
    int enabled = 0;
    int intervalMinutes = 0;
    int outputDir = 0;
    int outputFormat = 0;
    int lastCheckedAt = 0;
    int createdAt = 0;
};

WatchedChannelRepository::WatchedChannelRepository(std::shared_ptr<DatabaseQueue> dbQueue)
    : m_dbQueue(std::move(dbQueue))
{
}

namespace {

// Takes the open Database instead of the queue, so that insertChecked() can add its further
// statements in the same write.
qint64 insertChannelRow(Database &database, const QString &url, const QString &title,
                        const QString &outputDir, const QString &outputFormat)
{
    Statement statement = database.prepare(
        "INSERT INTO watched_channels (url, title, enabled, interval_minutes, output_dir, "
        "output_format, last_checked_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "RETURNING id");
    // Values bind in the order of the column list above: true is enabled, 30 is interval_minutes,
    // and std::nullopt leaves last_checked_at null, which makes the channel due at once.
    statement.bindAll(url, title, true, 30, outputDir, outputFormat, std::nullopt,
                      SqlDate::format(QDateTime::currentDateTimeUtc()));
    if (!statement.step())
        throw RecordDecodingError("insert returned no id");
    // The id is read while the returned row is still current, before the statement is run on.
    const qint64 id = statement.int64(0);
    statement.run();
    return id;
}

} // namespace

qint64 WatchedChannelRepository::insert(const QString &url, const QString &title,
                                        const QString &outputDir,
                                        const QString &outputFormat) const
{
    return m_dbQueue->write([&](Database &database) {
        return insertChannelRow(database, url, title, outputDir, outputFormat);
    });
}

qint64 WatchedChannelRepository::insertChecked(const QString &url, const QString &title,
                                               const QString &outputDir,
                                               const QString &outputFormat,
                                               const QStringList &knownVideoIds) const
{
    return m_dbQueue->write([&](Database &database) {
        const qint64 id = insertChannelRow(database, url, title, outputDir, outputFormat);
        // A video id repeated in the list is ignored, not an error that would undo the whole
        // insert. An empty list adds no videos, yet the channel still counts as checked.
        for (const QString &videoId : knownVideoIds) {
            database.execute("INSERT OR IGNORE INTO watched_channel_videos (channel_id, video_id) "
                             "VALUES (?, ?)",
                             id, videoId);
        }
        // Replaces the null left by the insert, so the first poll waits a full interval: a channel
        // added at 10:00 becomes due at 10:30.
        database.execute("UPDATE watched_channels SET last_checked_at = datetime('now') WHERE id = ?",
                         id);
        return id;
    });
}

QList<WatchedChannel> WatchedChannelRepository::list() const
{
    return select("SELECT * FROM watched_channels ORDER BY id DESC");
}

QList<WatchedChannel> WatchedChannelRepository::due() const
{
    // The null test is needed because date arithmetic on NULL gives NULL, and such a row would
    // never match. Otherwise the interval is added to the last check: 10:00 with 30 minutes
    // becomes '+30 minutes', so the channel is due from 10:30 on, that moment included. Only the
    // value 1 counts as enabled here, while reading a row accepts any nonzero value. No order is
    // requested.
    return select("SELECT * FROM watched_channels\n"
                  "WHERE enabled = 1 AND (\n"
                  "    last_checked_at IS NULL\n"
                  "    OR datetime(last_checked_at, '+' || interval_minutes || ' minutes')"
                  " <= datetime('now')\n"
                  ")");
}

// Runs a query that has no parameters, since nothing is bound here. The list is filled completely
// inside the read, so callers hold plain values and no open statement.
QList<WatchedChannel> WatchedChannelRepository::select(const char *sql) const
{
    return m_dbQueue->read([&](Database &database) {
        Statement statement = database.prepare(sql);
        // Column names are known once the statement is prepared, so this works before the first
        // step and also when no row follows.
        const WatchedChannelColumns columns(statement);
        QList<WatchedChannel> channels;
        while (statement.step())
            channels.append(columns.read(statement));
        return channels;
    });
}

void WatchedChannelRepository::touch(qint64 id) const
{
    m_dbQueue->write([&](Database &database) {
        database.execute("UPDATE watched_channels SET last_checked_at = datetime('now') WHERE id = ?",
                         id);
    });
}

void WatchedChannelRepository::setEnabled(qint64 id, bool enabled) const
{
    m_dbQueue->write([&](Database &database) {
        database.execute("UPDATE watched_channels SET enabled = ? WHERE id = ?", enabled, id);
    });
}

void WatchedChannelRepository::remove(qint64 id) const
{
    // Both deletes share one write, so a channel cannot vanish while its seen videos stay behind.
    m_dbQueue->write([&](Database &database) {
        database.execute("DELETE FROM watched_channels WHERE id = ?", id);
        database.execute("DELETE FROM watched_channel_videos WHERE channel_id = ?", id);
    });
}

bool WatchedChannelRepository::isVideoKnown(qint64 channelId, const QString &videoId) const
{
    return m_dbQueue->read([&](Database &database) {
        // Only the existence of a row matters: step() answers true when the pair is stored, and
        // the selected 1 is never read.
        return database
            .prepare("SELECT 1 FROM watched_channel_videos WHERE channel_id = ? AND video_id = ?")
            .bindAll(channelId, videoId)
            .step();
    });
}

void WatchedChannelRepository::markVideoKnown(qint64 channelId, const QString &videoId) const
{
    m_dbQueue->write([&](Database &database) {
        // OR IGNORE lets the same pair be recorded again without an error.
        database.execute("INSERT OR IGNORE INTO watched_channel_videos (channel_id, video_id) "
                         "VALUES (?, ?)",
                         channelId, videoId);
    });
}
