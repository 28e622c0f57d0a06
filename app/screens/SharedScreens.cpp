#include "screens/SharedScreens.h"

ScreenFactories sharedScreenFactories()
{
    ScreenFactories screens;
    // One line per screen, each on its own shared view model.
    return screens;
}
