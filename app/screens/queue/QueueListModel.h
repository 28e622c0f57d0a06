#pragma once

#include "domain/DownloadProgress.h"
#include "models/Download.h"
#include "screens/shared/RecordListModel.h"
#include "screens/shared/RowAction.h"

#include <QHash>
#include <QSet>

#include <optional>

// The Queue's rows: the waiting and running downloads in display order, each with the latest
// progress of its download and the state of its pause button.
class QueueListModel final : public RecordListModel<Download>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueueListModel)

public:
    enum Role {
        WaitingRole = Qt::UserRole + 1, // bool: queued, so no bar and no pause button
        BarValueRole,                   // double 0...100, or no value for an indeterminate bar
        PercentTextRole,
        SpeedTextRole, // the speed, or that the download is paused; empty when unknown
        EtaTextRole, // the remaining-time line, empty when there is none or it is unknown
        IdRole,
    };
    enum Action { togglePauseAction = 1, cancelAction };

    // `progressById` is read at every paint and must outlive the model.
    explicit QueueListModel(const QHash<qint64, DownloadProgress> &progressById, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The bar's value for a percent text: blanks trimmed, every "%" removed, "," read as the
    // decimal point. Absent (an indeterminate bar) when there is no progress or no finite
    // number; clamped to 0...100.
    static std::optional<double> barValue(const std::optional<DownloadProgress> &progress);

    // A progress text as yt-dlp printed it, trimmed; empty for yt-dlp's "don't know" values.
    static QString knownText(QStringView text);

    void setPausedIds(const QSet<qint64> &pausedIds);
    // The progress of these downloads changed; their rows are redrawn.
    void progressChanged(const QList<qint64> &downloadIds);

private:
    std::optional<DownloadProgress> progressOf(const Download &download) const;
    bool isPaused(const Download &download) const;
    QList<RowAction> actionsOf(const Download &download) const;
    void rowsChanged(const QList<qint64> &downloadIds);
    void localeChanged();

    const QHash<qint64, DownloadProgress> &m_progressById;
    QSet<qint64> m_pausedIds;
};
