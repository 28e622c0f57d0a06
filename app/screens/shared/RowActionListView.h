#pragma once

#include "RowAction.h"

#include <QPersistentModelIndex>
#include <QTableView>

class QMenu;
class RowActionsDelegate;

// A list of rows of one height whose buttons are painted by a RowActionsDelegate. It is a
// one-column table without headers: a table's rows of one default height are placed by
// arithmetic, so inserting, removing and scrolling cost the rows in sight, whatever the length
// of the list (a list view lays out every row again after each insertion). Every button of a
// row is also an entry of the row's context menu, opened with the right mouse button, the Menu
// key or Shift+F10 on the current row, so the keyboard reaches every action under the same
// names. Left and Right move the keyboard's focus over the current row's buttons (a ring shows
// which), Return or Space presses the one focused; assistive technology sees the rows as list
// items with their buttons (RowActionListAccessible).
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

    // Where the row's button number `button` is, in the viewport's coordinates.
    QRect actionRect(const QModelIndex &index, int button) const;
    // The current row's button the keyboard is on; -1 while it is on the row itself.
    int focusedAction() const { return m_focusedAction; }
    // Does what a click on the row's button for `action` does.
    void triggerAction(const QModelIndex &index, int action);

    void setModel(QAbstractItemModel *model) override;

Q_SIGNALS:
    void actionTriggered(const QModelIndex &index, int action);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct PressedButton
    {
        QPersistentModelIndex row;
        int button = -1;
    };

    // The button of a row under `point` (its row in `index`), or -1.
    int buttonAt(const QPoint &point, QModelIndex *index) const;
    int actionCount(const QModelIndex &index) const;
    void setFocusedAction(int button);
    void rowsChanged();

    int m_focusedAction = -1;
    PressedButton m_pressedButton; // while the mouse button is down on one
};
