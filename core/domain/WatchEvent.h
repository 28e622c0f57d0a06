#pragma once

#include <QMetaType>
#include <QString>

// The channel watcher started the download of a video it had not seen on a watched channel.
// It is the only thing the watcher ever announces.
struct WatchEvent
{
    QString channelTitle = {};
    // The title the download was started with: the entry's title, or its id without one.
    QString videoTitle = {};
    qint64 downloadId = -1;

    static WatchEvent newVideoDownloading(QString channelTitle, QString videoTitle,
                                          qint64 downloadId)
    {
        return {std::move(channelTitle), std::move(videoTitle), downloadId};
    }

    friend bool operator==(const WatchEvent &, const WatchEvent &) = default;
};

Q_DECLARE_METATYPE(WatchEvent)
