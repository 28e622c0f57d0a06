/*
 * Answers the Queue's role requests by joining three sources: the record in the row, the progress
 * table looked up by download id, and the set of paused ids. Progress is not stored in the rows,
 * so a new value shows up only once progressChanged announces its ids. Pause changes arrive
 * through setPausedIds, and both paths end in rowsChanged, which maps ids to rows.
 */
#include "QueueListModel.h"

#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

QueueListModel::QueueListModel(const QHash<qint64, DownloadProgress> &progressById, QObject *parent)
    : RecordListModel<Download>(parent)
    , m_progressById(progressById)
{
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &QueueListModel::localeChanged);
}

std::optional<double> QueueListModel::barValue(const std::optional<DownloadProgress> &progress)
{
    if (!progress)
        return std::nullopt;
    QString text = trimmedHorizontalSpace(progress->percent).toString();
    text.remove(u'%').replace(u',', u'.');
    bool ok = false;
    // The C locale keeps the result independent of the user's number format: " 42,5%" has become
    // "42.5" by now and gives 42.5, while "NA" fails and leaves the bar indeterminate.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, 0.0, 100.0);
}

QString QueueListModel::knownText(QStringView text)
{
    const QStringView trimmed = trimmedHorizontalSpace(text);
    // yt-dlp's placeholders for a value it does not know: "NA" from the output template for a
    // missing field, "Unknown" (and "Unknown B/s") from its own formatting, and "--:--:--" for
    // more than 99 hours.
    static const QStringList unknown = {u"NA"_s, u"N/A"_s, u"Unknown"_s, u"Unknown B/s"_s, u"--:--:--"_s};
    // The whole trimmed text has to match, in the same case, so a real speed such as "1.2MiB/s" is
    // returned as it is.
    return unknown.contains(trimmed) ? QString() : trimmed.toString();
}

bool QueueListModel::isPaused(const Download &download) const
{
    // The queued status wins over the paused set, so a waiting row is never labelled paused.
    return download.status != DownloadStatus::queued && m_pausedIds.contains(download.id.value_or(-1));
}

std::optional<DownloadProgress> QueueListModel::progressOf(const Download &download) const
{
    const auto found = m_progressById.constFind(download.id.value_or(-1));
    if (found == m_progressById.cend())
        return std::nullopt;
    return *found;
}

// A queued download gets the cancel button alone, the others get two; the row delegate sizes the
// title by this count.
QList<RowAction> QueueListModel::actionsOf(const Download &download) const
{
    QList<RowAction> actions;
    if (download.status != DownloadStatus::queued) {
        const bool paused = isPaused(download);
        actions.append({togglePauseAction, paused ? u"play.fill"_s : u"pause.fill"_s,
                        paused ? t(u"queue.resume") : t(u"queue.pause")});
    }
    actions.append({cancelAction, u"xmark"_s, t(u"queue.cancel")});
    return actions;
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Download &download = at(index.row());
    const bool waiting = download.status == DownloadStatus::queued;
    switch (role) {
    case Qt::DisplayRole:
        return download.title;
    case Qt::AccessibleTextRole:
        if (waiting)
            return download.title + u", "_s + t(u"queue.waiting");
        // The percent is fetched through its own role, so the spoken text equals the painted one.
        if (isPaused(download))
            return download.title + u", "_s + t(u"queue.paused") + u", "_s + data(index, PercentTextRole).toString();
        return download.title + u", "_s + data(index, PercentTextRole).toString();
    case WaitingRole:
        return waiting;
    case IdRole:
        return download.id.value_or(-1);
    case BarValueRole:
        // A known 0 is a valid value and draws an empty track; the invalid variant below stands
        // for an indeterminate bar.
        if (const std::optional<double> value = barValue(progressOf(download)))
            return *value;
        return {};
    case PercentTextRole: {
        const std::optional<DownloadProgress> progress = progressOf(download);
        // Before the first report the text reads "0%" although the bar role has no value.
        return progress ? trimmedHorizontalSpace(progress->percent).toString() : u"0%"_s;
    }
    case SpeedTextRole: {
        // A stopped child reports nothing more, so its last speed would be a stale claim.
        if (isPaused(download))
            return t(u"queue.paused");
        const std::optional<DownloadProgress> progress = progressOf(download);
        return progress ? knownText(progress->speed) : QString();
    }
    case EtaTextRole: {
        if (isPaused(download))
            return QString();
        const std::optional<DownloadProgress> progress = progressOf(download);
        const QString eta = progress ? knownText(progress->eta) : QString();
        // The label is wrapped around a known time only, so no bare label appears for an unknown
        // one.
        return eta.isEmpty() ? QString() : t(u"queue.eta", {{u"eta", eta}});
    }
    case RowAction::role:
        return QVariant::fromValue(actionsOf(download));
    default:
        return {};
    }
}

void QueueListModel::setPausedIds(const QSet<qint64> &pausedIds)
{
    if (pausedIds == m_pausedIds)
        return;
    // Collects the ids whose state flips, as union minus intersection: with {1, 2} paused before
    // and {2, 3} now, rows 1 and 3 are announced and 2 is left alone.
    QSet<qint64> touched = pausedIds;
    touched.unite(m_pausedIds).subtract(QSet<qint64>(pausedIds).intersect(m_pausedIds));
    // Assigned before the signal, because views may read the roles again while dataChanged is
    // being delivered.
    m_pausedIds = pausedIds;
    rowsChanged(QList<qint64>(touched.cbegin(), touched.cend()));
}

void QueueListModel::progressChanged(const QList<qint64> &downloadIds)
{
    rowsChanged(downloadIds);
}

void QueueListModel::rowsChanged(const QList<qint64> &downloadIds)
{
    for (const qint64 id : downloadIds) {
        const int row = rowOf(id);
        // Ids without a row are skipped, since progress can be reported for a download that is not
        // listed.
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    }
}

void QueueListModel::localeChanged()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}
