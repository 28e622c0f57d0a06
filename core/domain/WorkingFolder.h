#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// What a download's working folder says about itself, so that the next start can finish what
// a crash or a quit cut short: whose folder it is, and, once yt-dlp is done, which finished
// files are to be placed and which of them already are. Both notes are hidden files in the
// folder; writing them is best effort (a folder without them is simply kept whole).
class WorkingFolder final
{
public:
    struct Description
    {
        QString url;
        QString outputDir;
        bool splitChapters = false;
        QStringList files; // the finished files to place, the main file last; empty while running
        // yt-dlp said a video of this download is an entry of a playlist: a run cut short may
        // have had more to come.
        bool playlist = false;
    };

    explicit WorkingFolder(QString path);

    void describe(const Description &description) const;
    std::optional<Description> description() const;
    // Notes a file yt-dlp reported as finished, the moment it says so; at the next start, what
    // a run cut short left in its folder without such a note is only parts of a download.
    void noteReported(const QString &file) const;
    QStringList reportedFiles() const;
    void notePlaced(const QString &file, const QString &placedAt) const;
    // Where each noted file was placed.
    QHash<QString, QString> placedFiles() const;

private:
    QString m_path;
};
