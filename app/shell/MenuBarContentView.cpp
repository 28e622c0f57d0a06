/*
 * Builds a menu with a count row on top and three commands below it. The stats view model's change
 * signal rewrites the count row alone, while a language change rewrites all the texts. Settings is
 * selected through the navigation state before the main window is shown.
 */
#include "MenuBarContentView.h"

#include "MenuBarStatsViewModel.h"
#include "services/AppNavigationState.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "shell/WindowPresenter.h"

#include <QAction>

MenuBarContentView::MenuBarContentView(MenuBarStatsViewModel &stats, AppNavigationState &navigation, QWidget *parent)
    : QMenu(parent)
    , m_stats(stats)
    , m_navigation(navigation)
{
    m_count = addAction(QString());
    // Disabled, the row serves as a label: it can be read but not triggered.
    m_count->setEnabled(false);
    addSeparator();
    m_show = addAction(QString());
    m_settings = addAction(QString());
    m_quit = addAction(QString());

    connect(m_show, &QAction::triggered, this, [] { WindowPresenter::showMainWindow(); });
    connect(m_settings, &QAction::triggered, this, &MenuBarContentView::openSettings);
    connect(m_quit, &QAction::triggered, this, &MenuBarContentView::quitRequested);
    connect(&m_stats, &MenuBarStatsViewModel::activeDownloadCountChanged, this, &MenuBarContentView::showCount);
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &MenuBarContentView::retranslate);
    // The actions are created without text, so this call gives them their first one, the current
    // count included.
    retranslate();
}

void MenuBarContentView::retranslate()
{
    // The count sits inside a translated sentence, so it is rebuilt too.
    showCount();
    m_show->setText(t(u"menubar.show"));
    m_settings->setText(t(u"menubar.settings"));
    m_quit->setText(t(u"menubar.quit"));
}

void MenuBarContentView::showCount()
{
    m_count->setText(t(u"menubar.downloads", {{u"count", QString::number(m_stats.activeDownloadCount())}}));
}

void MenuBarContentView::openSettings()
{
    m_navigation.setSelectedSection(SidebarSection::settings);
    WindowPresenter::showMainWindow();
}
