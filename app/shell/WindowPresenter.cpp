/*
 * Keeps one process-wide guarded pointer to the main window, which turns null when the window is
 * destroyed, and restores that window on request.
 */
#include "WindowPresenter.h"

#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget> &registeredWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

void WindowPresenter::setMainWindow(QWidget *window)
{
    registeredWindow() = window;
}

QWidget *WindowPresenter::mainWindow()
{
    return registeredWindow().data();
}

void WindowPresenter::showMainWindow()
{
    QWidget *window = mainWindow();
    if (!window)
        return;
    // Clearing just the minimised flag lets a maximised or full-screen window come back that way.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
