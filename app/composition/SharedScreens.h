#pragma once

#include "shell/ScreenFactories.h"

// The screens of the running application, each made on the shared services.
ScreenFactories sharedScreenFactories();
