#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

// How a person finds the running application again when the desktop has no tray for its icon
// (GNOME without extensions, a bare window manager), so that it never runs on unseen.
// GUI thread only.
//
// Closing the window: with a tray it hides, as everywhere. Without one, the application quits
// when no download is unfinished and no channel is watched. Otherwise the window hides and one
// notice says that the application keeps working, with a button that brings the window back;
// closing again replaces that notice rather than adding another. When even the notice cannot
// be shown, the window is minimised instead, so that the task bar still leads back to it.
//
// Starting hidden (`--background`): with a tray the window stays hidden. Without one, a tray is
// waited for a few seconds (at login the panel may start after the application); then the
// notice is posted, and when it cannot be shown either, the window is.
class TraylessFallback final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TraylessFallback)

public:
    // How long a launch without the window waits for a tray before it posts the notice.
    static constexpr std::chrono::milliseconds defaultTrayWait{8000};

    struct Collaborators
    {
        // The application's icon sits in a tray now.
        std::function<bool()> trayReachable;
        // Whether a download is unfinished or a channel watched; a failure counts as yes.
        std::function<QFuture<bool>()> hasWork;
        // Posts the notice; answers whether it was shown.
        std::function<QFuture<bool>()> postNotice;
        // The quit sequence.
        std::function<void()> quit;
        // Brings the window back to the front.
        std::function<void()> showWindow;
    };

    TraylessFallback(QWidget *window, Collaborators collaborators,
                     std::chrono::milliseconds trayWait = defaultTrayWait, QObject *parent = nullptr);

    // The window's close button was pressed.
    void closeRequested();
    // The application was started to run without its window.
    void startHidden();
    // A tray came or went.
    void trayChanged();

    // For tests: waiting for a tray after startHidden().
    bool isWaitingForTray() const { return m_trayWait.isActive(); }

private:
    void finishClose(quint64 request, bool hasWork);
    void trayWaitEnded();

    QPointer<QWidget> m_window;
    Collaborators m_collaborators;
    QTimer m_trayWait;
    // Answers to a close request older than the latest are dropped.
    quint64 m_closeRequest = 0;
};
