// fetchVideoInfo against the loopback site, side by side with the same "yt-dlp -j" command run
// directly: the client's own cost is the ratio of the medians.
//
//   fetch_video_info_bench [runs]   (default 10)

#include "domain/YtdlpClient.h"

#include "AwaitFuture.h"
#include "FixtureSite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double directRunMs(const QString &url)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(FixtureSite::ytDlpPath(), YtdlpClient::fetchArguments(url, std::nullopt, std::nullopt));
    process.waitForFinished(-1);
    process.readAllStandardOutput();
    return timer.nsecsElapsed() / 1e6;
}

double clientFetchMs(const YtdlpClient &client, const QString &url)
{
    QElapsedTimer timer;
    timer.start();
    awaitResult(client.fetchVideoInfo(url, std::nullopt, std::nullopt), 120000);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    QTextStream out(stdout);

    FixtureSite site;
    if (!site.start() || !site.setVideo(u"bench"_s, u"Bench clip"_s)) {
        out << "fixture site failed: " << site.errorString() << "\n";
        return 1;
    }
    const QString url = site.videoUrl(u"bench"_s);
    const YtdlpClient client(FixtureSite::ytDlpPath());
    clientFetchMs(client, url); // warm the caches of both paths alike
    directRunMs(url);

    QList<double> direct, viaClient;
    for (int i = 0; i < runs; ++i) { // interleaved, so drift hits both alike
        direct.append(directRunMs(url));
        viaClient.append(clientFetchMs(client, url));
    }
    out << "runs: " << runs << "\n";
    out << "yt-dlp -j directly: median " << median(direct) << " ms\n";
    out << "fetchVideoInfo:     median " << median(viaClient) << " ms\n";
    out << "ratio of medians:   " << median(viaClient) / median(direct) << "\n";
    return 0;
}
