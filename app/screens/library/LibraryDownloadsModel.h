#pragma once

#include "data/DownloadRepository.h"
#include "domain/YtdlpFailure.h"
#include "models/Download.h"
#include "screens/shared/RowAction.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>
#include <utility>

// The Downloads tab's rows: finished, failed and cancelled records, newest first, with the
// buttons each status allows. However long the history, only a window of records around the
// rows in view is held; rows outside it read as empty until the store answers, which it does
// off the GUI thread, one read at a time. Changes arrive as row insertions, removals and
// dataChanged, never a reset, so a view keeps its scroll position, selection and current row.
class LibraryDownloadsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryDownloadsModel)

public:
    enum Action { playAction = 1, revealAction, retryAction, deleteAction, remedyAction };
    // Records held around the rows in view; a view shows a few dozen.
    static constexpr int windowSize = 240;

    explicit LibraryDownloadsModel(DownloadRepository repository, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The record at `row`, when it is held.
    std::optional<Download> recordAt(int row) const;
    // The records held, from row windowStart() on: every record while the history is shorter
    // than the window.
    const QList<Download> &window() const { return m_window; }
    int windowStart() const { return m_windowStart; }

    // The rows a view shows; the window is moved ahead of them, so that scrolling finds the
    // rows it comes to already read.
    void setRowsInView(int first, int last);
    // Reads the held rows and the total again, announcing only what changed. While a read
    // is under way, one more follows it.
    void refresh();

    static QList<RowAction> actionsOf(const Download &download);
    // The error line under a failed record: its message, or the interrupted-download hint in
    // place of the interrupted marker; empty for other records.
    static bool isYtdlpLineAlone(const QString &message);
    // What helps with a failed record's yt-dlp line; none for other records.
    static YtdlpFailure::Remedy remedyOf(const Download &download);
    static QString errorLine(const Download &download);
    // An abbreviated date with a short time, in the interface language and the local time zone.
    static QString dateText(const QDateTime &date);

Q_SIGNALS:
    // A read was applied: the rows and their count are those of the store at that read.
    void refreshed();

private:
    using Page = DownloadRepository::FinishedPage;
    enum class ReadKind { none, refresh, load };

    void readNext();
    void readFailed(ReadKind kind, const char *why);
    void applyRefresh(Page page);
    void applyLoad(Page page);
    void resizeAbove(qint64 delta);
    void applyWindowDiff(QList<Download> rows);
    void resizeBelow(qint64 delta);
    void wantRow(int row) const;
    QVariant recordData(const Download &download, int role) const;
    void localeChanged();

    const DownloadRepository m_repository;
    qint64 m_total = 0;
    int m_windowStart = 0;
    QList<Download> m_window;
    ReadKind m_reading = ReadKind::none;
    bool m_refreshWanted = false;
    // A row asked for outside the window (or near its edge), -1 when none. Set from data().
    mutable int m_wantedRow = -1;
    std::optional<std::pair<int, int>> m_rowsInView;
};
