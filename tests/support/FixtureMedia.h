#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The media files the fixture site serves: made by ffmpeg from its test sources once per test
// process, into a temporary folder that is removed when the process ends.
//   progressive.mp4        640x360 H.264 + AAC, 6 s, a key frame every second
//   dash/manifest.mpd      DASH: video-only 192x144 and 320x240, audio-only AAC, 2 s segments
//   thumb.jpg              320x180
// Every video of the site shares them; only titles and ids differ.
class FixtureMedia final
{
public:
    static constexpr int durationSeconds = 6;
    static constexpr int progressiveHeight = 360;
    static constexpr int dashHeights[] = {144, 240};

    // Made on first use; a failure is kept, so every later caller sees the same reason.
    static const FixtureMedia &shared();

    bool isValid() const { return m_errorString.isEmpty(); }
    QString errorString() const { return m_errorString; }
    QString folder() const { return m_dir.path(); }
    qint64 progressiveBytes() const { return m_progressiveBytes; }

    // Three chapters of two seconds each, in order.
    static QStringList chapterTitles();
    // The "media" section of the catalogue: what the test extractor reports for every video.
    QJsonObject catalogueSection() const;

private:
    FixtureMedia();
    Q_DISABLE_COPY_MOVE(FixtureMedia)

    QString generate();

    QTemporaryDir m_dir;
    QString m_errorString;
    qint64 m_progressiveBytes = 0;
};
