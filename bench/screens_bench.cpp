// Prints what the Queue and Library screens cost the GUI thread over a real database file of
// many records (default 100000; give another count as the first argument): the longest the GUI
// thread spends (its own CPU time) on one refresh when nothing changed and when one row changed, the frame time
// of scrolling the Library from top to bottom, and the process's resident memory with the
// Library shown. Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise;
// SCREENS_BENCH_TRACE=1 lists every GUI-thread event over 3 ms on standard error.
#include "data/AppDatabase.h"
#include "data/DownloadRepository.h"
#include "data/UrlHistoryRepository.h"
#include "domain/DownloadManager.h"
#include "screens/library/LibraryView.h"
#include "screens/library/LibraryViewModel.h"
#include "screens/queue/QueueView.h"
#include "screens/queue/QueueViewModel.h"
#include "screens/shared/RowActionListView.h"
#include "screens/shared/StoreReadPool.h"
#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// CPU time of the calling thread: what it spent itself, not time it lost to other processes
// on a busy machine.
double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Times every event the GUI thread handles, outermost deliveries only.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        // Taken first: the receiver may delete itself while it handles the event.
        const char *receiverClass = receiver->metaObject()->className();
        const int eventType = int(event->type());
        const double start = threadMilliseconds();
        const bool handled = QApplication::notify(receiver, event);
        const double spent = threadMilliseconds() - start;
        if (qEnvironmentVariableIsSet("SCREENS_BENCH_TRACE") && spent > 3)
            std::fprintf(stderr, "  %.1f ms %s %d\n", spent, receiverClass, eventType);
        if (spent > longest) {
            longest = spent;
            longestWhat = QByteArray(receiverClass) + ' ' + QByteArray::number(eventType);
        }
        --m_depth;
        return handled;
    }

    double longest = 0;
    QByteArray longestWhat;

private:
    int m_depth = 0;
};

// Titles as people's downloads have them: 20 to 120 characters, Vietnamese and English mixed,
// each one different.
QString realisticTitle(int i)
{
    static const QString words = u"Hướng dẫn nấu phở bò Hà Nội chuẩn vị cho người mới bắt đầu — Tập đặc biệt mùa Tết "
                                 "Nguyên Đán, phỏng vấn nghệ sĩ Nhân dân về âm nhạc truyền thống và những câu chuyện "
                                 "chưa kể ở Sài Gòn xưa | Official Music Video 4K HDR (Live at Nhà hát Lớn)"_s;
    const int start = int((i * 7919u) % 60u);
    const int length = 20 + int((i * 104729u) % 101u);
    return words.mid(start, length) + u" #"_s + QString::number(i);
}

void fill(const DownloadRepository &downloads, const std::shared_ptr<DatabaseQueue> &queue, int count)
{
    queue->write([&](Database &database) {
        for (int i = 0; i < count; ++i) {
            const QString title = realisticTitle(i);
            const int kind = i % 50;
            const char *status = kind == 0 ? "error" : kind == 1 ? "canceled" : "completed";
            database.execute("INSERT INTO downloads (url, title, format_selector, output_dir, output_path, status, "
                             "error_message, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                             u"https://www.youtube.com/watch?v=%1"_s.arg(i, 11, 36, QLatin1Char('x')),
                             title,
                             u"bestvideo[height<=1080]+bestaudio/best"_s, u"/home/lan/Videos/Reelhold"_s,
                             kind > 1 ? std::optional(u"/home/lan/Videos/Reelhold/"_s + title + u" [%1].mp4"_s.arg(i))
                                      : std::nullopt,
                             QString::fromLatin1(status),
                             kind == 0 ? std::optional(DownloadRepository::interruptedErrorMessage) : std::nullopt,
                             u"2026-01-01 10:00:00.000"_s);
        }
    });
    for (int i = 0; i < 3; ++i)
        downloads.insert(u"https://www.example.org/running"_s, u"Running"_s, u"best"_s, u"/tmp"_s);
    for (int i = 0; i < 5; ++i)
        downloads.setStatus(downloads.insert(u"https://www.example.org/waiting"_s, u"Waiting"_s, u"best"_s, u"/tmp"_s),
                            DownloadStatus::queued);
}

// The longest the GUI thread spent on one refresh: the call itself, then each event of its
// answer (the reading thread's work is not counted).
double refreshCost(TimedApplication &app, const std::function<void()> &refresh)
{
    const double start = threadMilliseconds();
    refresh();
    const double call = threadMilliseconds() - start;
    StoreReadPool::pool().waitForDone();
    app.longest = 0;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return std::max(call, app.longest);
}

double worstOf(int runs, const std::function<double()> &measure)
{
    double worst = 0;
    for (int run = 0; run < runs; ++run)
        worst = std::max(worst, measure());
    return worst;
}

long residentKilobytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100'000;
    QTemporaryDir dir;
    AppSettings::setStore(std::make_shared<QSettings>(dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    const AppDatabase database(dir.filePath(u"wex-downloader.db"_s));
    const DownloadRepository downloads(database.dbQueue());
    DownloadManager manager(u"/bin/false"_s, std::nullopt, downloads, 3);
    fill(downloads, database.dbQueue(), count);
    // The application opens a file that exists; what filling it here left free on this thread's
    // heap is not the screens' and goes back to the system.
    malloc_trim(0);
    std::printf("resident memory before the screens: %.1f MB\n", double(residentKilobytes()) / 1024.0);

    AppNavigationState navigation;
    QHash<qint64, DownloadProgress> progress;
    QueueViewModel queue(downloads, manager, progress);
    LibraryViewModel library(downloads, UrlHistoryRepository(database.dbQueue()), manager, navigation);
    LibraryView *libraryView = nullptr;
    ScreenFactories screens;
    screens.queue = [&] { return new QueueView(queue); };
    screens.library = [&] { return libraryView = new LibraryView(library, navigation); };
    MainWindow window(navigation, nullptr, screens);
    navigation.setSelectedSection(SidebarSection::library);
    window.show();

    QElapsedTimer firstLoad;
    firstLoad.start();
    while (library.downloadsModel()->rowCount() < count || queue.downloads().size() < 8)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("records: %d in the file; first load of both screens %.0f ms (read off the GUI thread)\n", count,
                double(firstLoad.nsecsElapsed()) / 1e6);

    const auto unchanged = [&](const std::function<void()> &refresh) {
        return worstOf(5, [&] { return refreshCost(app, refresh); });
    };
    std::printf("Queue refresh, nothing changed: longest %.2f ms on the GUI thread\n",
                unchanged([&] { queue.refresh(); }));
    std::printf("Library refresh, nothing changed: longest %.2f ms on the GUI thread\n",
                unchanged([&] { library.refresh(); }));

    qint64 next = count + 9;
    const double queueChanged = worstOf(5, [&] {
        downloads.setStatus(downloads.insert(u"https://www.example.org/more"_s, u"More"_s, u"best"_s, u"/tmp"_s),
                            DownloadStatus::queued);
        return refreshCost(app, [&] { queue.refresh(); });
    });
    std::printf("Queue refresh, one row changed: longest %.2f ms on the GUI thread\n", queueChanged);
    const double libraryChanged = worstOf(5, [&] {
        downloads.setStatus(next++, DownloadStatus::completed); // a waiting one finishes: one row inserted
        return refreshCost(app, [&] { library.refresh(); });
    });
    std::printf("Library refresh, one row changed: longest %.2f ms on the GUI thread (%s)\n", libraryChanged, app.longestWhat.constData());
    const double libraryMiddle = worstOf(5, [&] {
        downloads.setStatus(count / 2 + next % 7, DownloadStatus::canceled); // a row mid-list changes
        return refreshCost(app, [&] { library.refresh(); });
    });
    std::printf("Library refresh, one row mid-list changed: longest %.2f ms on the GUI thread (%s)\n", libraryMiddle,
                app.longestWhat.constData());

    RowActionListView *list = libraryView->downloadsList();
    QScrollBar *bar = list->verticalScrollBar();
    std::vector<double> frames;
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->maximum() / 400)) {
        const double start = threadMilliseconds();
        bar->setValue(value);
        list->viewport()->repaint();
        frames.push_back(threadMilliseconds() - start);
    }
    std::sort(frames.begin(), frames.end());
    double sum = 0;
    for (const double frame : frames)
        sum += frame;
    std::printf("Library scroll top to bottom (%d px, %d rows): %zu frames, mean %.2f ms, 95th %.2f ms, worst %.2f ms\n",
                bar->maximum(), int(list->model()->rowCount()), frames.size(), sum / double(frames.size()), frames[frames.size() * 95 / 100], frames.back());
    std::printf("resident memory with the Library shown: %.1f MB\n", double(residentKilobytes()) / 1024.0);

    return 0;
}
