/*
 * Builds the services on first call and wires them together, each in a function-local static that
 * C++ initialises once even when threads race. Accessors call one another, so asking for the
 * watcher also makes the client, the repository and the download manager. Paths are fixed at first
 * use: setLocations has to come before that, since a later call changes what locations() returns
 * but not the paths and services already made.
 */
#include "AppServices.h"

#include "settings/AppSettings.h"
#include "data/AppDatabase.h"
#include "data/AppDatabaseLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Guards configuredLocations in the getter as well as the setter, because the getter writes too
// when it fills in the default.
std::mutex locationsLock;
std::optional<AppServices::Locations> configuredLocations;

} // namespace

void AppServices::setLocations(const Locations &locations)
{
    std::lock_guard guard(locationsLock);
    configuredLocations = locations;
}

AppServices::Locations AppServices::locations()
{
    std::lock_guard guard(locationsLock);
    if (!configuredLocations)
        configuredLocations = Locations{AppDatabaseLocation::appDataDirectory(), defaultResourceDirectory()};
    // Returned by value: the caller's copy stays valid once the lock is released.
    return *configuredLocations;
}

QString AppServices::defaultResourceDirectory()
{
    // Needs the application object to exist. A program in /opt/app/bin gives
    // /opt/app/bin/../share/reelhold, as absoluteFilePath does not fold the "..".
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(u"../share/reelhold"_s);
}

QString AppServices::resolvedBinaryPath(const QString &name, const Locations &locations)
{
    const QString installed = QDir(locations.appDataDirectory).filePath(u"bin/"_s + name);
    const QFileInfo candidate(installed);
    // exists() follows a symbolic link and is false for a dangling one. The second test still
    // picks it, so even a broken link in the data folder wins over the shipped program.
    if (candidate.exists() || candidate.isSymLink())
        return installed;
    return QDir(locations.resourceDirectory).filePath(u"bin/"_s + name);
}

int AppServices::initialConcurrencyLimit()
{
    return AppSettings::maxConcurrentDownloads();
}

QString AppServices::ytdlpPath()
{
    static const QString path = resolvedBinaryPath(u"yt-dlp"_s, locations());
    return path;
}

QString AppServices::ffmpegPath()
{
    static const QString path = resolvedBinaryPath(u"ffmpeg"_s, locations());
    return path;
}

// The services below are never destroyed: the manager's and the watcher's threads use them
// until the very end of the process, also while static objects are being torn down.

const YtdlpClient &AppServices::ytdlpClient()
{
    static const YtdlpClient *client = new YtdlpClient(ytdlpPath());
    return *client;
}

const YtdlpUpdater &AppServices::ytdlpUpdater()
{
    static const YtdlpUpdater *updater =
        new YtdlpUpdater(ytdlpPath(), QDir(locations().appDataDirectory).filePath(u"bin"_s));
    return *updater;
}

const DenoInstaller &AppServices::denoInstaller()
{
    static const DenoInstaller *installer =
        new DenoInstaller(QDir(locations().appDataDirectory).filePath(u"bin"_s));
    return *installer;
}

const DownloadRepository &AppServices::downloadRepo()
{
    static const DownloadRepository *repo = new DownloadRepository(AppDatabase::shared().dbQueue());
    return *repo;
}

const UrlHistoryRepository &AppServices::urlHistoryRepo()
{
    static const UrlHistoryRepository *repo = new UrlHistoryRepository(AppDatabase::shared().dbQueue());
    return *repo;
}

const WatchedChannelRepository &AppServices::watchedChannelRepo()
{
    static const WatchedChannelRepository *repo =
        new WatchedChannelRepository(AppDatabase::shared().dbQueue());
    return *repo;
}

DownloadManager &AppServices::downloadManager()
{
    // Children it still follows at exit have already been asked to end by the quit sequence.
    static DownloadManager *manager = new DownloadManager(
        ytdlpPath(), ffmpegPath(), downloadRepo(), initialConcurrencyLimit());
    return *manager;
}

// A shared_ptr built from an empty owner and a raw pointer points at the service but counts and
// deletes nothing, so dropping its last copy leaves the service in place.
ChannelWatcher &AppServices::channelWatcher()
{
    // The collaborators live for the whole process: hand them over without ownership.
    static ChannelWatcher *watcher = new ChannelWatcher(
        std::shared_ptr<const PlaylistDumping>(std::shared_ptr<void>(), &ytdlpClient()),
        watchedChannelRepo(),
        std::shared_ptr<DownloadStarting>(std::shared_ptr<void>(), &downloadManager()));
    return *watcher;
}
