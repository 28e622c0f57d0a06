#include "app/AppUpdater.h"
#include "app/ApplicationShell.h"
#include "app/SingleInstance.h"
#include "app/WindowPresenter.h"
#include "ui/MenuBarStatsViewModel.h"

#include <QApplication>

#include <chrono>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ApplicationShell::configureApplication();

    // A second launch only asks the running instance for its window, then exits with 0.
    SingleInstance instance;
    QObject::connect(&instance, &SingleInstance::handedOver, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::handOverFailed, &app, [] { QCoreApplication::exit(1); });
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [] { WindowPresenter::showMainWindow(); });

    std::unique_ptr<ApplicationShell> shell;
    QObject::connect(&instance, &SingleInstance::becamePrimary, &app, [&shell] {
        shell = std::make_unique<ApplicationShell>(ApplicationShell::sharedParts());
        shell->show();

        // Launch sequence. The start-up code takes over from here, on this same spot: it sets
        // shell->setQuitHandler(...) to its quit sequence, starts the menu-bar count, the
        // background services and the self-update component (in that order), and shows the
        // database recovery notice.
        MenuBarStatsViewModel::shared().start(std::chrono::seconds(3));
        AppUpdater::shared().start();
    });
    instance.start();

    const int status = QApplication::exec();
    shell.reset(); // the windows go before the QApplication they belong to
    return status;
}
