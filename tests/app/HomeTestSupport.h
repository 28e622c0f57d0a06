#pragma once

#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "data/UrlHistoryRepository.h"
#include "domain/DownloadManager.h"
#include "screens/home/HomeViewModel.h"
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"

#include "FixtureSite.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Hands every request to the real download manager and keeps a copy, so that a test can
// compare the exact request a screen built.
class RecordingStarter final : public DownloadStarting
{
public:
    explicit RecordingStarter(DownloadManager &manager) : m_manager(manager) {}

    QFuture<qint64> start(const StartDownloadRequest &request) override
    {
        requests.append(request);
        return m_manager.start(request);
    }

    QList<StartDownloadRequest> requests;

private:
    DownloadManager &m_manager;
};

// The Home screen's collaborators on real parts: an in-memory database, a download manager
// running the given yt-dlp, a navigation state of its own and a clipboard the test writes.
struct HomeHarness
{
    explicit HomeHarness(const QString &ytdlpPath = FixtureSite::ytDlpPath(),
                         std::chrono::milliseconds timeout = YtdlpClient::commandTimeout)
        : database(AppDatabase::inMemory()), downloads(database.dbQueue()),
          history(database.dbQueue()),
          manager(std::make_unique<DownloadManager>(ytdlpPath, FixtureSite::ffmpegPath(),
                                                    downloads, 3)),
          starter(*manager), client(ytdlpPath, timeout)
    {
    }

    ~HomeHarness() { manager->terminateAll(); }

    HomeViewModel::Dependencies dependencies()
    {
        return {client, &starter, history, &navigation,
                [this] { return clipboard; }};
    }

    QStringList recentLinks() const
    {
        QStringList links;
        for (const UrlHistoryEntry &entry : history.list(-1))
            links.append(entry.url);
        return links;
    }

    AppDatabase database;
    DownloadRepository downloads;
    UrlHistoryRepository history;
    std::unique_ptr<DownloadManager> manager;
    RecordingStarter starter;
    YtdlpClient client;
    AppNavigationState navigation;
    std::optional<QString> clipboard;
};

// The Home tests' site, started, with their settings kept in `dir` and the videos they fetch:
// "one" and "two", "warned" (extraction warns), "broken" (extraction fails) and "slow"
// (extraction takes a minute). False, with the reason in the site's errorString(), when the
// site cannot start.
inline bool startHomeSite(FixtureSite &site, const QTemporaryDir &dir)
{
    using namespace Qt::StringLiterals;
    if (!site.start())
        return false;
    AppSettings::setStore(std::make_shared<QSettings>(dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    AppSettings::setOutputDir(dir.filePath(u"out"_s));
    FixtureVideo warned;
    warned.title = u"Warned"_s;
    warned.warning = u"careful"_s;
    FixtureVideo broken;
    broken.title = u"Broken"_s;
    broken.error = u"Private video"_s;
    FixtureVideo slow;
    slow.title = u"Slow"_s;
    slow.extractionSeconds = 60;
    return site.setVideo(u"warned"_s, warned) && site.setVideo(u"one"_s, u"One"_s)
           && site.setVideo(u"slow"_s, slow)
           && site.setVideo(u"two"_s, u"Two"_s) && site.setVideo(u"broken"_s, broken);
}

// Process ids of the running processes whose command line holds `needle`.
inline QList<int> processesWith(const QString &needle)
{
    QList<int> found;
    const QByteArray wanted = needle.toUtf8();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(wanted))
            found.append(pid);
    }
    return found;
}
