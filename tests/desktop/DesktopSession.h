#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// A small X desktop of its own for a test: Xvfb on a display number the server picks itself
// (so parallel runs never collide), openbox as window manager, and on demand trayer as an
// XEmbed tray on a dark panel. Everything it starts ends with it. Needs xvfb, openbox, trayer,
// x11-utils and xdotool.
class DesktopSession final
{
public:
    struct Window
    {
        QString id;        // as xwininfo prints it, "0x..."
        QSize size;
        bool inTray = false; // embedded in the tray's panel
    };

    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Whether the server and the window manager came up; the reason when not.
    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString display() const { return m_display; }

    bool startTray();
    void stopTray();

    // `base` with DISPLAY pointing at this desktop and the xcb platform chosen.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // Runs an X tool (xdotool, xwininfo) on this desktop and answers its standard output.
    QString run(const QString &program, const QStringList &arguments) const;

    // The windows of a client by its class, in stacking order, with the tray's icons marked.
    QList<Window> windowsOf(const QString &windowClass) const;
    bool isViewable(const QString &windowId) const;

private:
    std::unique_ptr<QProcess> startProcess(const QString &program, const QStringList &arguments) const;
    static void end(std::unique_ptr<QProcess> &process);

    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_tray;
    QString m_display;
    QString m_error;
};
