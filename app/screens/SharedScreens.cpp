#include "screens/SharedScreens.h"

#include "i18n/LocalizationCenter.h"
#include "screens/home/HomeView.h"
#include "screens/home/HomeViewModel.h"
#include "screens/watch/WatchView.h"
#include "screens/watch/WatchViewModel.h"
#include "services/AppNavigationState.h"
#include "services/AppServices.h"

ScreenFactories sharedScreenFactories()
{
    ScreenFactories screens;
    // One line per screen, each on its own shared view model.
    screens.home = [] {
        return new HomeView(new HomeViewModel(HomeViewModel::Dependencies::shared()),
                            AppNavigationState::shared(), LocalizationCenter::shared());
    };
    screens.watch = [] {
        // The client lives as long as the process: lend it without ownership.
        return new WatchView(new WatchViewModel(
            AppServices::watchedChannelRepo(),
            std::shared_ptr<const PlaylistDumping>(std::shared_ptr<void>(), &AppServices::ytdlpClient())));
    };
    return screens;
}
