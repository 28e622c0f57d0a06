#include "AppDelegate.h"

#include "BackgroundServices.h"
#include "data/AppDatabase.h"
#include "i18n/DialogButtons.h"
#include "i18n/Localization.h"
#include "process/ProcessRunner.h"
#include "services/AppNavigationState.h"
#include "services/AppServices.h"
#include "shell/MenuBarStatsViewModel.h"
#include "shell/WindowPresenter.h"
#include "startup/CommandLine.h"
#include "update/AppUpdater.h"

#include <QApplication>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

// Application-modal without a nested event loop: the launch sequence has nothing left to do
// after the notice, and everything queued meanwhile keeps running behind it.
void openNotice(const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                title, QMessageBox::NoButton, WindowPresenter::mainWindow());
    DialogButtons::addOk(*box);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
}

QString recoveryText(const DatabaseRecovery &recovery)
{
    switch (recovery.kind()) {
    case DatabaseRecovery::Kind::replaced:
        return t(u"db.recovered.replaced"_s, {{u"path", recovery.backupPath()}});
    case DatabaseRecovery::Kind::locked:
        return t(u"db.recovered.locked"_s, {{u"path", recovery.databasePath()}});
    case DatabaseRecovery::Kind::readOnly:
        return t(u"db.recovered.readOnly"_s, {{u"path", recovery.databasePath()}});
    case DatabaseRecovery::Kind::inMemory:
        break;
    }
    return t(u"db.recovered.inMemory"_s);
}

} // namespace

AppDelegate::Collaborators AppDelegate::Collaborators::shared()
{
    Collaborators collaborators;
    collaborators.startMenuBarStats = [] {
        MenuBarStatsViewModel::shared().start(AppServices::downloadRepo().changes());
    };
    collaborators.startBackgroundServices = [] {
        static BackgroundServices *services =
            new BackgroundServices(BackgroundServices::Collaborators::shared());
        services->start();
        // Queued behind the manager's marking of interrupted records.
        AppServices::downloadManager().recoverWorkingFolders();
    };
    collaborators.startSelfUpdate = [] { AppUpdater::shared().start(); };
    collaborators.databaseRecovery = [] {
        AppDatabase::shared();
        return AppDatabase::recovery();
    };
    collaborators.showNotice = openNotice;
    collaborators.terminateAllDownloads = [] {
        DownloadManager &manager = AppServices::downloadManager();
        manager.shutDown(); // the application is leaving: record nothing on the way out
        QFuture<void> sent = manager.terminateAll();
        // The watcher's listings and the information fetches run children of their own.
        ProcessRunner::terminateAll();
        return sent;
    };
    // Not quit(): Qt would first ask every window to close, the main window hides instead, and
    // the quit would be called off with the downloads already told to stop. exit() ends the
    // event loop whatever the windows say, so the process always goes once the sequence ran.
    collaborators.quitNow = [] { QCoreApplication::exit(0); };
    collaborators.showMainWindow = [] { WindowPresenter::showMainWindow(); };
    collaborators.navigation = &AppNavigationState::shared();
    return collaborators;
}

AppDelegate::AppDelegate(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_collaborators(std::move(collaborators))
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_collaborators.startMenuBarStats();
    m_collaborators.startBackgroundServices();
    m_collaborators.startSelfUpdate();
    presentDatabaseRecoveryAlertIfNeeded();
}

void AppDelegate::applicationShouldTerminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    // The requests are sent by the time the call returns; the children end on their own and
    // their records are reconciled at the next launch.
    // However the requests went, the application goes: a quit half done would leave a process
    // without its download manager behind.
    const auto quitNow = [this] { m_collaborators.quitNow(); };
    m_collaborators.terminateAllDownloads().then(this, quitNow).onFailed(this, quitNow).onCanceled(this, quitNow);
}

void AppDelegate::applicationShouldHandleReopen()
{
    m_collaborators.showMainWindow();
}

void AppDelegate::applicationOpenLinks(const QStringList &links)
{
    QStringList accepted;
    for (const QString &link : links) {
        if (const QString clean = CommandLine::cleanLink(link); !clean.isEmpty() && CommandLine::acceptsLink(clean))
            accepted.append(clean);
    }
    m_collaborators.showMainWindow();
    AppNavigationState *navigation = m_collaborators.navigation;
    if (accepted.isEmpty() || !navigation)
        return;
    if (accepted.size() == 1)
        navigation->setPendingFetchUrl(accepted.constFirst());
    else
        navigation->setPendingBatchUrls(accepted);
    navigation->setSelectedSection(SidebarSection::home);
}

void AppDelegate::presentDatabaseRecoveryAlertIfNeeded()
{
    if (m_noticeShown)
        return;
    const std::optional<DatabaseRecovery> recovery = m_collaborators.databaseRecovery();
    if (!recovery)
        return;
    m_noticeShown = true;
    m_collaborators.showNotice(t(u"db.recovered.title"_s), recoveryText(*recovery));
}
