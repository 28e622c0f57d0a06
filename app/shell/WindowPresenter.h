#pragma once

class QWidget;

// Brings the main window back to the front with its state, also after its close button has
// hidden it or the user has minimised it. Called by the tray menu, notification clicks, the
// settings command and a second launch. GUI thread only.
class WindowPresenter final
{
public:
    WindowPresenter() = delete;

    // The window showMainWindow() brings back; the shell registers it when it makes it.
    // The presenter does not own it and forgets it when it is destroyed.
    static void setMainWindow(QWidget *window);
    static QWidget *mainWindow();

    // Shows, un-minimises, raises and activates the main window. Does nothing before a main
    // window is registered; changes nothing visible when the window is already in front.
    static void showMainWindow();
};
