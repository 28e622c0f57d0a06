#pragma once

#include "ScreenFactories.h"
#include "services/SidebarSection.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class AppNavigationState;
class QListView;
class QSplitter;
class QStackedWidget;
class SidebarModel;

// The main window's content: the sidebar of the five sections beside the selected section's
// screen. Home, Queue, Library and Watch are built once, with the content, and keep their
// state while other sections are shown; Settings is built each time it is selected and
// discarded when another section is. The sidebar list takes keyboard focus when the content
// is first shown and after every change of section, whoever made it.
class ContentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    static constexpr QSize minimumContentSize {700, 420};
    static constexpr int sidebarMinimumWidth = 160;
    static constexpr int sidebarIdealWidth = 180;

    explicit ContentView(AppNavigationState &navigation, ScreenFactories screens = {}, QWidget *parent = nullptr);

    // The section's screen; null for Settings while another section is selected.
    QWidget *screen(SidebarSection section) const;
    QWidget *currentScreen() const;
    QListView *sidebar() const { return m_sidebar; }
    SidebarModel *sidebarModel() const { return m_sidebarModel; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *makeScreen(SidebarSection section) const;
    void showSection(SidebarSection section);
    void sidebarRowActivated(const QModelIndex &current);
    void refreshSidebarPalette();

    AppNavigationState &m_navigation;
    ScreenFactories m_screens;
    SidebarModel *m_sidebarModel = nullptr;
    QListView *m_sidebar = nullptr;
    QStackedWidget *m_detail = nullptr;
    QHash<SidebarSection, QWidget *> m_keptScreens;
    QPointer<QWidget> m_settingsScreen;
    bool m_shownOnce = false;
};
