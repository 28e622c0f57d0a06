#pragma once

#include "RowAction.h"

#include <QTableView>

class QMenu;
class RowActionsDelegate;

// A list of rows of one height whose buttons are painted by a RowActionsDelegate. It is a
// one-column table without headers: a table's rows of one default height are placed by
// arithmetic, so inserting, removing and scrolling cost the rows in sight, whatever the length
// of the list (a list view lays out every row again after each insertion). Every button of a
// row is also an entry of the row's context menu, opened with the right mouse button, the Menu
// key or Shift+F10 on the current row, so the keyboard reaches every action under the same
// names.
class RowActionListView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowActionListView)

public:
    explicit RowActionListView(QWidget *parent = nullptr);

    // Paints the rows with `delegate` (the view takes it) at the height it asks for.
    void setRowDelegate(RowActionsDelegate *delegate);

    // The context menu of a row, its entries named and ordered as the row's buttons.
    QMenu *makeActionMenu(const QModelIndex &index, QWidget *parent);

Q_SIGNALS:
    void actionTriggered(const QModelIndex &index, int action);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
