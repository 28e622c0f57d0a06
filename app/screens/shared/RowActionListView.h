#pragma once

#include "RowAction.h"

#include <QListView>

class QMenu;

// A list of rows of one height whose buttons are painted by a RowActionsDelegate. With
// uniform heights the view lays out only the rows in sight, whatever the length of the list.
// Every button of a row is also an entry of the row's context menu, opened with the
// right mouse button, the Menu key or Shift+F10 on the current row, so the keyboard reaches
// every action under the same names.
class RowActionListView final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowActionListView)

public:
    explicit RowActionListView(QWidget *parent = nullptr);

    // The context menu of a row, its entries named and ordered as the row's buttons.
    QMenu *makeActionMenu(const QModelIndex &index, QWidget *parent);

Q_SIGNALS:
    void actionTriggered(const QModelIndex &index, int action);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
