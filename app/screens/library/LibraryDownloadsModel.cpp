#include "LibraryDownloadsModel.h"

#include "LibraryRowDelegate.h"
#include "LibraryViewModel.h"

#include "domain/DownloadFiles.h"
#include "i18n/LocaleFormatting.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "screens/shared/FetchFailure.h"
#include "screens/shared/RecordListDiff.h"
#include "screens/shared/StoreReadPool.h"

#include <QFuture>
#include <QTimer>

#include <chrono>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::milliseconds retryDelay {1000};
// Rows this close to the rows in view are held too, so that scrolling finds them read.
constexpr int readAhead = LibraryDownloadsModel::windowSize / 6;

} // namespace

LibraryDownloadsModel::LibraryDownloadsModel(DownloadRepository repository, QObject *parent)
    : QAbstractListModel(parent)
    , m_repository(std::move(repository))
{
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this,
            &LibraryDownloadsModel::localeChanged);
}

int LibraryDownloadsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_total);
}

std::optional<Download> LibraryDownloadsModel::recordAt(int row) const
{
    const int offset = row - m_windowStart;
    if (offset < 0 || offset >= m_window.size())
        return std::nullopt;
    return m_window.at(offset);
}

void LibraryDownloadsModel::refresh()
{
    m_refreshWanted = true;
    readNext();
}

void LibraryDownloadsModel::readNext()
{
    if (m_reading != ReadKind::none)
        return;
    std::function<Page()> read;
    if (m_refreshWanted) {
        m_refreshWanted = false;
        m_reading = ReadKind::refresh;
        // A window at the top stays there, so that new records show; one further down keeps
        // its first record, so that what is in view does not shift under newer records.
        if (m_windowStart == 0 || m_window.isEmpty())
            read = [repository = m_repository] { return repository.finishedAt(0, windowSize); };
        else
            read = [repository = m_repository, id = m_window.constFirst().id.value_or(0)] {
                return repository.finishedFrom(id, windowSize);
            };
    } else if (m_wantedRow >= 0) {
        const qint64 start = std::clamp<qint64>(m_wantedRow - windowSize / 2, 0, std::max<qint64>(m_total - windowSize, 0));
        m_wantedRow = -1;
        m_reading = ReadKind::load;
        read = [repository = m_repository, start] { return repository.finishedAt(start, windowSize); };
    } else {
        return;
    }
    const ReadKind kind = m_reading;
    QtFuture::makeReadyFuture()
        .then(&StoreReadPool::pool(), std::move(read))
        .then(this, [this, kind](Page page) {
            m_reading = ReadKind::none;
            if (kind == ReadKind::refresh)
                applyRefresh(std::move(page));
            else
                applyLoad(std::move(page));
            readNext();
        })
        .onFailed(this, [this, kind](const std::exception &error) { readFailed(kind, error.what()); })
        .onFailed(this, [this, kind] { readFailed(kind, "unknown error"); });
}

void LibraryDownloadsModel::readFailed(ReadKind kind, const char *why)
{
    qWarning("The Library's rows could not be read: %s", why);
    m_reading = ReadKind::none;
    m_wantedRow = -1;
    // A refresh asked for meanwhile runs now; a failed one is tried again shortly, since the
    // rows would otherwise stay as they were until the next write.
    if (kind == ReadKind::refresh && !m_refreshWanted)
        QTimer::singleShot(retryDelay, this, &LibraryDownloadsModel::refresh);
    else
        readNext();
}

void LibraryDownloadsModel::applyRefresh(Page page)
{
    resizeAbove(page.start - m_windowStart);
    applyWindowDiff(std::move(page.records));
    resizeBelow(page.total - m_total);
    Q_EMIT refreshed();
}

void LibraryDownloadsModel::applyLoad(Page page)
{
    // Read by place: if the store changed since the last refresh, the places moved.
    if (page.total != m_total || page.records.isEmpty()) {
        refresh();
        return;
    }
    // Only the rows now held are announced: the ones let go are out of view, and telling a
    // view about them would have it ask for them again.
    m_windowStart = int(page.start);
    m_window = std::move(page.records);
    Q_EMIT dataChanged(index(m_windowStart), index(m_windowStart + int(m_window.size()) - 1));
}

// Rows outside the window above it came or went: they are announced at the top, where a
// view holds nothing of them.
void LibraryDownloadsModel::resizeAbove(qint64 delta)
{
    if (delta > 0) {
        beginInsertRows({}, 0, int(delta) - 1);
        m_windowStart += int(delta);
        m_total += delta;
        endInsertRows();
    } else if (delta < 0) {
        beginRemoveRows({}, 0, int(-delta) - 1);
        m_windowStart += int(delta);
        m_total += delta;
        endRemoveRows();
    }
}

void LibraryDownloadsModel::applyWindowDiff(QList<Download> rows)
{
    using Step = RecordListDiff<Download>::Step;
    RecordListDiff<Download> diff = RecordListDiff<Download>::between(m_window, rows);
    for (Step &step : diff.takeSteps()) {
        const int row = m_windowStart + step.row;
        switch (step.kind) {
        case Step::Kind::remove:
            beginRemoveRows({}, row, m_windowStart + step.last);
            m_window.remove(step.row, step.last - step.row + 1);
            m_total -= step.last - step.row + 1;
            endRemoveRows();
            break;
        case Step::Kind::insert:
            beginInsertRows({}, row, row + int(step.records.size()) - 1);
            for (qsizetype i = 0; i < step.records.size(); ++i)
                m_window.insert(step.row + i, std::move(step.records[i]));
            m_total += step.records.size();
            endInsertRows();
            break;
        case Step::Kind::move:
            beginMoveRows({}, row, row, {}, m_windowStart + step.last);
            m_window.move(step.row, step.last);
            endMoveRows();
            break;
        case Step::Kind::change:
            m_window[step.row] = std::move(step.records.first());
            Q_EMIT dataChanged(index(row), index(row));
            break;
        }
    }
}

// Rows below the window came or went: they are announced right under it, where the records
// that the window's own changes pushed out of it, or pulled into it, are.
void LibraryDownloadsModel::resizeBelow(qint64 delta)
{
    const int boundary = m_windowStart + int(m_window.size());
    if (delta > 0) {
        beginInsertRows({}, boundary, boundary + int(delta) - 1);
        m_total += delta;
        endInsertRows();
    } else if (delta < 0) {
        beginRemoveRows({}, boundary, boundary + int(-delta) - 1);
        m_total += delta;
        endRemoveRows();
    }
}

void LibraryDownloadsModel::setRowsInView(int first, int last)
{
    m_rowsInView = {first, last};
    const int wantedFirst = std::max(first - readAhead, 0);
    const int wantedLast = std::min<qint64>(last + readAhead, m_total - 1);
    if (wantedFirst < m_windowStart || wantedLast >= m_windowStart + m_window.size())
        wantRow(first + (last - first) / 2);
}

void LibraryDownloadsModel::wantRow(int row) const
{
    const bool idle = m_reading == ReadKind::none && m_wantedRow < 0;
    m_wantedRow = row;
    if (idle)
        QMetaObject::invokeMethod(const_cast<LibraryDownloadsModel *>(this), &LibraryDownloadsModel::readNext,
                                  Qt::QueuedConnection);
}

QList<RowAction> LibraryDownloadsModel::actionsOf(const Download &download)
{
    QList<RowAction> actions;
    if (download.status == DownloadStatus::completed && download.outputPath) {
        actions.append({playAction, u"play.fill"_s, t(u"library.play")});
        actions.append({revealAction, u"folder"_s, t(u"library.reveal")});
    }
    // What helps comes before trying again: retrying alone would fail the same way.
    if (const YtdlpFailure::Remedy remedy = remedyOf(download); remedy != YtdlpFailure::Remedy::none) {
        const bool setting = remedy != YtdlpFailure::Remedy::chooseAnotherFormat;
        actions.append({remedyAction, setting ? u"gearshape"_s : u"list.bullet.rectangle"_s,
                        FetchFailure::remedyLabel(remedy)});
    }
    if (download.status == DownloadStatus::error || download.status == DownloadStatus::canceled)
        actions.append({retryAction, u"arrow.clockwise"_s, t(u"library.retry")});
    actions.append({deleteAction, u"trash"_s, t(u"library.delete")});
    return actions;
}

QString LibraryDownloadsModel::errorLine(const Download &download)
{
    if (download.status != DownloadStatus::error || !download.errorMessage)
        return {};
    if (*download.errorMessage == DownloadRepository::interruptedErrorMessage) {
        // A playlist cut short records where its last saved file went.
        return download.outputPath ? t(u"library.status.interruptedPartlySavedHint")
                                   : t(u"library.status.interruptedHint");
    }
    if (isYtdlpLineAlone(*download.errorMessage))
        return FetchFailure::ofYtdlpLine(*download.errorMessage).summary;
    return *download.errorMessage;
}

YtdlpFailure::Remedy LibraryDownloadsModel::remedyOf(const Download &download)
{
    if (download.status != DownloadStatus::error || !download.errorMessage || !isYtdlpLineAlone(*download.errorMessage))
        return YtdlpFailure::Remedy::none;
    return FetchFailure::ofYtdlpLine(*download.errorMessage).remedy;
}

// yt-dlp's own line is retold in the user's words, and stays in the row's tooltip. A message of
// our own, or one that says where finished files were kept, is shown whole.
bool LibraryDownloadsModel::isYtdlpLineAlone(const QString &message)
{
    return message.startsWith(u"ERROR:"_s) && !DownloadFiles::mentionsKeptFiles(message);
}

QString LibraryDownloadsModel::dateText(const QDateTime &date)
{
    return LocaleFormatting::abbreviatedDateTime(date);
}

QVariant LibraryDownloadsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int offset = index.row() - m_windowStart;
    if (offset < 0 || offset >= m_window.size()) {
        // Once a view says what it shows, the window follows that view alone: another reader
        // that asks for rows elsewhere (assistive technology walking the list) would otherwise
        // pull it back and forth.
        if (!m_rowsInView || (index.row() >= m_rowsInView->first && index.row() <= m_rowsInView->second))
            wantRow(index.row());
        return {};
    }
    return recordData(m_window.at(offset), role);
}

QVariant LibraryDownloadsModel::recordData(const Download &download, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return download.title;
    case Qt::AccessibleTextRole:
        return download.title + u", "_s + LibraryViewModel::statusLabel(download.status);
    case LibraryRowDelegate::ErrorLineRole:
        return errorLine(download);
    case Qt::ToolTipRole: {
        const QString line = errorLine(download);
        if (line.isEmpty())
            return {};
        return isYtdlpLineAlone(*download.errorMessage) ? line + u"\n\n"_s + *download.errorMessage : line;
    }
    case LibraryRowDelegate::CaptionRole:
        return dateText(download.createdAt);
    case LibraryRowDelegate::BadgeTextRole:
        return LibraryViewModel::statusLabel(download.status);
    case LibraryRowDelegate::BadgeToneRole:
        switch (download.status) {
        case DownloadStatus::completed:
            return int(LibraryRowDelegate::Tone::success);
        case DownloadStatus::error:
            return int(LibraryRowDelegate::Tone::failure);
        default:
            return int(LibraryRowDelegate::Tone::secondary);
        }
    case LibraryRowDelegate::IdRole:
        return download.id.value_or(-1);
    case RowAction::role:
        return QVariant::fromValue(actionsOf(download));
    default:
        return {};
    }
}

void LibraryDownloadsModel::localeChanged()
{
    if (!m_window.isEmpty())
        Q_EMIT dataChanged(index(m_windowStart), index(m_windowStart + int(m_window.size()) - 1));
}
