#include "ApplicationShell.h"

#include "services/AppNavigationState.h"
#include "update/AppUpdateNotice.h"
#include "update/AppUpdater.h"
#include "identity/ApplicationIdentity.h"
#include "shell/HideInsteadOfCloseDelegate.h"
#include "shell/MainWindow.h"
#include "shell/ThemeController.h"
#include "shell/WindowPresenter.h"
#include "look/IconSet.h"
#include "shell/MenuBarContentView.h"
#include "shell/MenuBarStatsViewModel.h"
#include "shell/TraySymbol.h"
#include "shell/TraylessFallback.h"
#include "shell/TrayPresence.h"
#include "i18n/Localization.h"
#include "i18n/QtTextsTranslator.h"
#include "notifications/NotificationManager.h"
#include "composition/SharedScreens.h"
#include "startup/BackgroundWork.h"

#include <QApplication>
#include <QSystemTrayIcon>

#ifndef REELHOLD_VERSION
#define REELHOLD_VERSION "0"
#endif

using namespace Qt::StringLiterals;

ApplicationShell::Parts ApplicationShell::sharedParts()
{
    Parts parts {AppNavigationState::shared(), MenuBarStatsViewModel::shared(), ThemeController::shared(),
                 &AppUpdater::shared(), sharedScreenFactories()};
    parts.trayPresence = &TrayPresence::shared();
    parts.hasBackgroundWork = [] { return BackgroundWork::ofApplication(); };
    parts.postKeepsRunningNotice = [] {
        return NotificationManager::shared().notifyReplacing(
            u"keepsRunning"_s, t(u"notification.keepsRunning.title"), t(u"notification.keepsRunning.body"),
            t(u"notification.keepsRunning.show"));
    };
    return parts;
}

void ApplicationShell::configureApplication()
{
    QApplication::setApplicationName(ApplicationIdentity::displayName());
    QApplication::setApplicationVersion(version());
    QApplication::setOrganizationDomain(u"reelhold.org"_s);
    QApplication::setDesktopFileName(ApplicationIdentity::identifier());
    QApplication::setWindowIcon(IconSet::applicationIcon());
    QCoreApplication::installTranslator(new QtTextsTranslator(qApp));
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

    if (m_parts.trayPresence) {
        TraylessFallback::Collaborators fallback;
        fallback.trayReachable = [this] { return isTrayReachable(); };
        fallback.hasWork = m_parts.hasBackgroundWork ? m_parts.hasBackgroundWork
                                                     : [] { return QtFuture::makeReadyFuture(true); };
        fallback.postNotice = m_parts.postKeepsRunningNotice ? m_parts.postKeepsRunningNotice
                                                             : [] { return QtFuture::makeReadyFuture(false); };
        fallback.quit = [this] { requestQuit(); };
        fallback.showWindow = [] { WindowPresenter::showMainWindow(); };
        m_fallback = new TraylessFallback(m_window.get(), std::move(fallback), TraylessFallback::defaultTrayWait, this);
        m_closeDelegate->setCloseHandler([this] { closeRequested(); });
    }
}

ApplicationShell::~ApplicationShell()
{
    if (WindowPresenter::mainWindow() == m_window.get())
        WindowPresenter::setMainWindow(nullptr);
}

void ApplicationShell::show()
{
    m_window->show();
    followTray();
}

void ApplicationShell::startHidden()
{
    followTray();
    if (m_fallback)
        m_fallback->startHidden();
}

bool ApplicationShell::isTrayReachable() const
{
    if (!m_parts.trayPresence)
        return true;
    switch (m_trayKind) {
    case TrayKind::none:
        return false;
    case TrayKind::xembed:
        return m_parts.trayPresence->hasXEmbedTray();
    case TrayKind::statusNotifier:
        return m_parts.trayPresence->hasStatusNotifierHost();
    }
    return false;
}

void ApplicationShell::followTray()
{
    if (m_followingTray)
        return;
    m_followingTray = true;
    if (!m_parts.trayPresence) {
        installTrayIcon();
        return;
    }
    connect(m_parts.trayPresence, &TrayPresence::changed, this, &ApplicationShell::trayPresenceChanged);
    trayPresenceChanged();
}

void ApplicationShell::trayPresenceChanged()
{
    const TrayPresence &presence = *m_parts.trayPresence;
    // Qt picks the kind of tray when the icon is made, and a StatusNotifier tray only when it
    // is there at that moment. So the icon is made only once a tray is there and the bus has
    // answered: a tray that comes later, of either kind, then still gets it.
    if (!m_tray && presence.isSettled() && presence.hasAny()) {
        m_trayKind = presence.hasStatusNotifierHost() ? TrayKind::statusNotifier : TrayKind::xembed;
        installTrayIcon();
    }
    if (m_fallback)
        m_fallback->trayChanged();
    Q_EMIT trayChanged();
}

void ApplicationShell::closeRequested()
{
    if (m_fallback)
        m_fallback->closeRequested();
    else
        m_window->hide();
}

void ApplicationShell::installTrayIcon()
{
    if (m_tray)
        return;
    // Once made, Qt keeps the icon in place as its tray restarts (an XEmbed panel, a
    // StatusNotifier watcher that comes back).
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
