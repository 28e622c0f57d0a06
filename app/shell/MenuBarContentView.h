#pragma once

#include <QMenu>

class AppNavigationState;
class MenuBarStatsViewModel;
class QAction;

// The tray item's menu: the number of running downloads, then show, settings and quit.
// Quitting is only asked for (quitRequested); whoever owns the application runs the quit
// sequence.
class MenuBarContentView final : public QMenu
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuBarContentView)

public:
    MenuBarContentView(MenuBarStatsViewModel &stats, AppNavigationState &navigation, QWidget *parent = nullptr);

    QAction *countAction() const { return m_count; }
    QAction *showAction() const { return m_show; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }

Q_SIGNALS:
    void quitRequested();

private:
    void retranslate();
    void showCount();
    void openSettings();

    MenuBarStatsViewModel &m_stats;
    AppNavigationState &m_navigation;
    QAction *m_count = nullptr;
    QAction *m_show = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
};
