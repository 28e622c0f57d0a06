#include "ApplicationShell.h"

#include "services/AppNavigationState.h"
#include "update/AppUpdateNotice.h"
#include "update/AppUpdater.h"
#include "startup/ApplicationIdentity.h"
#include "HideInsteadOfCloseDelegate.h"
#include "MainWindow.h"
#include "ThemeController.h"
#include "WindowPresenter.h"
#include "shell/IconSet.h"
#include "shell/MenuBarContentView.h"
#include "shell/MenuBarStatsViewModel.h"
#include "shell/TraySymbol.h"
#include "screens/SharedScreens.h"

#include <QApplication>
#include <QSystemTrayIcon>

#ifndef REELHOLD_VERSION
#define REELHOLD_VERSION "0"
#endif

using namespace Qt::StringLiterals;

ApplicationShell::Parts ApplicationShell::sharedParts()
{
    return Parts {AppNavigationState::shared(), MenuBarStatsViewModel::shared(), ThemeController::shared(),
                  &AppUpdater::shared(), sharedScreenFactories()};
}

void ApplicationShell::configureApplication()
{
    QApplication::setApplicationName(ApplicationIdentity::displayName());
    QApplication::setApplicationVersion(version());
    QApplication::setOrganizationDomain(u"reelhold.org"_s);
    QApplication::setDesktopFileName(ApplicationIdentity::identifier());
    QApplication::setWindowIcon(IconSet::applicationIcon());
    // Closing the window only hides it; downloads and channel watching go on until Quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

QString ApplicationShell::version()
{
    return QStringLiteral(REELHOLD_VERSION);
}

ApplicationShell::ApplicationShell(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_closeDelegate(new HideInsteadOfCloseDelegate(this))
{
    // The theme first, so that no window starts out in the wrong colours.
    m_parts.theme.applyTheme();
    m_window = std::make_unique<MainWindow>(m_parts.navigation, m_parts.updater, m_parts.screens);
    m_trayMenu = std::make_unique<MenuBarContentView>(m_parts.stats, m_parts.navigation);
    m_closeDelegate->install(m_window.get());
    WindowPresenter::setMainWindow(m_window.get());
    if (m_parts.updater)
        m_updateNotice = new AppUpdateNotice(*m_parts.updater, this);

    connect(m_window.get(), &MainWindow::quitRequested, this, &ApplicationShell::requestQuit);
    connect(m_trayMenu.get(), &MenuBarContentView::quitRequested, this, &ApplicationShell::requestQuit);
}

ApplicationShell::~ApplicationShell()
{
    if (WindowPresenter::mainWindow() == m_window.get())
        WindowPresenter::setMainWindow(nullptr);
}

void ApplicationShell::show()
{
    m_window->show();
    installTrayIcon();
}

void ApplicationShell::installTrayIcon()
{
    if (m_tray)
        return;
    // Made and shown also when no tray is there yet (a panel autostarted after the
    // application): Qt then puts the icon in place as soon as a tray appears, and again when
    // the panel restarts.
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(ApplicationIdentity::displayName());
    m_tray->setContextMenu(m_trayMenu.get());
    // Desktops without a menu on a plain click (most Linux panels) bring the window back.
    connect(m_tray, &QSystemTrayIcon::activated, this, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            WindowPresenter::showMainWindow();
    });
    m_tray->setIcon(TraySymbol::icon());
    m_tray->show();
}

void ApplicationShell::setQuitHandler(QuitHandler handler)
{
    m_quitHandler = std::move(handler);
}

void ApplicationShell::requestQuit()
{
    if (m_quitHandler)
        m_quitHandler();
    else
        QCoreApplication::exit(0); // quit() would be refused by the window that only hides
}
