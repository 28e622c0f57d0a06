#include "startup/AppDelegate.h"
#include "shell/ApplicationShell.h"
#include "startup/SingleInstance.h"
#include "startup/UnixSignalWatcher.h"
#include "shell/WindowPresenter.h"
#include "notifications/NotificationManager.h"

#include <QApplication>

#include <csignal>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ApplicationShell::configureApplication();

    // A second launch only asks the running instance for its window, then exits with 0.
    SingleInstance instance;
    QObject::connect(&instance, &SingleInstance::handedOver, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::handOverFailed, &app, [] { QCoreApplication::exit(1); });

    std::unique_ptr<ApplicationShell> shell;
    AppDelegate delegate(AppDelegate::Collaborators::shared());
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });

    // Quit by any route (menu, tray, Ctrl+Q, the session's SIGTERM or SIGINT) runs the
    // delegate's quit sequence.
    UnixSignalWatcher signals({SIGTERM, SIGINT});
    QObject::connect(&signals, &UnixSignalWatcher::received, &app, [&shell] {
        // Before this instance became the primary one it runs no download and must not touch
        // the database the primary instance uses.
        if (shell)
            shell->requestQuit();
        else
            QCoreApplication::exit(0);
    });

    QObject::connect(&instance, &SingleInstance::becamePrimary, &app, [&shell, &delegate] {
        shell = std::make_unique<ApplicationShell>(ApplicationShell::sharedParts());
        shell->setQuitHandler([&delegate] { delegate.applicationShouldTerminate(); });
        NotificationManager::shared().setShowMainWindow([] { WindowPresenter::showMainWindow(); });
        shell->show();
        delegate.applicationDidFinishLaunching();
    });
    instance.start();

    const int status = QApplication::exec();
    shell.reset(); // the windows go before the QApplication they belong to
    return status;
}
