// The loopback fixture site for the window suite, which is a Python program and cannot hold a
// FixtureSite itself. Prints what the application's environment needs to reach the site, then
// takes catalogue changes on standard input, one JSON object a line, answering each with "ok"
// or "error <reason>". Closing standard input stops the site, so the site never outlives the
// suite, however the suite ends.
//
//   {"video": "a1", "title": "My title", "bytes": 0, "rate": 0}
//   {"channel": "news", "title": "News", "entries": [["n2", "Newest"], ["n1", "Older"]]}

#include "FixtureSite.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

void answer(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString apply(FixtureSite &site, const QJsonObject &change)
{
    if (change.contains(u"video"_s)) {
        FixtureVideo video;
        video.title = change.value(u"title"_s).toString();
        video.sizedBytes = change.value(u"bytes"_s).toInteger();
        video.bytesPerSecond = change.value(u"rate"_s).toInteger();
        return site.setVideo(change.value(u"video"_s).toString(), video) ? QString() : site.errorString();
    }
    if (change.contains(u"channel"_s)) {
        QList<FixtureChannelEntry> entries;
        for (const QJsonValue &entry : change.value(u"entries"_s).toArray()) {
            const QJsonArray pair = entry.toArray();
            entries.append({pair.at(0).toString(), pair.at(1).toString(), true});
        }
        return site.setChannel(change.value(u"channel"_s).toString(), change.value(u"title"_s).toString(), entries)
            ? QString()
            : site.errorString();
    }
    return u"neither a video nor a channel"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    FixtureSite site;
    if (!site.start()) {
        std::fprintf(stderr, "the fixture site did not start: %s\n", qPrintable(site.errorString()));
        return 1;
    }
    // start() put these into this process's environment; the application needs them as well.
    answer(u"base "_s + site.baseUrl().toString());
    for (const char *name : {"PYTHONPATH", "PYTHONDONTWRITEBYTECODE", "REELHOLD_FIXTURE_BASE_URL"})
        answer(u"env %1=%2"_s.arg(QString::fromLatin1(name), qEnvironmentVariable(name)));
    answer(u"ready"_s);

    std::string line;
    while (std::getline(std::cin, line)) {
        QJsonParseError parseError;
        const QJsonDocument change = QJsonDocument::fromJson(QByteArray::fromStdString(line), &parseError);
        const QString error = change.isObject() ? apply(site, change.object()) : parseError.errorString();
        answer(error.isEmpty() ? u"ok"_s : u"error "_s + error);
    }
    return 0;
}
