#include "LibraryDownloadsModel.h"

#include "LibraryRowDelegate.h"
#include "LibraryViewModel.h"

#include "data/DownloadRepository.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"

#include <QLocale>

using namespace Qt::StringLiterals;

LibraryDownloadsModel::LibraryDownloadsModel(QObject *parent)
    : RecordListModel<Download>(parent)
{
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this,
            &LibraryDownloadsModel::localeChanged);
}

QList<RowAction> LibraryDownloadsModel::actionsOf(const Download &download)
{
    QList<RowAction> actions;
    if (download.status == DownloadStatus::completed && download.outputPath) {
        actions.append({playAction, u"play.fill"_s, t(u"library.play")});
        actions.append({revealAction, u"folder"_s, t(u"library.reveal")});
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
    return *download.errorMessage;
}

QString LibraryDownloadsModel::dateText(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' + locale.toString(local.time(), QLocale::ShortFormat);
}

QVariant LibraryDownloadsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Download &download = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return download.title;
    case Qt::AccessibleTextRole:
        return download.title + u", "_s + LibraryViewModel::statusLabel(download.status);
    case Qt::ToolTipRole:
    case LibraryRowDelegate::ErrorLineRole: {
        const QString line = errorLine(download);
        return role == Qt::ToolTipRole && line.isEmpty() ? QVariant() : QVariant(line);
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
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}
