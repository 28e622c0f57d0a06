#include "screens/SharedScreens.h"

#include "i18n/LocalizationCenter.h"
#include "screens/home/HomeView.h"
#include "screens/home/HomeViewModel.h"
#include "services/AppNavigationState.h"

ScreenFactories sharedScreenFactories()
{
    ScreenFactories screens;
    // One line per screen, each on its own shared view model.
    screens.home = [] {
        return new HomeView(new HomeViewModel(HomeViewModel::Dependencies::shared()),
                            AppNavigationState::shared(), LocalizationCenter::shared());
    };
    return screens;
}
