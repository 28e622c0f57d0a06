/*
 * Lists the sidebar sections as rows and tints the selected row's symbol differently from the
 * others. The model holds no selection of its own: data asks the navigation state, and
 * m_tintedSelection only remembers which row to redraw when the selection moves. Views learn of
 * new tints and texts through dataChanged, sent with just the roles affected.
 */
#include "SidebarModel.h"

#include "look/IconSet.h"
#include "look/SemanticColors.h"
#include "services/AppNavigationState.h"
#include "i18n/LocalizationCenter.h"

#include <QIcon>

using namespace Qt::StringLiterals;

SidebarModel::SidebarModel(AppNavigationState &navigation, QObject *parent)
    : QAbstractListModel(parent)
    , m_navigation(navigation)
    , m_tintedSelection(navigation.selectedSection())
{
    connect(&navigation, &AppNavigationState::selectedSectionChanged, this, &SidebarModel::selectionChanged);
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &SidebarModel::localeChanged);
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // Rows of a flat list have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(allSidebarSections.size());
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const std::optional<SidebarSection> section = sectionAt(index);
    if (!section)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return sidebarSectionLabel(*section);
    case Qt::DecorationRole: {
        const bool selected = *section == m_navigation.selectedSection();
        const QColor color = selected ? SemanticColors::primary(m_palette) : SemanticColors::secondary(m_palette);
        return IconSet::icon(sidebarSectionIconName(*section), color, iconSize);
    }
    case SectionRole:
        return sidebarSectionRawValue(*section);
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(SectionRole, QByteArrayLiteral("section"));
    return names;
}

QModelIndex SidebarModel::indexOf(SidebarSection section) const
{
    // sidebarSectionRow has to agree with the order of allSidebarSections, from which sectionAt
    // reads the section back.
    return index(sidebarSectionRow(section));
}

std::optional<SidebarSection> SidebarModel::sectionAt(const QModelIndex &index) const
{
    // Refuses an invalid index, one from another model and a row out of range, so the lookup below
    // stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return std::nullopt;
    return allSidebarSections.at(static_cast<size_t>(index.row()));
}

void SidebarModel::setPalette(const QPalette &palette)
{
    m_palette = palette;
    // Both tints come from the palette, so the symbols of all rows are out of date.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

void SidebarModel::selectionChanged(SidebarSection section)
{
    // Only the rows whose tint changes are redrawn.
    const QModelIndex previous = indexOf(m_tintedSelection);
    const QModelIndex current = indexOf(section);
    // Replaced only after the previous row was taken from it; otherwise the old row would not be
    // redrawn and would keep its selected tint.
    m_tintedSelection = section;
    Q_EMIT dataChanged(previous, previous, {Qt::DecorationRole});
    Q_EMIT dataChanged(current, current, {Qt::DecorationRole});
}

void SidebarModel::localeChanged()
{
    // Symbols do not depend on the language, so only the text roles are announced.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole, Qt::AccessibleTextRole});
}
