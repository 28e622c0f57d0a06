#pragma once

#include "LibraryDownloadsModel.h"
#include "RecentLinksModel.h"

#include "data/DownloadRepository.h"
#include "data/UrlHistoryRepository.h"
#include "domain/StartDownloadRequest.h"

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class AppNavigationState;
class DownloadStarting;

// The Library screen's state: the finished downloads and the recently fetched links with their
// search. Lives on the GUI thread; every store call runs on the store's reading thread. The
// downloads are read again when this process writes the store, and while the screen is shown
// also every two seconds if another program wrote it; only the rows around the ones in view
// are read, and they change by the difference alone.
class LibraryViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryViewModel)

public:
    enum class Tab { downloads, recent };
    static constexpr std::chrono::milliseconds refreshInterval {2000};
    static constexpr qint64 recentLimit = 200;

    // Opens a file with the desktop's default application; false when it could not.
    using FileOpener = std::function<bool(const QString &path)>;

    LibraryViewModel(DownloadRepository downloads, UrlHistoryRepository history, DownloadStarting &starter,
                     AppNavigationState &navigation, FileOpener openFile = defaultFileOpener(),
                     QObject *parent = nullptr);

    // Made on first use on the shared services and kept until the process ends.
    static LibraryViewModel &shared();
    // The desktop's default application, for a file that exists.
    static FileOpener defaultFileOpener();
    // The status's text: "queue.waiting", "library.status.downloading", ... in the current language.
    static QString statusLabel(DownloadStatus status);

    Tab tab() const { return m_tab; }
    // Every assignment runs the tab change, also of the tab already shown.
    void setTab(Tab tab);

    LibraryDownloadsModel *downloadsModel() const { return m_downloadsModel; }
    RecentLinksModel *recentModel() const { return m_recentModel; }
    // The records held around the rows in view: all of them while the history is shorter than
    // the model's window.
    const QList<Download> &records() const { return m_downloadsModel->window(); }
    const QList<UrlHistoryEntry> &recentLinks() const { return m_recentLinks; }
    QString recentSearch() const { return m_recentSearch; }
    void setRecentSearch(const QString &search);
    // The recent links whose title followed by their link holds the search (blanks trimmed, any case).
    QList<UrlHistoryEntry> filteredRecent() const;
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // Listed records that a quit or crash interrupted and that were not started again since
    // (no later record of the same link, format and folder), oldest first.
    const QList<Download> &interruptedRecords() const { return m_interrupted; }

    void start();
    bool isStarted() const { return m_started; }
    // Whether the screen is in view; the two-second look for other programs' writes runs
    // only then.
    void setShown(bool shown);
    void refresh();

    void open(const QString &path);
    // Starts the record's download again, as a new record, with today's settings.
    QFuture<void> retry(const Download &record);
    // Retries every interrupted record, oldest first, then shows the Queue.
    QFuture<void> retryInterrupted();
    void refetch(const QString &url);
    // Removes the record only; the downloaded file stays where it is.
    QFuture<void> deleteDownload(const Download &record);
    QFuture<void> deleteRecent(const UrlHistoryEntry &entry);
    QFuture<void> clearRecent();

    static StartDownloadRequest retryRequest(const Download &record);

Q_SIGNALS:
    void tabChanged();
    void recordsChanged();
    void recentLinksChanged();
    void recentSearchChanged();
    void errorMessageChanged();
    void interruptedRecordsChanged();

private:
    struct Read;
    void store(quint64 generation, const Read &read);
    void loopAgain(quint64 generation);
    void readFailed(quint64 generation, const char *why);
    QFuture<void> reloadRecent();
    void setRecentLinks(const QList<UrlHistoryEntry> &links);
    void setErrorMessage(const QString &message);
    void setInterrupted(const QList<Download> &records);
    QFuture<qint64> startRetry(const Download &record);

    const DownloadRepository m_downloads;
    const UrlHistoryRepository m_history;
    DownloadStarting &m_starter;
    AppNavigationState &m_navigation;
    const FileOpener m_openFile;
    LibraryDownloadsModel *m_downloadsModel = nullptr;
    RecentLinksModel *m_recentModel = nullptr;
    Tab m_tab = Tab::downloads;
    QList<UrlHistoryEntry> m_recentLinks;
    QString m_recentSearch;
    std::optional<QString> m_errorMessage;
    QList<Download> m_interrupted;
    std::optional<qint64> m_readAtChangeCount;
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_shown = false;
    QTimer m_loop;
};
