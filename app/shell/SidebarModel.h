#pragma once

#include "services/SidebarSection.h"

#include <QAbstractListModel>
#include <QPalette>

class AppNavigationState;

// The sidebar's rows: one per section, in order, with the section's title and its symbol.
// The selected section's symbol is drawn in the primary colour, the others in the secondary.
class SidebarModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarModel)

public:
    enum Role { SectionRole = Qt::UserRole + 1 }; // the section's raw value
    static constexpr int iconSize = 18;

    explicit SidebarModel(AppNavigationState &navigation, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex indexOf(SidebarSection section) const;
    std::optional<SidebarSection> sectionAt(const QModelIndex &index) const;

    // The palette the symbols are tinted from; set again when the theme changes.
    void setPalette(const QPalette &palette);

private:
    void selectionChanged(SidebarSection section);
    void localeChanged();

    AppNavigationState &m_navigation;
    SidebarSection m_tintedSelection = SidebarSection::home;
    QPalette m_palette;
};
