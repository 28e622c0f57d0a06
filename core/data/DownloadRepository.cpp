/*
 * Stores downloads as table rows and reads them back as Download records. Reads and writes run as
 * closures on the DatabaseQueue, one transaction per call, which is what lets a page pair its rows
 * with a matching total. Full rows pass through DownloadColumns, which finds the column positions
 * once per query and shares repeated texts between records. Queries by state use the same
 * conditions as the partial indexes made by pagingSchema, whose triggers also maintain the
 * finished count.
 */
#include "DownloadRepository.h"

#include "DatabaseQueue.h"
#include "RecordDecodingError.h"
#include "SqlDate.h"

#include <array>
#include <utility>

namespace {

// The few texts a column repeats from row to row (a folder, a format choice, the interrupted
// marker), shared by every row of one read instead of held once per row: a long history is
// mostly such repeats.
class RepeatedTexts final
{
public:
    // Compares the raw UTF-8 with the remembered values first, so a repeat costs neither a
    // decoding nor a new string: copies of a QString share their data.
    QString text(const Statement &row, int column)
    {
        if (row.isNull(column))
            return row.text(column); // refused there, as for any other column
        const QByteArrayView utf8 = row.utf8(column);
        for (const auto &[bytes, text] : m_recent) {
            if (bytes == utf8)
                return text;
        }
        QString text = row.text(column);
        // The slots are filled in a circle, 0, 1, 2, 3 and then 0 again, so the fifth distinct
        // text replaces the first. The bytes are copied because the view points into SQLite's
        // memory, which does not outlast the row.
        m_recent[m_next] = {utf8.toByteArray(), text};
        m_next = (m_next + 1) % m_recent.size();
        return text;
    }

    // NULL is handled before text(), which treats it as an error.
    std::optional<QString> optionalText(const Statement &row, int column)
    {
        return row.isNull(column) ? std::nullopt : std::optional(text(row, column));
    }

private:
    std::array<std::pair<QByteArray, QString>, 4> m_recent;
    std::size_t m_next = 0;
};

} // namespace

// A partial index serves a query only when the query carries the index's condition word for
// word, so each condition is written once, here, for the indexes and the queries alike.
#define REELHOLD_FINISHED "status IN ('completed', 'error', 'canceled')"
// No status is in both this set and the finished one, so a row changes sides when its status moves
// from one to the other.
#define REELHOLD_UNFINISHED "status IN ('queued', 'downloading')"
// A subset of the finished rows, as 'error' belongs to both conditions.
#define REELHOLD_INTERRUPTED "status = 'error' AND error_message = 'wex.error.interrupted'"

// Column positions of a downloads row, looked up by name once per query.
struct DownloadColumns final
{
    // Looking up names keeps SELECT * independent of the order of the table's columns. It needs
    // only the prepared statement, so it works before the first step() and for an empty result.
    explicit DownloadColumns(const Statement &row)
        : id(row.columnIndex(QLatin1StringView("id")))
        , url(row.columnIndex(QLatin1StringView("url")))
        , title(row.columnIndex(QLatin1StringView("title")))
        , formatSelector(row.columnIndex(QLatin1StringView("format_selector")))
        , outputDir(row.columnIndex(QLatin1StringView("output_dir")))
        , outputPath(row.columnIndex(QLatin1StringView("output_path")))
        , status(row.columnIndex(QLatin1StringView("status")))
        , errorMessage(row.columnIndex(QLatin1StringView("error_message")))
        , createdAt(row.columnIndex(QLatin1StringView("created_at")))
    {
    }

    // Not const, since reading a row updates the remembered texts. The url, title and output path
    // are decoded for each row, being mostly different from one row to the next.
    Download read(const Statement &row)
    {
        return Download{
            .id = row.int64(id),
            .url = row.text(url),
            .title = row.text(title),
            .formatSelector = formatSelectors.text(row, formatSelector),
            .outputDir = outputDirs.text(row, outputDir),
            .outputPath = row.optionalText(outputPath),
            .status = readStatus(row),
            .errorMessage = errorMessages.optionalText(row, errorMessage),
            .createdAt = SqlDate::fromColumn(row, createdAt),
        };
    }

    // A status text that is not recognized throws and so ends the whole read, rather than dropping
    // the row or giving it a made-up status.
    DownloadStatus readStatus(const Statement &row) const
    {
        const QByteArrayView text = row.utf8(status);
        if (const std::optional<DownloadStatus> known = downloadStatusFromRawText(text))
            return *known;
        throw RecordDecodingError("unknown download status: "
                                  + std::string(text.data(), size_t(text.size())));
    }

    int id = 0;
    int url = 0;
    int title = 0;
    int formatSelector = 0;
    int outputDir = 0;
    int outputPath = 0;
    int status = 0;
    int errorMessage = 0;
    int createdAt = 0;
    // One set per column, so that many different error messages cannot push out the few folders or
    // format choices.
    RepeatedTexts formatSelectors;
    RepeatedTexts outputDirs;
    RepeatedTexts errorMessages;
};

// Expects a statement with its values bound and not yet stepped, because the first step() of the
// loop fetches the first row.
static QList<Download> readAll(Statement &statement)
{
    DownloadColumns columns(statement);
    QList<Download> downloads;
    while (statement.step())
        downloads.append(columns.read(statement));
    return downloads;
}

DownloadRepository::DownloadRepository(std::shared_ptr<DatabaseQueue> dbQueue)
    : m_dbQueue(std::move(dbQueue))
{
}

qint64 DownloadRepository::insert(const QString &url, const QString &title,
                                  const QString &formatSelector, const QString &outputDir,
                                  DownloadStatus status) const
{
    // The new row has no output path and no error message, and its creation time is taken in UTC.
    // RETURNING gives back the id within the same statement.
    return m_dbQueue->write([&](Database &database) {
        Statement statement = database.prepare(
            "INSERT INTO downloads (url, title, format_selector, output_dir, output_path, "
            "status, error_message, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        statement.bindAll(url, title, formatSelector, outputDir, std::nullopt,
                          downloadStatusRawText(status), std::nullopt,
                          SqlDate::format(QDateTime::currentDateTimeUtc()));
        if (!statement.step())
            throw RecordDecodingError("insert returned no id");
        // Taken now, because run() below moves the statement past this row.
        const qint64 id = statement.int64(0);
        statement.run();  // RETURNING rows are only final once the statement is done
        return id;
    });
}

// Leaving out the message writes NULL, so a retry clears the error of the previous attempt. An id
// without a row changes nothing and raises no error.
void DownloadRepository::setStatus(qint64 id, DownloadStatus status,
                                   const std::optional<QString> &errorMessage) const
{
    m_dbQueue->write([&](Database &database) {
        database.execute("UPDATE downloads SET status = ?, error_message = ? WHERE id = ?",
                         downloadStatusRawText(status), errorMessage, id);
    });
}

void DownloadRepository::setOutputPath(qint64 id, const QString &outputPath) const
{
    m_dbQueue->write([&](Database &database) {
        database.execute("UPDATE downloads SET output_path = ? WHERE id = ?", outputPath, id);
    });
}

// One UPDATE sets status, path and message together, so no reader can meet a completed download
// that still lacks its path or keeps an old error.
void DownloadRepository::complete(qint64 id, const QString &outputPath) const
{
    m_dbQueue->write([&](Database &database) {
        database.execute("UPDATE downloads SET status = ?, error_message = NULL, output_path = ? WHERE id = ?",
                         downloadStatusRawText(DownloadStatus::completed), outputPath, id);
    });
}

std::optional<Download> DownloadRepository::find(qint64 id) const
{
    return m_dbQueue->read([&](Database &database) -> std::optional<Download> {
        Statement statement = database.prepare("SELECT * FROM downloads WHERE id = ?");
        statement.bindAll(id);
        QList<Download> found = readAll(statement);
        return found.isEmpty() ? std::nullopt : std::optional(found.takeFirst());
    });
}

// Empty both when there is no such row and when its status text is not recognized; find() throws
// in the second case.
std::optional<DownloadStatus> DownloadRepository::status(qint64 id) const
{
    return m_dbQueue->read([&](Database &database) -> std::optional<DownloadStatus> {
        Statement statement = database.prepare("SELECT status FROM downloads WHERE id = ?");
        if (!statement.bindAll(id).step())
            return std::nullopt;
        return downloadStatusFromRawText(statement.utf8(0));
    });
}

// Empty both when there is no such row and when the row has no path yet.
std::optional<QString> DownloadRepository::outputPath(qint64 id) const
{
    return m_dbQueue->read([&](Database &database) -> std::optional<QString> {
        Statement statement = database.prepare("SELECT output_path FROM downloads WHERE id = ?");
        if (!statement.bindAll(id).step())
            return std::nullopt;
        return statement.optionalText(0);
    });
}

std::optional<QString> DownloadRepository::title(qint64 id) const
{
    return m_dbQueue->read([&](Database &database) -> std::optional<QString> {
        Statement statement = database.prepare("SELECT title FROM downloads WHERE id = ?");
        if (!statement.bindAll(id).step())
            return std::nullopt;
        return statement.text(0);
    });
}

// Turns every queued or downloading row into an error, including any that is really in progress,
// so it belongs before this run starts downloads of its own. The message must equal the literal in
// REELHOLD_INTERRUPTED, or listInterrupted will not find these rows.
void DownloadRepository::reconcileInterrupted() const
{
    m_dbQueue->write([&](Database &database) {
        database.execute("UPDATE downloads SET status = ?, error_message = ? WHERE " REELHOLD_UNFINISHED,
                         downloadStatusRawText(DownloadStatus::error), interruptedErrorMessage);
    });
}

void DownloadRepository::remove(qint64 id) const
{
    m_dbQueue->write([&](Database &database) {
        database.execute("DELETE FROM downloads WHERE id = ?", id);
    });
}

// Known before reading, so that the list of records (large ones, and many of them) is
// allocated once instead of being copied as it grows. Read in the same transaction.
static qsizetype rowCount(Database &database)
{
    Statement count = database.prepare("SELECT count(*) FROM downloads");
    count.step();
    return qsizetype(count.int64(0));
}

// Newest first, by id. The count and the rows come from one transaction, so the reserved size
// matches the number of rows read.
QList<Download> DownloadRepository::list() const
{
    return m_dbQueue->read([](Database &database) {
        Statement statement = database.prepare("SELECT * FROM downloads ORDER BY id DESC");
        DownloadColumns columns(statement);
        QList<Download> downloads;
        downloads.reserve(rowCount(database));
        while (statement.step())
            downloads.append(columns.read(statement));
        return downloads;
    });
}

QList<Download> DownloadRepository::listUnfinished() const
{
    return m_dbQueue->read([](Database &database) {
        Statement statement = database.prepare("SELECT * FROM downloads WHERE " REELHOLD_UNFINISHED " ORDER BY id DESC");
        return readAll(statement);
    });
}

// The first condition is implied by the second, but it has to be spelled out for the small index
// of unfinished rows to serve the query.
qint64 DownloadRepository::countDownloading() const
{
    return m_dbQueue->read([](Database &database) {
        Statement statement =
            database.prepare("SELECT count(*) FROM downloads WHERE " REELHOLD_UNFINISHED " AND status = 'downloading'");
        statement.step();
        return statement.int64(0);
    });
}

// Reads the count kept by the triggers; a totals table without a row counts as zero.
static qint64 finishedTotal(Database &database)
{
    Statement statement = database.prepare("SELECT finished FROM download_totals");
    return statement.step() ? statement.int64(0) : 0;
}

// Pages by position among the finished rows, newest first: start 40 and limit 20 skip the 40
// newest and return up to 20 after them. A negative start counts as 0, and the page reports the
// start actually used. A start beyond the end gives no rows but still the total.
DownloadRepository::FinishedPage DownloadRepository::finishedAt(qint64 start, qint64 limit) const
{
    return m_dbQueue->read([&](Database &database) {
        // The ids are found on the index alone: an OFFSET over whole rows would read every
        // row it skips.
        Statement statement = database.prepare(
            "SELECT * FROM downloads WHERE id IN (SELECT id FROM downloads WHERE " REELHOLD_FINISHED
            " ORDER BY id DESC LIMIT ? OFFSET ?) ORDER BY id DESC");
        // Bound in the order of the placeholders, LIMIT before OFFSET. The outer ORDER BY is
        // needed too, since IN does not keep the order of the inner query.
        statement.bindAll(limit, std::max<qint64>(start, 0));
        return FinishedPage{finishedTotal(database), std::max<qint64>(start, 0), readAll(statement)};
    });
}

// Pages from a given id downwards, so the page stays put when newer rows arrive. With finished ids
// 9, 7, 4 and 2, fromId 7 and limit 2, one id is greater, so start is 1 and the rows are 7 and 4.
// The id need not exist any more: fromId 5 gives start 2 and the rows 4 and 2.
DownloadRepository::FinishedPage DownloadRepository::finishedFrom(qint64 fromId, qint64 limit) const
{
    return m_dbQueue->read([&](Database &database) {
        Statement before =
            database.prepare("SELECT count(*) FROM downloads WHERE " REELHOLD_FINISHED " AND id > ?");
        before.bindAll(fromId).step();
        const qint64 start = before.int64(0);
        Statement statement = database.prepare(
            "SELECT * FROM downloads WHERE " REELHOLD_FINISHED " AND id <= ? ORDER BY id DESC LIMIT ?");
        statement.bindAll(fromId, limit);
        return FinishedPage{finishedTotal(database), start, readAll(statement)};
    });
}

// Leaves out a download that was asked for again later with the same url, format and folder,
// whatever became of the later one. If rows 3 and 8 match and both were interrupted, only 8 is
// returned; if 8 was completed, neither is. Oldest first, unlike the other lists.
QList<Download> DownloadRepository::listInterrupted() const
{
    return m_dbQueue->read([](Database &database) {
        Statement statement = database.prepare(
            "SELECT * FROM downloads AS d WHERE " REELHOLD_INTERRUPTED " AND NOT EXISTS "
            "(SELECT 1 FROM downloads AS n WHERE n.url = d.url AND n.id > d.id "
            "AND n.format_selector = d.format_selector AND n.output_dir = d.output_dir) ORDER BY d.id");
        return readAll(statement);
    });
}

// Meant to run once, as a script of several statements: the plain CREATEs fail if the objects
// already exist. The total starts from a full count, and from then on the triggers adjust it.
// SQLite's comparisons yield 1 or 0, so downloading to completed adds 1 - 0, error to queued adds
// 0 - 1, and error to canceled does not fire. The triggers repeat the finished list because they
// need it with NEW and OLD in front; it has to stay equal to REELHOLD_FINISHED.
QString DownloadRepository::pagingSchema()
{
    // download_totals keeps the finished count by triggers, which run for every program that
    // writes the file, so counting never walks the history.
    return QStringLiteral(
        "DROP INDEX IF EXISTS downloads_by_status;\n"
        "CREATE INDEX downloads_unfinished ON downloads (id) WHERE " REELHOLD_UNFINISHED ";\n"
        "CREATE INDEX downloads_finished ON downloads (id) WHERE " REELHOLD_FINISHED ";\n"
        "CREATE INDEX downloads_interrupted ON downloads (id) WHERE " REELHOLD_INTERRUPTED ";\n"
        "CREATE INDEX downloads_by_url ON downloads (url);\n"
        "CREATE TABLE download_totals (finished INTEGER NOT NULL);\n"
        "INSERT INTO download_totals SELECT count(*) FROM downloads WHERE " REELHOLD_FINISHED ";\n"
        "CREATE TRIGGER download_totals_insert AFTER INSERT ON downloads\n"
        "WHEN NEW.status IN ('completed', 'error', 'canceled')\n"
        "BEGIN UPDATE download_totals SET finished = finished + 1; END;\n"
        "CREATE TRIGGER download_totals_delete AFTER DELETE ON downloads\n"
        "WHEN OLD.status IN ('completed', 'error', 'canceled')\n"
        "BEGIN UPDATE download_totals SET finished = finished - 1; END;\n"
        "CREATE TRIGGER download_totals_update AFTER UPDATE OF status ON downloads\n"
        "WHEN (OLD.status IN ('completed', 'error', 'canceled')) <> (NEW.status IN ('completed', 'error', 'canceled'))\n"
        "BEGIN UPDATE download_totals SET finished = finished\n"
        "    + (NEW.status IN ('completed', 'error', 'canceled')) - (OLD.status IN ('completed', 'error', 'canceled'));\n"
        "END;\n");
}

// The first part grows with writes through this connection, rows changed by triggers included, and
// the second changes when another program commits. The sum is meant for comparing with an earlier
// one; its size is not a number of downloads.
qint64 DownloadRepository::changeCount() const
{
    return m_dbQueue->read([](Database &database) { return database.totalChanges() + database.dataVersion(); });
}

// The object belongs to the queue, so the reference must not outlive it.
StoreChanges &DownloadRepository::changes() const
{
    return m_dbQueue->changes();
}

#undef REELHOLD_FINISHED
#undef REELHOLD_UNFINISHED
#undef REELHOLD_INTERRUPTED
