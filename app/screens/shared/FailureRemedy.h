#pragma once

#include "domain/YtdlpFailure.h"

class AppNavigationState;

// Where a failure's remedy is applied, when it is a setting: the Settings screen, at the control
// that helps. Choosing another format is up to the screen that shows the failure.
namespace FailureRemedy {

// True when the remedy was a setting and Settings is now being shown at it.
bool openSetting(YtdlpFailure::Remedy remedy, AppNavigationState &navigation);

} // namespace FailureRemedy
