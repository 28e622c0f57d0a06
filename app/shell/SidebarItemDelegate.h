#pragma once

#include <QStyledItemDelegate>

// Draws a sidebar row as a quiet, rounded highlight behind the symbol and the title, rather
// than the style's solid selection colour, so that the selected symbol keeps the primary
// colour the row asks for.
class SidebarItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarItemDelegate)

public:
    static constexpr int rowHeight = 32;

    explicit SidebarItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
