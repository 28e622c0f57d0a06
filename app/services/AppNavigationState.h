#pragma once

#include "services/SidebarSection.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// A place on the Settings screen another screen can send the person to: the control that
// helps with what they ran into.
enum class SettingsPlace {
    browserCookies, // the browser whose cookies yt-dlp signs in with
    ytdlpUpdate,    // the yt-dlp version and its update button
    tools,          // the check of the helper programs yt-dlp runs
};

// Which section the main window shows, and the links another part of the program hands to the
// Home screen: one to fetch, or several for its batch list. GUI thread only. Assigning the value a field already holds notifies
// nobody.
class AppNavigationState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppNavigationState)

public:
    explicit AppNavigationState(QObject *parent = nullptr);

    // Made on first use (on the GUI thread) with Home selected, and kept until the process ends.
    static AppNavigationState &shared();

    SidebarSection selectedSection() const { return m_selectedSection; }
    void setSelectedSection(SidebarSection section);

    // Only the Home screen reads it; it sets it back to absent once it has taken the link.
    std::optional<QString> pendingFetchUrl() const { return m_pendingFetchUrl; }
    void setPendingFetchUrl(const std::optional<QString> &url);

    // Links for the Home screen's batch text, with batch mode on; empty when none waits. Only
    // the Home screen reads it; it empties it once it has taken the links.
    QStringList pendingBatchUrls() const { return m_pendingBatchUrls; }
    void setPendingBatchUrls(const QStringList &urls);

    // Where the Settings screen is to be shown; only it reads it, and sets it back to absent
    // once it has scrolled there.
    std::optional<SettingsPlace> pendingSettingsPlace() const { return m_pendingSettingsPlace; }
    void setPendingSettingsPlace(const std::optional<SettingsPlace> &place);
    // Selects Settings, to be shown at `place`.
    void openSettings(SettingsPlace place);

Q_SIGNALS:
    void selectedSectionChanged(SidebarSection section);
    void pendingFetchUrlChanged(const std::optional<QString> &url);
    void pendingBatchUrlsChanged(const QStringList &urls);
    void pendingSettingsPlaceChanged();

private:
    SidebarSection m_selectedSection = SidebarSection::home;
    std::optional<QString> m_pendingFetchUrl;
    QStringList m_pendingBatchUrls;
    std::optional<SettingsPlace> m_pendingSettingsPlace;
};
