#pragma once

#include "FixtureChannelEntry.h"
#include "FixtureVideo.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A loopback video site that the real yt-dlp can download from: fixture_server.py serves the
// media of FixtureMedia and a catalogue (catalogue.json) of videos and channels, and the test
// extractor in yt_dlp_plugins/ turns the site's links into titles, thumbnails, chapters and
// formats. start() puts that extractor on PYTHONPATH, so every yt-dlp the test process starts
// afterwards uses it. The catalogue can be rewritten at any time; yt-dlp reads it on each run.
// See tests/fixtures/README.md for the link shapes.
class FixtureSite final
{
public:
    FixtureSite();
    ~FixtureSite();
    Q_DISABLE_COPY_MOVE(FixtureSite)

    // Makes the media (once per process), starts the server and sets up the environment.
    // False when anything the site needs is missing or broken; errorString() says what.
    [[nodiscard]] bool start();
    QString errorString() const { return m_errorString; }

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    QString videoUrl(const QString &videoId) const;
    QString channelUrl(const QString &name) const;
    // A playlist page link of the site the application recognises by its "list" item; yt-dlp
    // (with the fixture extractor) answers it with the channel `channelName` of this site.
    static QString recognisedPlaylistUrl(const QString &channelName);
    // A video of exactly `bytes` bytes that needs no catalogue entry; its id and title are
    // "sized-<bytes>" or "sized-<bytes>-at-<bytesPerSecond>".
    QString sizedVideoUrl(qint64 bytes, qint64 bytesPerSecond = 0) const;
    // Direct links to what the extractor reports, for comparisons.
    QString thumbnailUrl() const;
    QString fileUrl(const QString &path) const;

    // Catalogue changes are written at once (atomically); false if the write failed.
    [[nodiscard]] bool setVideo(const QString &videoId, const FixtureVideo &video);
    [[nodiscard]] bool setVideo(const QString &videoId, const QString &title);
    [[nodiscard]] bool removeVideo(const QString &videoId);
    // Entries newest first, as a channel page lists them.
    [[nodiscard]] bool setChannel(const QString &name, const QString &title,
                                  const QList<FixtureChannelEntry> &entries);
    // A new upload: the entry becomes the channel's newest (the channel is made if needed).
    [[nodiscard]] bool prependToChannel(const QString &name, const FixtureChannelEntry &entry);
    [[nodiscard]] bool removeChannel(const QString &name);

    static QString ytDlpPath();
    static QString ffmpegPath();
    static QString ffprobePath();
    static QString python3Path();
    // The folder holding fixture_server.py and yt_dlp_plugins/.
    static QString fixturesDir();

private:
    QString checkTools() const;
    QString startServer();
    static void addPluginToEnvironment();
    bool writeCatalogue();
    QJsonObject catalogue() const;

    QTemporaryDir m_root;
    QProcess m_server;
    quint16 m_port = 0;
    QString m_errorString;
    QMap<QString, FixtureVideo> m_videos;
    QMap<QString, QString> m_channelTitles;
    QMap<QString, QList<FixtureChannelEntry>> m_channelEntries;
};
