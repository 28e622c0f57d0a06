#pragma once

#include "models/WatchedChannel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class DatabaseQueue;

// The watched channels and the videos already seen on each. Each operation is one
// transaction on the shared connection; database errors reach the caller unchanged.
class WatchedChannelRepository final
{
public:
    explicit WatchedChannelRepository(std::shared_ptr<DatabaseQueue> dbQueue);

    // Stores a new channel, enabled, every 30 minutes, never checked, created now;
    // answers its id.
    qint64 insert(const QString &url, const QString &title, const QString &outputDir,
                  const QString &outputFormat) const;
    // Stores a new channel as insert does, together with the videos already on it and a
    // check now, all in one transaction: the watcher never sees the channel without them, so
    // it never takes what was there before the channel was added for new videos. Answers its id.
    qint64 insertChecked(const QString &url, const QString &title, const QString &outputDir,
                         const QString &outputFormat, const QStringList &knownVideoIds) const;
    // Every channel, newest first.
    QList<WatchedChannel> list() const;
    // The enabled channels never checked or whose interval has passed since the last check.
    QList<WatchedChannel> due() const;
    // Records a check now.
    void touch(qint64 id) const;
    void setEnabled(qint64 id, bool enabled) const;
    // Removes the channel and the videos seen on it; an unknown id is not an error.
    void remove(qint64 id) const;
    bool isVideoKnown(qint64 channelId, const QString &videoId) const;
    // Recording a pair twice changes nothing and is not an error.
    void markVideoKnown(qint64 channelId, const QString &videoId) const;

private:
    QList<WatchedChannel> select(const char *sql) const;

    std::shared_ptr<DatabaseQueue> m_dbQueue;
};
