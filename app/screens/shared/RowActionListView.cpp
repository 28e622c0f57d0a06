/*
 * Joins a one-column table to the painted buttons of its rows, which exist only as RowAction lists
 * in the model and as rectangles computed by the delegate. Mouse events are hit-tested through
 * buttonAt(), key events go by m_focusedAction, and both end in triggerAction(), while menu
 * entries emit actionTriggered() themselves. The press in m_pressedButton lasts from mouse down to
 * release. m_focusedAction belongs to the current row and goes through setFocusedAction() again
 * whenever that row or its data changes, which keeps it within the row's buttons.
 */
#include "RowActionListView.h"

#include "RowActionListAccessible.h"
#include "RowActionsDelegate.h"

#include "look/IconSet.h"
#include "look/SemanticColors.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPersistentModelIndex>

#include <utility>

RowActionListView::RowActionListView(QWidget *parent)
    : QTableView(parent)
{
    horizontalHeader()->hide();
    // The single column fills the view's width, so the buttons, placed from the row's right end,
    // sit at the view's edge.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Though hidden, this header still decides the row heights; Fixed keeps every row at the
    // default height set in setRowDelegate().
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    // Tab moves on to the next widget instead of stepping through the rows.
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    RowActionListAccessible::install();
}

void RowActionListView::setRowDelegate(RowActionsDelegate *delegate)
{
    // setItemDelegate() takes no ownership, so the parent does. The delegate must not be null.
    delegate->setParent(this);
    setItemDelegate(delegate);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Lowers the smallest height the header allows, so that it does not stand in the way of a low
    // row.
    verticalHeader()->setMinimumSectionSize(1);
    // The height is asked for once, with an invalid index, so a delegate's sizeHint() has to
    // answer without a row.
    verticalHeader()->setDefaultSectionSize(delegate->sizeHint(option, {}).height());
}

QMenu *RowActionListView::makeActionMenu(const QModelIndex &index, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Rows may move or go while the menu is open: the persistent index follows its row and turns
    // invalid when the row is removed, and the entry then does nothing.
    const QPersistentModelIndex row(index);
    const QColor color = SemanticColors::primary(palette());
    for (const RowAction &action : index.data(RowAction::role).value<QList<RowAction>>()) {
        QAction *entry = menu->addAction(IconSet::icon(action.icon, color), action.label);
        connect(entry, &QAction::triggered, this, [this, row, id = action.action] {
            if (row.isValid())
                Q_EMIT actionTriggered(row, id);
        });
    }
    return menu;
}

void RowActionListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A mouse event comes from the viewport, in its coordinates.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return;
    // Shows which row the menu belongs to, also when another one was current.
    setCurrentIndex(index);
    QMenu *menu = makeActionMenu(index, this);
    // popup() returns at once, so the menu has to delete itself; otherwise each one would stay as
    // a child of the view for as long as the view lives.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(visualRect(index).center());
    menu->popup(at);
}

void RowActionListView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this, &RowActionListView::rowsChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RowActionListView::rowsChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, &RowActionListView::rowsChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &RowActionListView::rowsChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &RowActionListView::rowsChanged);
    // A row's buttons change with its state (pause becomes continue). Only the current row's
    // count matters: progress changes other rows many times a second.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // Example: with row 5 current, a change of rows 3 to 7 checks the focus again. If
                // the row went from four buttons to two, a focus on button 3 moves to button 1.
                const int row = currentIndex().row();
                if (row >= 0 && row >= topLeft.row() && row <= bottomRight.row())
                    setFocusedAction(m_focusedAction);
            });
}

QRect RowActionListView::actionRect(const QModelIndex &index, int button) const
{
    const auto *delegate = qobject_cast<const RowActionsDelegate *>(itemDelegate());
    const int count = actionCount(index);
    if (!delegate || button < 0 || button >= count)
        return {};
    return delegate->buttonRects(visualRect(index), count).at(button);
}

void RowActionListView::triggerAction(const QModelIndex &index, int action)
{
    if (index.isValid())
        Q_EMIT actionTriggered(index, action);
}

// Sets `index` to the row under the point even when no button is hit. The result is also -1 below
// the last row and with a delegate that is no RowActionsDelegate.
int RowActionListView::buttonAt(const QPoint &point, QModelIndex *index) const
{
    const auto *delegate = qobject_cast<const RowActionsDelegate *>(itemDelegate());
    *index = indexAt(point);
    return delegate && index->isValid() ? delegate->buttonAt(visualRect(*index), *index, point) : -1;
}

void RowActionListView::mousePressEvent(QMouseEvent *event)
{
    // A press on a row's button presses the button only: the row is neither selected nor
    // made current, as with a real button lying on the row.
    QModelIndex index;
    const int button = event->button() == Qt::LeftButton ? buttonAt(event->position().toPoint(), &index) : -1;
    if (button < 0) {
        // An ordinary press ends any press still remembered, so a later release cannot trigger it.
        m_pressedButton = {};
        QTableView::mousePressEvent(event);
        return;
    }
    m_pressedButton = {QPersistentModelIndex(index), button};
    event->accept();
}

void RowActionListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QModelIndex index;
    // Qt delivers the second press of a quick pair as a double click. Passing it on as a press
    // lets two fast clicks on a button count as two.
    if (event->button() == Qt::LeftButton && buttonAt(event->position().toPoint(), &index) >= 0) {
        mousePressEvent(event); // a second press of the button
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void RowActionListView::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging off a pressed button selects nothing on the way.
    if (m_pressedButton.row.isValid() && event->buttons().testFlag(Qt::LeftButton)) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void RowActionListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of another mouse button goes to the table and leaves the remembered press as it
    // is.
    if (!m_pressedButton.row.isValid() || event->button() != Qt::LeftButton) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the signal goes out, so every way out below, and any slot that runs, finds no
    // press pending.
    const PressedButton pressed = std::exchange(m_pressedButton, {});
    event->accept();
    // Released off the button it was pressed on: nothing happens, as with a push button.
    QModelIndex index;
    // buttonAt() has to run first, as it fills `index` for the second comparison. Pressed on
    // button 1 of row 3 and released on button 1 of row 4, the numbers agree but the rows do not,
    // and nothing happens.
    if (buttonAt(event->position().toPoint(), &index) != pressed.button || index != pressed.row)
        return;
    const QList<RowAction> actions = index.data(RowAction::role).value<QList<RowAction>>();
    if (pressed.button < actions.size())
        triggerAction(index, actions.at(pressed.button).action);
}

int RowActionListView::actionCount(const QModelIndex &index) const
{
    return int(index.data(RowAction::role).value<QList<RowAction>>().size());
}

// Limits only the upper end; callers pass -1 or more. With three buttons, Right on button 2 asks
// for 3, gets 2 and repaints nothing. Without buttons or a current row the count is 0, which gives
// -1, the row itself.
void RowActionListView::setFocusedAction(int button)
{
    const int clamped = std::min(button, actionCount(currentIndex()) - 1);
    if (clamped == m_focusedAction)
        return;
    m_focusedAction = clamped;
    viewport()->update(visualRect(currentIndex()));
}

void RowActionListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Key presses with a modifier are left to the table.
    if (current.isValid() && event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Right:
            setFocusedAction(m_focusedAction + 1);
            return;
        case Qt::Key_Left:
            // Left from button 0 returns to the row itself (-1) and stops there. The key is
            // consumed even then, so the table never acts on it.
            setFocusedAction(std::max(-1, m_focusedAction - 1));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (m_focusedAction >= 0) {
                const QList<RowAction> actions = current.data(RowAction::role).value<QList<RowAction>>();
                // The index is in range only because setFocusedAction() runs after each change of
                // the model or the current row.
                triggerAction(current, actions.at(m_focusedAction).action);
                return;
            }
            // With the focus on the row itself, the key keeps its usual meaning in a table.
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void RowActionListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Up and Down keep the column of buttons, as in a grid; a shorter row takes its last one.
    const int kept = m_focusedAction;
    // Starting from -1 makes setFocusedAction() see a change and repaint the new row. Coming from
    // button 3 to a row with two buttons gives button 1, and that 1 is what the next row starts
    // from.
    m_focusedAction = -1;
    setFocusedAction(kept);
}

void RowActionListView::rowsChanged()
{
    // The old row interfaces are dropped before the reorder is announced, since a screen reader
    // may ask for the rows in answer to it. The cast relies on the constructor's install().
    if (QAccessible::isActive()) {
        if (auto *list = static_cast<RowActionListAccessible *>(QAccessible::queryAccessibleInterface(this)))
            list->forgetRows();
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
    // The current row may have changed or gone, for instance after a reset, so the focus is fitted
    // again.
    setFocusedAction(m_focusedAction);
}
