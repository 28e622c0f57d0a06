#pragma once

#include "models/WatchedChannel.h"

#include <QAbstractListModel>
#include <QList>

// The watched channels as list rows. A new list is applied as the row removals, insertions,
// moves and changes that turn the old list into it, so the rows' widgets and focus survive a
// reload. Captions follow the interface language.
class WatchChannelListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchChannelListModel)

public:
    enum Role {
        TitleRole = Qt::DisplayRole,
        CaptionRole = Qt::UserRole + 1,  // when it was last checked, or that it never was
        EnabledRole,
        IdRole,  // -1 for a channel never stored
    };

    explicit WatchChannelListModel(QObject *parent = nullptr);

    void setChannels(const QList<WatchedChannel> &channels);
    QList<WatchedChannel> channels() const { return m_channels; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "watch.lastChecked" with the time as an abbreviated date and a short time in the user's
    // locale, or "watch.neverChecked".
    static QString caption(const WatchedChannel &channel);

private:
    qsizetype rowOf(const std::optional<qint64> &id, qsizetype from) const;
    void captionsChanged();

    QList<WatchedChannel> m_channels;
};
