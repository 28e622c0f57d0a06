#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

class QDBusMessage;
class QDBusVariant;

// Applies the appearance chosen under "wex-downloader:theme": "light" and "dark" give the
// Fusion style with a light or dark palette, application-wide (windows, dialogs and the tray
// menu alike); any other value, "system" included, follows the desktop: the dark palette while
// the desktop prefers dark, otherwise the style and palette the system chose. Comparisons are
// exact. GUI thread only.
//
// Qt 6.4 does not tell the desktop's light/dark preference on Linux, so it is read from the
// XDG desktop portal (org.freedesktop.portal.Settings, "org.freedesktop.appearance" /
// "color-scheme") without waiting, and followed on the portal's SettingChanged signal. Without
// a portal the desktop counts as preferring light.
class ThemeController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeController)

public:
    enum class Scheme { system, light, dark };

    // Remembers the style the application started with, which "system" goes back to.
    // Make it after the QApplication and before anything else changes the style.
    // This one does not ask the desktop: "system" is always the system's own look.
    explicit ThemeController(QObject *parent = nullptr);
    // Follows the desktop's preference through the portal on `bus`.
    explicit ThemeController(const QDBusConnection &bus, QObject *parent = nullptr);

    // Made on first use and kept until the process ends.
    static ThemeController &shared();

    // The portal's "color-scheme": 1 prefers dark; 0 (no preference) and 2 prefer light.
    bool desktopPrefersDark() const { return m_desktopPrefersDark; }

    static Scheme schemeFor(const QString &theme);
    static QPalette lightPalette();
    static QPalette darkPalette();

    Scheme appliedScheme() const { return m_applied; }

    // Applies the stored theme. The shell calls it at start; the Settings screen may call it
    // after writing the setting itself.
    void applyTheme();
    // Stores the theme, then applies it.
    void setTheme(const QString &theme);

Q_SIGNALS:
    // After a different appearance has been applied.
    void schemeChanged(ThemeController::Scheme scheme);
    // The desktop's preference became known or changed.
    void desktopPreferenceChanged(bool prefersDark);

private Q_SLOTS:
    // Connected by name: the bus offers no other way to receive a signal without a proxy
    // object, and a proxy would ask the bus for the portal's owner synchronously.
    void onPortalSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void apply(Scheme scheme);
    void readDesktopPreference();
    void setDesktopPreference(const QVariant &colorScheme);

    QString m_systemStyleName;
    Scheme m_applied = Scheme::system;
    std::optional<QDBusConnection> m_portalBus;
    bool m_desktopPrefersDark = false;
};
