/*
 * Fills a table of screen makers, functions that build a new view only when called. The queue and
 * library makers take their view models from shared(), while home and watch create a new view
 * model along with each view.
 */
#include "composition/SharedScreens.h"

#include "i18n/LocalizationCenter.h"
#include "screens/home/HomeView.h"
#include "screens/home/HomeViewModel.h"
#include "screens/library/LibraryView.h"
#include "screens/library/LibraryViewModel.h"
#include "screens/queue/QueueView.h"
#include "screens/queue/QueueViewModel.h"
#include "screens/settings/SettingsView.h"
#include "screens/shared/OutputDirWarningView.h"
#include "screens/watch/WatchView.h"
#include "screens/watch/WatchViewModel.h"
#include "services/AppNavigationState.h"
#include "services/AppServices.h"

#include <QVBoxLayout>

ScreenFactories sharedScreenFactories()
{
    ScreenFactories screens;
    // One line per screen, each on its own shared view model.
    screens.home = [] {
        auto *home = new HomeView(new HomeViewModel(HomeViewModel::Dependencies::shared()),
                                  AppNavigationState::shared(), LocalizationCenter::shared());
        // Done after construction, since the slot belongs to the view just built.
        home->outputDirWarningSlot()->addWidget(new OutputDirWarningView);
        return home;
    };
    screens.queue = [] { return new QueueView(QueueViewModel::shared()); };
    screens.library = [] { return new LibraryView(LibraryViewModel::shared(), AppNavigationState::shared()); };
    // The aliasing constructor pairs an empty owner with the client's address: the pointer works
    // but counts no references, so dropping the last copy never deletes the client.
    screens.watch = [] {
        // The client lives as long as the process: lend it without ownership.
        return new WatchView(new WatchViewModel(
            AppServices::watchedChannelRepo(),
            std::shared_ptr<const PlaylistDumping>(std::shared_ptr<void>(), &AppServices::ytdlpClient())));
    };
    screens.settings = [] { return new SettingsView; };
    return screens;
}
