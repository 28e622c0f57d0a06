/*
 * Holds which section is shown and the values left for other screens to pick up. Each setter
 * compares first, then stores, then emits, so a slot that reads the getter sees the new value, and
 * one that writes the same value back ends there instead of looping.
 */
#include "AppNavigationState.h"

AppNavigationState::AppNavigationState(QObject *parent)
    : QObject(parent)
{
}

AppNavigationState &AppNavigationState::shared()
{
    static auto *const state = new AppNavigationState;
    return *state;
}

void AppNavigationState::setSelectedSection(SidebarSection section)
{
    if (section == m_selectedSection)
        return;
    m_selectedSection = section;
    Q_EMIT selectedSectionChanged(section);
}

void AppNavigationState::setPendingFetchUrl(const std::optional<QString> &url)
{
    if (url == m_pendingFetchUrl)
        return;
    m_pendingFetchUrl = url;
    Q_EMIT pendingFetchUrlChanged(url);
}

void AppNavigationState::setPendingBatchUrls(const QStringList &urls)
{
    if (urls == m_pendingBatchUrls)
        return;
    m_pendingBatchUrls = urls;
    Q_EMIT pendingBatchUrlsChanged(urls);
}

void AppNavigationState::setPendingSettingsPlace(const std::optional<SettingsPlace> &place)
{
    if (place == m_pendingSettingsPlace)
        return;
    m_pendingSettingsPlace = place;
    Q_EMIT pendingSettingsPlaceChanged();
}

void AppNavigationState::openSettings(SettingsPlace place)
{
    // Set first: the screen is built when the section is selected and takes the place then.
    setPendingSettingsPlace(place);
    // When Settings is already selected this emits nothing, and the place's own signal is the one
    // that is sent.
    setSelectedSection(SidebarSection::settings);
}
