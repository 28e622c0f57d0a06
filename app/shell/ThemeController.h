#pragma once

#include <QObject>
#include <QPalette>
#include <QString>

// Applies the appearance chosen under "wex-downloader:theme": "light" and "dark" give the
// Fusion style with a light or dark palette, application-wide (windows, dialogs and the tray
// menu alike); any other value, "system" included, gives back the style and palette the
// system chose. Comparisons are exact. GUI thread only.
class ThemeController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeController)

public:
    enum class Scheme { system, light, dark };

    // Remembers the style the application started with, which "system" goes back to.
    // Make it after the QApplication and before anything else changes the style.
    explicit ThemeController(QObject *parent = nullptr);

    // Made on first use and kept until the process ends.
    static ThemeController &shared();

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

private:
    void apply(Scheme scheme);

    QString m_systemStyleName;
    Scheme m_applied = Scheme::system;
};
