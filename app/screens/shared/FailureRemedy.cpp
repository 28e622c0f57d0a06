/*
 * Maps a failure's remedy to the Settings place where it is applied and navigates there, reporting
 * whether it did.
 */
#include "FailureRemedy.h"

#include "services/AppNavigationState.h"

namespace FailureRemedy {

bool openSetting(YtdlpFailure::Remedy remedy, AppNavigationState &navigation)
{
    switch (remedy) {
    case YtdlpFailure::Remedy::useBrowserCookies:
        navigation.openSettings(SettingsPlace::browserCookies);
        return true;
    case YtdlpFailure::Remedy::updateYtdlp:
        navigation.openSettings(SettingsPlace::ytdlpUpdate);
        return true;
    case YtdlpFailure::Remedy::getJavaScriptRuntime:
        navigation.openSettings(SettingsPlace::tools);
        return true;
    // Neither has a place in Settings, so navigation is left alone and the caller gets false.
    case YtdlpFailure::Remedy::chooseAnotherFormat:
    case YtdlpFailure::Remedy::none:
        break;
    }
    return false;
}

} // namespace FailureRemedy
