/*
 * Holds the watched channels and edits them step by step into each new list. setChannels first
 * drops the ids that are gone, then walks the new list and inserts, moves or updates one row at a
 * time, and last cuts off what is left over. Each structural edit sits between its begin and end
 * calls, so attached views stay in step. Captions are built when read, so a language change only
 * has to announce them again.
 */
#include "WatchChannelListModel.h"

#include "i18n/LocaleFormatting.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"

#include <QSet>

using namespace Qt::StringLiterals;

WatchChannelListModel::WatchChannelListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this,
            &WatchChannelListModel::captionsChanged);
}

QString WatchChannelListModel::caption(const WatchedChannel &channel)
{
    if (!channel.lastCheckedAt)
        return t(u"watch.neverChecked");
    const QString time = LocaleFormatting::abbreviatedDateTime(*channel.lastCheckedAt);
    return t(u"watch.lastChecked", {{u"time", time}});
}

int WatchChannelListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_channels.size());
}

QVariant WatchChannelListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WatchedChannel &channel = m_channels.at(index.row());
    switch (role) {
    case TitleRole:
        return channel.title;
    case CaptionRole:
        return caption(channel);
    case EnabledRole:
        return channel.enabled;
    case IdRole:
        return channel.id.value_or(-1);
    default:
        return {};
    }
}

QHash<int, QByteArray> WatchChannelListModel::roleNames() const
{
    return {{TitleRole, "title"}, {CaptionRole, "caption"}, {EnabledRole, "enabled"}, {IdRole, "channelId"}};
}

// The search starts at from because setChannels has already settled the rows before it. Two
// channels without an id count as a match.
qsizetype WatchChannelListModel::rowOf(const std::optional<qint64> &id, qsizetype from) const
{
    for (qsizetype row = from; row < m_channels.size(); ++row) {
        if (m_channels.at(row).id == id)
            return row;
    }
    return -1;
}

void WatchChannelListModel::setChannels(const QList<WatchedChannel> &channels)
{
    QSet<qint64> kept;
    for (const WatchedChannel &channel : channels)
        kept.insert(channel.id.value_or(-1));
    // Going backwards, a removal does not shift the rows still to be visited.
    for (qsizetype row = m_channels.size() - 1; row >= 0; --row) {
        if (kept.contains(m_channels.at(row).id.value_or(-1)))
            continue;
        beginRemoveRows({}, int(row), int(row));
        m_channels.removeAt(row);
        endRemoveRows();
    }

    // After each round, rows 0 to row equal the new list. With A B C held and C A wanted, the pass
    // above leaves A C; round 0 finds C at 1 and moves it to 0, and round 1 finds A already in
    // place.
    for (qsizetype row = 0; row < channels.size(); ++row) {
        const WatchedChannel &channel = channels.at(row);
        const qsizetype found = rowOf(channel.id, row);
        if (found < 0) {
            beginInsertRows({}, int(row), int(row));
            m_channels.insert(row, channel);
            endInsertRows();
            continue;
        }
        // A found row is never above row, so the move goes upwards. There beginMoveRows takes the
        // final position unchanged, and it agrees with the list's own move.
        if (found != row) {
            beginMoveRows({}, int(found), int(found), {}, int(row));
            m_channels.move(found, row);
            endMoveRows();
        }
        if (m_channels.at(row) != channel) {
            m_channels[row] = channel;
            const QModelIndex changed = index(int(row));
            Q_EMIT dataChanged(changed, changed);
        }
    }

    // Rows left over are duplicates of an id the new list holds fewer times.
    if (m_channels.size() > channels.size()) {
        beginRemoveRows({}, int(channels.size()), int(m_channels.size() - 1));
        m_channels.resize(channels.size());
        endRemoveRows();
    }
}

void WatchChannelListModel::captionsChanged()
{
    // With no rows, index(0) and index(-1) would be invalid and the signal would name no real
    // range.
    if (m_channels.isEmpty())
        return;
    Q_EMIT dataChanged(index(0), index(int(m_channels.size() - 1)), {CaptionRole});
}
