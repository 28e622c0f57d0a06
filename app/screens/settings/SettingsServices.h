#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class AppNavigationState;
class AppUpdater;
class JsRuntimeState;
class AutostartEntry;
class LocalizationCenter;
class SettingsChanges;
class ThemeController;

// What the Settings screen acts on besides the settings store. shared() wires the running
// application's services; tests hand in their own.
struct SettingsServices
{
    QString ytdlpPath;
    // Where the application keeps its own updated yt-dlp, which wins over the shipped one.
    QString ownYtdlpPath;
    std::optional<QString> ffmpegPath;
    std::function<QFuture<void>(int limit)> setMaxConcurrentDownloads;
    // The new version when one was installed, nothing when yt-dlp is current; fails otherwise.
    std::function<QFuture<std::optional<QString>>()> updateYtdlp;
    std::function<QFuture<bool>()> requestNotificationPermission;
    std::function<QFuture<void>(const QString &title, const QString &body)> notify;
    std::function<void()> openNotificationSettings;
    AppUpdater *appUpdater = nullptr; // null or unavailable: the updates section is not shown
    ThemeController *theme = nullptr;
    LocalizationCenter *localization = nullptr;
    SettingsChanges *settingsChanges = nullptr;
    AutostartEntry *startAtLogin = nullptr; // null: the start-at-login switch is not shown
    // Says where on the screen another screen sent the person; null: the screen opens at the top.
    AppNavigationState *navigation = nullptr;
    // The JavaScript runtime yt-dlp is to use; null: its line is not shown.
    JsRuntimeState *jsRuntime = nullptr;
    // Installs deno into the application's own bin folder; answers the release's tag.
    std::function<QFuture<QString>()> installDeno {};

    // GUI thread only.
    static SettingsServices shared();
};
