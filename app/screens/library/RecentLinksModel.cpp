/*
 * Turns recent-link records into the texts, ids and button lists that are asked for by role. The
 * caption text comes from one function for both the painted caption and the accessible text, so
 * the two agree. Texts are built at each request in the current language, so a language change
 * needs nothing but an announcement that the rows changed.
 */
#include "RecentLinksModel.h"

#include "LibraryRowDelegate.h"

#include "i18n/LocaleFormatting.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"

using namespace Qt::StringLiterals;

RecentLinksModel::RecentLinksModel(QObject *parent)
    : RecordListModel<UrlHistoryEntry>(parent)
{
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &RecentLinksModel::localeChanged);
}

QString RecentLinksModel::captionOf(const UrlHistoryEntry &entry)
{
    QString caption = LocaleFormatting::abbreviatedDateTime(entry.lastFetchedAt);
    // A count of 1 leaves the date alone; a count of 3 appends the separator and the counted
    // phrase.
    if (entry.fetchCount >= 2)
        caption += u" \u00B7 "_s + t(u"library.recentFetchCount", {{u"count", QString::number(entry.fetchCount)}});
    return caption;
}

QVariant RecentLinksModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UrlHistoryEntry &entry = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.title;
    case Qt::AccessibleTextRole:
        return entry.title + u", "_s + captionOf(entry);
    case LibraryRowDelegate::CaptionRole:
        return captionOf(entry);
    case LibraryRowDelegate::IdRole:
        return entry.id.value_or(-1);
    case RowAction::role:
        return QVariant::fromValue(QList<RowAction> {
            {refetchAction, u"arrow.clockwise"_s, t(u"library.refetch")},
            {deleteAction, u"trash"_s, t(u"library.delete")},
        });
    default:
        return {};
    }
}

void RecentLinksModel::localeChanged()
{
    // Without rows the range would end at index(-1), which is invalid.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}
