/*
 * Wires the Settings screen to the running application's services. The paths are read when
 * shared() is called, while the functions reach their service only when the screen calls them.
 */
#include "SettingsServices.h"

#include "i18n/LocalizationCenter.h"
#include "notifications/NotificationManager.h"
#include "services/AppNavigationState.h"
#include "services/AppServices.h"
#include "services/JsRuntimeState.h"
#include "settings/SettingsChanges.h"
#include "shell/ThemeController.h"
#include "startup/AutostartEntry.h"
#include "update/AppUpdater.h"

#include <QDir>
#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;

SettingsServices SettingsServices::shared()
{
    // The values are matched to the struct's fields by position, so a field added or moved there
    // must be added or moved here too.
    return {
        AppServices::ytdlpPath(),
        QDir(AppServices::locations().appDataDirectory).filePath(u"bin/yt-dlp"_s),
        AppServices::ffmpegPath(),
        [](int limit) { return AppServices::downloadManager().setMaxConcurrent(limit); },
        [] {
            // Lives as long as the process: a check may outlive the screen that started it.
            static QNetworkAccessManager *network = new QNetworkAccessManager;
            return AppServices::ytdlpUpdater().updateIfNeeded(network);
        },
        [] { return NotificationManager::shared().requestAuthorization(); },
        [](const QString &title, const QString &body) { return NotificationManager::shared().notify(title, body); },
        [] { NotificationManager::openSystemNotificationSettings(); },
        &AppUpdater::shared(),
        &ThemeController::shared(),
        &LocalizationCenter::shared(),
        &SettingsChanges::shared(),
        &AutostartEntry::shared(),
        &AppNavigationState::shared(),
        &JsRuntimeState::shared(),
        [] {
            // Created at the first installation and kept for the process, as the one for yt-dlp
            // is.
            static QNetworkAccessManager *network = new QNetworkAccessManager;
            // Looked for again also when the screen that asked is gone by then.
            return AppServices::denoInstaller().install(network).then(&JsRuntimeState::shared(), [](const QString &tag) {
                // Runs only after a successful installation. A failure skips this step and reaches
                // the caller's own failure handler, and the tag is passed on for the caller's
                // message.
                JsRuntimeState::shared().refresh();
                return tag;
            });
        },
    };
}
