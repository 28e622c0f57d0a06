#pragma once

#include "shell/ScreenFactories.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

class AppNavigationState;
class AppUpdater;
class ContentView;
class QAction;
class QMenu;

// The main window: the sidebar content under a menu bar with About, the update check (only
// when the self-update component is available), Settings (Ctrl+,) and Quit (Ctrl+Q). On macOS
// Qt moves these into the application menu by their roles. Quitting is only asked for
// (quitRequested); the shell decides what a quit runs.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // `updater` may be null: a build without a release feed has no update command.
    MainWindow(AppNavigationState &navigation, AppUpdater *updater, ScreenFactories screens = {},
               QWidget *parent = nullptr);

    ContentView *contentView() const { return m_content; }
    QAction *aboutAction() const { return m_about; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }

Q_SIGNALS:
    void quitRequested();

private:
    void buildMenu(AppUpdater *updater);
    void retranslate();
    void openSettings();
    void showAbout();

    AppNavigationState &m_navigation;
    ContentView *m_content = nullptr;
    QMenu *m_appMenu = nullptr;
    QAction *m_about = nullptr;
    QAction *m_checkForUpdates = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
    QPointer<QMessageBox> m_aboutBox;
};
