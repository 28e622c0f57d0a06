#pragma once

#include "DownloadProgress.h"

#include <QMetaType>
#include <QString>

// What the download manager reports about one download. Every download that was launched or
// queued ends with exactly one completed, failed or canceled event.
struct DownloadEvent
{
    enum class Kind { progress, completed, failed, canceled };

    Kind kind = Kind::progress;
    qint64 downloadId = -1;
    DownloadProgress progress; // progress only
    QString outputPath;        // completed: the final path of the main file
    QString message;           // failed

    static DownloadEvent progressed(qint64 id, DownloadProgress progress)
    {
        return {Kind::progress, id, std::move(progress), {}, {}};
    }
    static DownloadEvent completed(qint64 id, QString path) { return {Kind::completed, id, {}, std::move(path), {}}; }
    static DownloadEvent failed(qint64 id, QString message) { return {Kind::failed, id, {}, {}, std::move(message)}; }
    static DownloadEvent canceled(qint64 id) { return {Kind::canceled, id, {}, {}, {}}; }

    friend bool operator==(const DownloadEvent &, const DownloadEvent &) = default;
};

Q_DECLARE_METATYPE(DownloadEvent)
