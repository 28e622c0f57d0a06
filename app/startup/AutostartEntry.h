#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

// Start at login: the XDG autostart entry that runs the application without its window when
// the user logs in, so that watched channels are checked from then on. The entry is the file
// $XDG_CONFIG_HOME/autostart/org.reelhold.Reelhold.desktop, and it is the only record of the
// choice: an entry removed or switched off elsewhere (a desktop's own start-up settings) shows
// as off here too.
//
// The file is read and written off the GUI thread (a home folder on a network volume may
// block for minutes), one operation at a time in the order asked. GUI thread only.
class AutostartEntry final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutostartEntry)

public:
    // `path`: the entry's file; `executable`: the program the entry starts.
    AutostartEntry(QString path, QString executable, QObject *parent = nullptr);
    // Waits for an operation under way.
    ~AutostartEntry() override;

    // The user's entry for the running program; made on first use and kept until the process
    // ends.
    static AutostartEntry &shared();
    static QString defaultPath();

    // Whether the entry is there and starts a program. One the desktop's own settings switched
    // off (Hidden=true, X-GNOME-Autostart-enabled=false) counts as off. Never fails: an entry
    // that cannot be read is off.
    QFuture<bool> isEnabled();
    // Writes the entry, in one step, over whatever was there, or removes it. Fails with the
    // file system's error.
    QFuture<void> setEnabled(bool on);

    // The entry's text for the program at `executable`, whose plain name the search path finds
    // as `foundOnPath` (empty when it finds none).
    static QByteArray contents(const QString &executable, const QString &foundOnPath);
    // The Exec value. The plain name when the search path finds this very program by it, so
    // that an upgrade that moves the file keeps working; otherwise the full path, quoted as
    // the freedesktop.org desktop entry format asks, so that no character of it (space,
    // quote, "$", "%") changes the command the desktop runs.
    static QString execValue(const QString &executable, const QString &foundOnPath);
    // Whether an entry's text starts its program at login.
    static bool startsAtLogin(const QByteArray &text);

private:
    QString m_path;
    QString m_executable;
    // One thread: the operations run in the order they were asked for.
    QThreadPool m_pool;
};
