#include "screens/SharedScreens.h"

#include "screens/library/LibraryView.h"
#include "screens/library/LibraryViewModel.h"
#include "screens/queue/QueueView.h"
#include "screens/queue/QueueViewModel.h"
#include "services/AppNavigationState.h"

ScreenFactories sharedScreenFactories()
{
    ScreenFactories screens;
    // One line per screen, each on its own shared view model.
    screens.queue = [] { return new QueueView(QueueViewModel::shared()); };
    screens.library = [] { return new LibraryView(LibraryViewModel::shared(), AppNavigationState::shared()); };
    return screens;
}
