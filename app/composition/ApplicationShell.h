#pragma once

#include "shell/ScreenFactories.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AppNavigationState;
class AppUpdateNotice;
class AppUpdater;
class HideInsteadOfCloseDelegate;
class MainWindow;
class MenuBarContentView;
class MenuBarStatsViewModel;
class QApplication;
class QSystemTrayIcon;
class ThemeController;
class TraylessFallback;
class TrayPresence;

// The application's outer frame: the main window (whose close button hides it), the tray
// item with its menu, the menu commands, and the theme. Start-up work is not its business;
// what start-up code wires into it:
//  - setQuitHandler(): what a quit request runs (tray, menu, Ctrl+Q, and whatever else calls
//    requestQuit(), e.g. SIGTERM handling). Without a handler a request quits at once.
//  - WindowPresenter::showMainWindow(): brings the window back (reopen, notification clicks).
//  - AppNavigationState: the section the window shows (notification routes).
//  - ThemeController::applyTheme() / setTheme(): the theme, applied here once at start.
// Where the desktop may have no tray (TrayPresence), the tray icon is made once a tray is
// there, and closing the window without one goes as TraylessFallback says.
// GUI thread only.
class ApplicationShell final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApplicationShell)

public:
    struct Parts
    {
        AppNavigationState &navigation;
        MenuBarStatsViewModel &stats;
        ThemeController &theme;
        AppUpdater *updater = nullptr; // null or unavailable: no update command
        ScreenFactories screens = {};
        // Whether the desktop has a tray. Null: one is taken for granted, the icon is made at
        // once and closing the window only hides it.
        TrayPresence *trayPresence = nullptr;
        // For a desktop without a tray (TraylessFallback): whether any download is unfinished
        // or any channel watched (unset: always), and the notice that the application keeps
        // working, answering whether it was shown (unset: never).
        std::function<QFuture<bool>()> hasBackgroundWork = {};
        std::function<QFuture<bool>()> postKeepsRunningNotice = {};
    };

    // The shared instances, with the placeholder screens.
    static Parts sharedParts();
    // Names, version and icon of the application; closing the last window does not quit.
    static void configureApplication();
    // The version the application was built as.
    static QString version();

    explicit ApplicationShell(Parts parts, QObject *parent = nullptr);
    ~ApplicationShell() override;

    // Shows the main window and installs the tray item, which appears whenever the desktop has
    // a tray, also one that starts later.
    void show();
    // Starts without showing the main window: the tray item, or without a tray the notice of
    // TraylessFallback, leads to it.
    void startHidden();
    // Whether the tray icon sits in a tray the desktop shows now.
    bool isTrayReachable() const;

    MainWindow &mainWindow() const { return *m_window; }
    MenuBarContentView &trayMenu() const { return *m_trayMenu; }
    // Null before show().
    QSystemTrayIcon *trayIcon() const { return m_tray; }

    using QuitHandler = std::function<void()>;
    void setQuitHandler(QuitHandler handler);
    // Runs the quit handler, or quits the event loop when none is set.
    void requestQuit();

Q_SIGNALS:
    // isTrayReachable() may have changed.
    void trayChanged();

private:
    enum class TrayKind { none, xembed, statusNotifier };

    void followTray();
    void trayPresenceChanged();
    void installTrayIcon();
    void closeRequested();

    Parts m_parts;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<MenuBarContentView> m_trayMenu;
    HideInsteadOfCloseDelegate *m_closeDelegate = nullptr;
    AppUpdateNotice *m_updateNotice = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    // The kind of tray Qt put the icon in: the one there when it was made. Qt chooses once
    // per process, so a StatusNotifier tray that comes after the icon was made for an XEmbed
    // one (or the other way round) does not get it.
    TrayKind m_trayKind = TrayKind::none;
    bool m_followingTray = false;
    TraylessFallback *m_fallback = nullptr;
    QuitHandler m_quitHandler;
};
