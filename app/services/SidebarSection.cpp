/*
 * Maps a sidebar section to its raw text, title, icon and row. Parsing compares against the raw
 * text and the title key is built from it, so changing one raw value also changes which text is
 * accepted and which translation is looked up.
 */
#include "SidebarSection.h"

#include "i18n/Localization.h"

using namespace Qt::StringLiterals;

QString sidebarSectionRawValue(SidebarSection section)
{
    switch (section) {
    case SidebarSection::home:
        return u"home"_s;
    case SidebarSection::queue:
        return u"queue"_s;
    case SidebarSection::library:
        return u"library"_s;
    case SidebarSection::watch:
        return u"watch"_s;
    case SidebarSection::settings:
        return u"settings"_s;
    }
    // Reached when the value matches no case above. Without a default label, compilers can warn
    // about an enumerator left out.
    return u"home"_s;
}

std::optional<SidebarSection> sidebarSectionFromRawValue(QStringView text)
{
    for (const SidebarSection section : allSidebarSections) {
        if (text == sidebarSectionRawValue(section))
            return section;
    }
    // The comparison is exact and case-sensitive: "Home" ends here.
    return std::nullopt;
}

QString sidebarSectionTitleKey(SidebarSection section)
{
    // The queue section gives "nav.queue".
    return u"nav."_s + sidebarSectionRawValue(section);
}

QString sidebarSectionLabel(SidebarSection section)
{
    return t(sidebarSectionTitleKey(section));
}

QString sidebarSectionIconName(SidebarSection section)
{
    switch (section) {
    case SidebarSection::home:
        return u"link"_s;
    case SidebarSection::queue:
        return u"arrow.down.circle"_s;
    case SidebarSection::library:
        return u"square.stack"_s;
    case SidebarSection::watch:
        return u"eye"_s;
    case SidebarSection::settings:
        return u"gearshape"_s;
    }
    return {};
}

int sidebarSectionRow(SidebarSection section)
{
    // The row is the enumerator's numeric value, so reordering the enum moves the rows.
    return static_cast<int>(section);
}
