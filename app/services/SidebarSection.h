#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The sections of the main window, in the order of the sidebar rows. The raw value of a
// section is its case name ("home", ...).
enum class SidebarSection { home, queue, library, watch, settings };

inline constexpr std::array<SidebarSection, 5> allSidebarSections {
    SidebarSection::home, SidebarSection::queue, SidebarSection::library, SidebarSection::watch,
    SidebarSection::settings};

QString sidebarSectionRawValue(SidebarSection section);
// Exactly one of the five raw values (case matters); absent for any other text.
std::optional<SidebarSection> sidebarSectionFromRawValue(QStringView text);
// The localisation key of the section's title ("nav.home", ...).
QString sidebarSectionTitleKey(SidebarSection section);
// The title in the current interface language, looked up each time it is asked for.
QString sidebarSectionLabel(SidebarSection section);
// The symbol of the section's sidebar row, a name of the icon set.
QString sidebarSectionIconName(SidebarSection section);
// The position of the section's row in the sidebar.
int sidebarSectionRow(SidebarSection section);

inline size_t qHash(SidebarSection section, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(section), seed);
}
