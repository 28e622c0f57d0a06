/*
 * Holds the state behind the Library screen and carries out its actions. Store calls made here run
 * on the StoreReadPool with copies of the repositories, and their results return to this object's
 * thread, where its members are changed, so no lock is needed. A refresh compares the store's
 * change count with that of the last accepted read and lists the interrupted records when they
 * differ, while a generation number drops answers that a newer refresh has overtaken. Recent links
 * are read separately, when their tab is chosen and after a delete or clear. Polling needs both
 * start() and setShown(true).
 */
#include "LibraryViewModel.h"

#include "domain/DownloadManager.h"
#include "domain/DownloadStarting.h"
#include "i18n/Localization.h"
#include "data/StoreChanges.h"
#include "screens/shared/StoreReadPool.h"
#include "services/AppNavigationState.h"
#include "services/AppServices.h"
#include "settings/AppSettings.h"
#include "settings/DownloadSettings.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFuture>
#include <QUrl>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// What one background read hands to store().
struct LibraryViewModel::Read
{
    qint64 changeCount = 0;
    std::optional<QList<Download>> interrupted; // absent: nothing was written since the last read
};

LibraryViewModel::LibraryViewModel(DownloadRepository downloads, UrlHistoryRepository history,
                                   DownloadStarting &starter, AppNavigationState &navigation, FileOpener openFile,
                                   QObject *parent)
    : QObject(parent)
    , m_downloads(std::move(downloads))
    , m_history(std::move(history))
    , m_starter(starter)
    , m_navigation(navigation)
    , m_openFile(std::move(openFile))
    , m_downloadsModel(new LibraryDownloadsModel(m_downloads, this))
    , m_recentModel(new RecentLinksModel(this))
{
    // Single shot, so the next wait begins when a read has been answered and slow reads cannot
    // pile up.
    m_loop.setSingleShot(true);
    m_loop.setInterval(refreshInterval);
    connect(&m_loop, &QTimer::timeout, this, &LibraryViewModel::refresh);
}

// Made on the first call and never deleted, which keeps it out of the destruction of statics at
// exit.
LibraryViewModel &LibraryViewModel::shared()
{
    static LibraryViewModel *const viewModel =
        new LibraryViewModel(AppServices::downloadRepo(), AppServices::urlHistoryRepo(),
                             AppServices::downloadManager(), AppNavigationState::shared());
    return *viewModel;
}

LibraryViewModel::FileOpener LibraryViewModel::defaultFileOpener()
{
    // The desktop's opener runs detached and reports nothing about the file itself, so a file
    // that has gone away is caught here.
    return [](const QString &path) {
        // isFile() is also false for a folder and for an empty path, so neither reaches the
        // desktop and the caller gets false.
        return QFileInfo(path).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
}

QString LibraryViewModel::statusLabel(DownloadStatus status)
{
    switch (status) {
    case DownloadStatus::queued:
        return t(u"queue.waiting");
    case DownloadStatus::downloading:
        return t(u"library.status.downloading");
    case DownloadStatus::completed:
        return t(u"library.status.completed");
    case DownloadStatus::error:
        return t(u"library.status.error");
    case DownloadStatus::canceled:
        return t(u"library.status.canceled");
    }
    // Reached by a value with no case above. Leaving out a default label lets the compiler warn
    // when a status has no case.
    return {};
}

// The signal is sent on a real change, but choosing Recent reads the links again even if it was
// already the tab. The signal goes first, so the screen switches with the links it has and is
// updated when the read ends.
void LibraryViewModel::setTab(Tab tab)
{
    const bool changed = tab != m_tab;
    m_tab = tab;
    if (changed)
        Q_EMIT tabChanged();
    if (tab == Tab::recent)
        reloadRecent();
}

// The text is kept as typed and trimmed only for matching, so the search field is not altered
// under the user. The rows are replaced before the signal, so listeners find them in place.
void LibraryViewModel::setRecentSearch(const QString &search)
{
    if (search == m_recentSearch)
        return;
    m_recentSearch = search;
    m_recentModel->replace(filteredRecent());
    Q_EMIT recentSearchChanged();
}

// Matches without regard to case, in title or link, and keeps the order of the links. A search of
// " Cat " becomes "cat" and finds the title "My Cats"; one of spaces alone gives the whole list.
QList<UrlHistoryEntry> LibraryViewModel::filteredRecent() const
{
    const QString needle = trimmedHorizontalSpace(m_recentSearch).toString().toLower();
    if (needle.isEmpty())
        return m_recentLinks;
    QList<UrlHistoryEntry> matching;
    for (const UrlHistoryEntry &entry : m_recentLinks)
        if ((entry.title + entry.url).toLower().contains(needle))
            matching.append(entry);
    return matching;
}

// A second call does nothing, which keeps the write signal connected once.
void LibraryViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    // This process's writes are announced; another program's are seen by the change count,
    // read every two seconds while the screen is shown.
    connect(&m_downloads.changes(), &StoreChanges::written, this, &LibraryViewModel::refresh);
    refresh();
}

// Showing reads at once instead of waiting for the timer. Hiding stops the timer, but announced
// writes still cause a refresh.
void LibraryViewModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (!shown)
        m_loop.stop();
    else if (m_started)
        refresh();
}

// The pool's step captures copies of the repository and the last count, so it touches no member
// from another thread. Of the two failure handlers, the first takes standard exceptions and the
// second whatever is left.
void LibraryViewModel::refresh()
{
    const quint64 generation = ++m_generation;
    QtFuture::makeReadyFuture()
        .then(&StoreReadPool::pool(),
              [repository = m_downloads, seen = m_readAtChangeCount] {
                  // The count is read before the list. If a write raises it from 7 to 8 in
                  // between, 7 is stored and the next refresh lists again; the other order could
                  // store 8 with a list from before the write.
                  Read read {repository.changeCount(), std::nullopt};
                  if (read.changeCount != seen)
                      read.interrupted = repository.listInterrupted();
                  return read;
              })
        .then(this, [this, generation](const Read &read) { store(generation, read); })
        .onFailed(this, [this, generation](const std::exception &error) { readFailed(generation, error.what()); })
        .onFailed(this, [this, generation] { readFailed(generation, "unknown error"); });
}

// The loop is set going first, because a read that found nothing new must also lead to the next
// one. The count is stored just for an accepted list, so a dropped or failed read leaves the old
// count and the change is seen again.
void LibraryViewModel::store(quint64 generation, const Read &read)
{
    loopAgain(generation);
    if (generation != m_generation || !read.interrupted)
        return;
    m_readAtChangeCount = read.changeCount;
    m_downloadsModel->refresh();
    setInterrupted(*read.interrupted);
}

void LibraryViewModel::readFailed(quint64 generation, const char *why)
{
    // Not shown, nothing else would read again until the next write: a store that was busy
    // is asked once more after the usual wait.
    qWarning("The Library could not read the store: %s", why);
    // Unlike loopAgain(), this does not ask whether the screen is shown. Once a read succeeds
    // while hidden, loopAgain() lets the loop end.
    if (m_started && generation == m_generation)
        m_loop.start();
}

// An overtaken answer leaves the timer alone, since the newer read will start it. A read still
// running when the screen is hidden does not restart it either.
void LibraryViewModel::loopAgain(quint64 generation)
{
    if (m_started && m_shown && generation == m_generation)
        m_loop.start();
}

void LibraryViewModel::setInterrupted(const QList<Download> &records)
{
    if (records == m_interrupted)
        return;
    m_interrupted = records;
    Q_EMIT interruptedRecordsChanged();
}

// The returned future finishes after the links are set, and also finishes normally when the read
// fails, so callers can wait on it for the end of the reload.
QFuture<void> LibraryViewModel::reloadRecent()
{
    return QtFuture::makeReadyFuture()
        .then(&StoreReadPool::pool(), [history = m_history] { return history.list(recentLimit); })
        .then(this, [this](const QList<UrlHistoryEntry> &links) { setRecentLinks(links); })
        .onFailed(this, [] {}); // the list stays as it was
}

void LibraryViewModel::setRecentLinks(const QList<UrlHistoryEntry> &links)
{
    if (links == m_recentLinks)
        return;
    m_recentLinks = links;
    // The filter is applied to the new links too, so a search in force survives a reload.
    m_recentModel->replace(filteredRecent());
    Q_EMIT recentLinksChanged();
}

void LibraryViewModel::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void LibraryViewModel::open(const QString &path)
{
    if (!m_openFile(path))
        setErrorMessage(t(u"library.openError"));
}

StartDownloadRequest LibraryViewModel::retryRequest(const Download &record)
{
    // Today's settings, but the record's own link, format, folder and working data.
    DownloadSettings settings = DownloadSettings::read();
    // Replaced before request() is called, so the request is built with the record's folder.
    settings.outputDir = record.outputDir;
    StartDownloadRequest request = settings.request(record.url, record.title, record.formatSelector, false, false);
    request.continues = record.id;
    return request;
}

// Turns a failed start into an error message and the id -1, so the callers test for an id of 0 or
// more and need no failure handler for the start.
QFuture<qint64> LibraryViewModel::startRetry(const Download &record)
{
    return m_starter.start(retryRequest(record))
        .onFailed(this, [this](const std::exception &error) -> qint64 {
            setErrorMessage(t(u"library.retryError") + u": "_s + QString::fromUtf8(error.what()));
            return -1;
        })
        .onFailed(this, [this]() -> qint64 {
            setErrorMessage(t(u"library.retryError"));
            return -1;
        });
}

// Moves to the queue only on success; after a failure the user stays where the error is shown.
QFuture<void> LibraryViewModel::retry(const Download &record)
{
    return startRetry(record).then(this, [this](qint64 id) {
        if (id >= 0) {
            m_navigation.setSelectedSection(SidebarSection::queue);
            refresh();
        }
    });
}

QFuture<void> LibraryViewModel::retryInterrupted()
{
    // Started one after another in this order: the manager takes its requests first come,
    // first served, so the oldest is the first to run or wait.
    QList<QFuture<qint64>> starts;
    for (const Download &record : std::as_const(m_interrupted))
        starts.append(startRetry(record));
    // Waits for every start, so the section changes at most once. Results of -1, 12 and -1 open
    // the queue; -1 and -1 do not. With no records the combined future is ready at once and only
    // the refresh happens.
    return QtFuture::whenAll(starts.begin(), starts.end()).then(this, [this](const QList<QFuture<qint64>> &done) {
        if (std::any_of(done.cbegin(), done.cend(), [](const QFuture<qint64> &start) { return start.result() >= 0; }))
            m_navigation.setSelectedSection(SidebarSection::queue);
        refresh();
    });
}

void LibraryViewModel::refetch(const QString &url)
{
    // The link is set before the section, so it is already there when the change of section is
    // announced.
    m_navigation.setPendingFetchUrl(url);
    m_navigation.setSelectedSection(SidebarSection::home);
}

// A standard exception from remove() skips the refresh and goes to the handler, which reports it.
QFuture<void> LibraryViewModel::deleteDownload(const Download &record)
{
    return QtFuture::makeReadyFuture()
        .then(&StoreReadPool::pool(), [repository = m_downloads, id = record.id.value_or(-1)] {
            repository.remove(id);
        })
        .then(this, [this] { refresh(); })
        .onFailed(this, [this](const std::exception &error) {
            setErrorMessage(t(u"library.deleteError") + u": "_s + QString::fromUtf8(error.what()));
        });
}

// The exception is caught inside the pool's step because a failed step would skip the reload after
// it. unwrap() flattens the nested future, so the caller's future ends when the reload does, not
// when it begins.
QFuture<void> LibraryViewModel::deleteRecent(const UrlHistoryEntry &entry)
{
    return QtFuture::makeReadyFuture()
        .then(&StoreReadPool::pool(), [history = m_history, id = entry.id.value_or(-1)] {
            try {
                history.remove(id);
            } catch (...) {
                // Not reported: the list is read again either way.
            }
        })
        .then(this, [this] { return reloadRecent(); })
        .unwrap();
}

// Follows the same path as deleteRecent(). When the reload brings an empty list in place of a
// filled one, recentLinksChanged is sent and the screen hides its clear button.
QFuture<void> LibraryViewModel::clearRecent()
{
    return QtFuture::makeReadyFuture()
        .then(&StoreReadPool::pool(), [history = m_history] {
            try {
                history.clear();
            } catch (...) {
                // Not reported: the list is read again either way.
            }
        })
        .then(this, [this] { return reloadRecent(); })
        .unwrap();
}
