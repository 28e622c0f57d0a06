#include "composition/AppDelegate.h"
#include "composition/ApplicationShell.h"
#include "startup/CommandLine.h"
#include "startup/SingleInstance.h"
#include "startup/UnixSignalWatcher.h"
#include "shell/WindowPresenter.h"
#include "notifications/NotificationManager.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    // Help, version and refused arguments are answered before any window system is touched,
    // so that they work in a terminal without a display.
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv), ApplicationShell::version());
    if (commandLine.exitCode) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        std::fputs(commandLine.error.toLocal8Bit().constData(), stderr);
        return *commandLine.exitCode;
    }

    QApplication app(argc, argv);
    ApplicationShell::configureApplication();

    // A second launch only hands its links to the running instance, which brings its window
    // forward, then exits with 0.
    SingleInstance instance;
    QObject::connect(&instance, &SingleInstance::handedOver, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::handOverFailed, &app, [] { QCoreApplication::exit(1); });

    std::unique_ptr<ApplicationShell> shell;
    AppDelegate delegate(AppDelegate::Collaborators::shared());
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, [&delegate](const QStringList &links) {
        if (links.isEmpty())
            delegate.applicationShouldHandleReopen();
        else
            delegate.applicationOpenLinks(links);
    });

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

    QObject::connect(&instance, &SingleInstance::becamePrimary, &app, [&shell, &delegate, &commandLine] {
        shell = std::make_unique<ApplicationShell>(ApplicationShell::sharedParts());
        shell->setQuitHandler([&delegate] { delegate.applicationShouldTerminate(); });
        NotificationManager::shared().setShowMainWindow([] { WindowPresenter::showMainWindow(); });
        // Links are shown in the window, whatever the launch asked for.
        if (commandLine.background && commandLine.links.isEmpty())
            shell->startHidden();
        else
            shell->show();
        delegate.applicationDidFinishLaunching();
        // The first launch's own links, once the window is up, as a later launch's would go.
        if (!commandLine.links.isEmpty())
            delegate.applicationOpenLinks(commandLine.links);
    });
    instance.start(commandLine.links, !commandLine.background);

    const int status = QApplication::exec();
    shell.reset(); // the windows go before the QApplication they belong to
    return status;
}
