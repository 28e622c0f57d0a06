#include "screens/SharedScreens.h"

#include "screens/settings/SettingsView.h"

ScreenFactories sharedScreenFactories()
{
    ScreenFactories screens;
    // One line per screen, each on its own shared view model.
    screens.settings = [] { return new SettingsView; };
    return screens;
}
