#include "screens/SharedScreens.h"

#include "screens/queue/QueueView.h"
#include "screens/queue/QueueViewModel.h"

ScreenFactories sharedScreenFactories()
{
    ScreenFactories screens;
    // One line per screen, each on its own shared view model.
    screens.queue = [] { return new QueueView(QueueViewModel::shared()); };
    return screens;
}
