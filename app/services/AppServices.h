#pragma once

#include "data/DownloadRepository.h"
#include "data/UrlHistoryRepository.h"
#include "data/WatchedChannelRepository.h"
#include "domain/ChannelWatcher.h"
#include "domain/DenoInstaller.h"
#include "domain/DownloadManager.h"
#include "domain/YtdlpClient.h"
#include "domain/YtdlpUpdater.h"

#include <QString>

#include <optional>

// The application's long-lived services, one instance each, made on first use (exactly once,
// also when several threads ask at the same moment) and kept until the process ends.
// Only start-up code and constructor defaults reach for them.
class AppServices final
{
public:
    // Where the services look for their files. Tests set this before the first use.
    struct Locations
    {
        QString appDataDirectory;  // holds the database and the updater's "bin"
        QString resourceDirectory; // holds the "bin" folder shipped with the application
    };
    static void setLocations(const Locations &locations);
    static Locations locations();

    static QString ytdlpPath();
    static QString ffmpegPath();
    static const YtdlpClient &ytdlpClient();
    static const YtdlpUpdater &ytdlpUpdater();
    // Installs deno into the same bin folder as the updater's yt-dlp.
    static const DenoInstaller &denoInstaller();
    static const DownloadRepository &downloadRepo();
    static const UrlHistoryRepository &urlHistoryRepo();
    static const WatchedChannelRepository &watchedChannelRepo();
    // Making it marks records left unfinished by an earlier run as interrupted.
    static DownloadManager &downloadManager();
    // Lists through ytdlpClient() and starts through downloadManager(): automatic downloads
    // share the limit and the queue with the others.
    static ChannelWatcher &channelWatcher();

    // <application-data>/bin/<name> when something exists there, otherwise
    // <resources>/bin/<name>, whether or not that exists. Nothing else is searched.
    static QString resolvedBinaryPath(const QString &name, const Locations &locations);
    // The stored limit; missing, zero or negative gives 3.
    static int initialConcurrencyLimit();
    // <prefix>/share/reelhold beside <prefix>/bin/reelhold; the build tree has the same layout.
    static QString defaultResourceDirectory();
};
