/*
 * Wraps the sidebar content in a window with one menu and connects each menu action to its
 * command. The actions are created without text and retranslate fills them in, at construction and
 * after each language change, so buildMenu has to run first. Settings goes through the shared
 * navigation state, which the content follows, and not through the content itself.
 */
#include "MainWindow.h"

#include "WindowPresenter.h"
#include "i18n/DialogButtons.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "look/IconSet.h"
#include "services/AppNavigationState.h"
#include "shell/ContentView.h"
#include "update/AppUpdater.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(AppNavigationState &navigation, AppUpdater *updater, ScreenFactories screens, QWidget *parent)
    : QMainWindow(parent)
    , m_navigation(navigation)
    , m_content(new ContentView(navigation, std::move(screens)))
{
    setCentralWidget(m_content);
    setWindowIcon(IconSet::applicationIcon());
    resize(960, 620);
    buildMenu(updater);
    retranslate();
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &MainWindow::retranslate);
}

void MainWindow::buildMenu(AppUpdater *updater)
{
    m_appMenu = menuBar()->addMenu(QString());

    m_about = m_appMenu->addAction(QString());
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, &MainWindow::showAbout);

    // Without an available updater the action is not created and m_checkForUpdates stays null,
    // which retranslate has to check.
    if (updater && updater->isAvailable()) {
        m_checkForUpdates = m_appMenu->addAction(QString());
        m_checkForUpdates->setMenuRole(QAction::ApplicationSpecificRole);
        connect(m_checkForUpdates, &QAction::triggered, updater, &AppUpdater::checkForUpdates);
    }

    m_appMenu->addSeparator();
    m_settings = m_appMenu->addAction(QString());
    m_settings->setMenuRole(QAction::PreferencesRole);
    // On macOS Qt maps CTRL to the Command key.
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settings, &QAction::triggered, this, &MainWindow::openSettings);

    m_appMenu->addSeparator();
    m_quit = m_appMenu->addAction(QString());
    m_quit->setMenuRole(QAction::QuitRole);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);
}

void MainWindow::retranslate()
{
    setWindowTitle(t(u"app.name"));
    // The ampersand makes the name's first letter the menu's keyboard mnemonic.
    m_appMenu->setTitle(u"&"_s + t(u"app.name"));
    m_about->setText(t(u"about.menuItem"));
    if (m_checkForUpdates)
        m_checkForUpdates->setText(t(u"menu.checkForUpdates"));
    m_settings->setText(t(u"menubar.settings"));
    m_quit->setText(t(u"menubar.quit"));
}

void MainWindow::openSettings()
{
    // The section is chosen first, so that the window does not come up on the previous one.
    m_navigation.setSelectedSection(SidebarSection::settings);
    WindowPresenter::showMainWindow();
}

void MainWindow::showAbout()
{
    // One box at a time: a second request brings the open one forward. Closing deletes the box,
    // which turns the QPointer null, and the next request builds a new one.
    if (m_aboutBox) {
        m_aboutBox->raise();
        m_aboutBox->activateWindow();
        return;
    }
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(t(u"about.menuItem"));
    box->setIconPixmap(IconSet::applicationIcon().pixmap(64, 64));
    // The name is placed in rich text, so it is escaped; a less-than sign in it would otherwise be
    // read as markup.
    box->setText(u"<b>%1</b>"_s.arg(t(u"app.name").toHtmlEscaped()));
    box->setInformativeText(
        t(u"about.version", {{u"version", QCoreApplication::applicationVersion()}}) + u"\n\n"_s
        + t(u"about.summary"));
    DialogButtons::addOk(*box);
    // The main window stays usable while the box is open.
    box->setModal(false);
    m_aboutBox = box;
    box->show();
}
