/*
 * Presents the list view to assistive technology as a tree of three levels: the list, its rows and
 * each row's buttons. Rows and buttons have no object of their own, so their interfaces are made
 * on first request and registered with QAccessible, and the level above keeps their ids and
 * deletes them when it goes. They hold a view pointer and positions, and read labels, geometry and
 * state from the view and model at the time of the call. Actions go through the view's
 * triggerAction(). install() has to run before Qt can create the list's interface.
 */
#include "RowActionListAccessible.h"

#include "RowActionListView.h"

#include <QPointer>
#include <QWindow>

namespace {

// What a row and its buttons have in common: the view they live in and the row they stand for.
class RowPart
{
public:
    RowPart(RowActionListView *view, int row) : m_view(view), m_row(row) {}

protected:
    // The pointer turns null when the view is destroyed, and the row can fall off the end when the
    // list shrinks; either makes the interface invalid. The row is a position, not a record: after
    // an insertion above it, the same interface speaks for whichever record is there now.
    bool rowExists() const { return m_view && m_row < m_view->model()->rowCount(); }
    // Call only while rowExists() holds, since the view is used unchecked here; actions() depends
    // on the same condition.
    QModelIndex index() const { return m_view->model()->index(m_row, 0); }
    QList<RowAction> actions() const { return index().data(RowAction::role).value<QList<RowAction>>(); }
    // The view reports rectangles in viewport coordinates, while accessibility clients expect
    // screen coordinates. Only the corner needs mapping; the size stays the same.
    QRect toScreen(const QRect &inViewport) const
    {
        return QRect(m_view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
    }

    QPointer<RowActionListView> m_view;
    int m_row;
};

// One button of a row, identified by its position in the row's action list. It has no children.
class RowButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface, RowPart
{
public:
    RowButtonAccessible(RowActionListView *view, int row, int button) : RowPart(view, row), m_button(button) {}

    bool isValid() const override { return rowExists() && m_button < actions().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view->window()->windowHandle(); }
    QAccessibleInterface *parent() const override
    {
        // Goes through the list's child() to get the row interface already registered there,
        // instead of making a second one. The cast relies on the factory below, which makes this
        // type for the view.
        auto *list = static_cast<RowActionListAccessible *>(QAccessible::queryAccessibleInterface(m_view));
        return list ? list->child(m_row) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name || kind == QAccessible::Description)
            return actions().at(m_button).label;
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return toScreen(m_view->actionRect(index(), m_button)); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        // Focus needs all three: the view has the keyboard, this row is current and the view's
        // focused action is this button. With row 2 current and action 1 focused, only button 1 of
        // row 2 reports it.
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row
                        && m_view->focusedAction() == m_button;
        // A button scrolled wholly out of the viewport is invisible; a partly visible one is not.
        state.invisible = !m_view->viewport()->rect().intersects(m_view->actionRect(index(), m_button));
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override
    {
        // A client may hold this interface while the list changes, so validity is checked at the
        // moment of pressing: the row may be gone or have fewer buttons.
        if (actionName == pressAction() && isValid())
            m_view->triggerAction(index(), actions().at(m_button).action);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part lies at another address than the
        // object, and the caller reads the bare pointer as that part.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

private:
    int m_button;
};

class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface, RowPart
{
public:
    RowAccessible(RowActionListView *view, int row) : RowPart(view, row) {}
    // The buttons are registered with QAccessible, so they would outlive the row if it did not
    // delete them.
    ~RowAccessible() override { forgetButtons(); }

    bool isValid() const override { return rowExists(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view->window()->windowHandle(); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A first lookup inserts an id of 0, which means not registered yet; later calls find the
        // stored id and return the same interface.
        QAccessible::Id &id = m_buttons[index];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new RowButtonAccessible(m_view, m_row, index));
        return QAccessible::accessibleInterface(id);
    }
    int childCount() const override { return isValid() ? int(actions().size()) : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Searches the buttons already handed out by child(); any other interface gives -1.
        for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // childCount() is 0 for a row that no longer exists, so the loop also guards the calls
        // that need a valid index.
        for (int button = 0; button < childCount(); ++button) {
            if (toScreen(m_view->actionRect(index(), button)).contains(x, y))
                return child(button);
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const int focused = m_view->focusedAction();
        // A negative focused action means that the row itself has the focus, not one of its
        // buttons.
        return state().focused && focused >= 0 ? child(focused) : nullptr;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return {};
        // The model can supply a fuller spoken text; without one, the displayed text is read.
        const QVariant spoken = index().data(Qt::AccessibleTextRole);
        return spoken.isValid() ? spoken.toString() : index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return toScreen(m_view->visualRect(index())); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        state.selectable = true;
        state.selected = m_view->selectionModel()->isRowSelected(m_row, {});
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        state.invisible = !m_view->viewport()->rect().intersects(m_view->visualRect(index()));
        return state;
    }

    // The row's buttons, by their names; also reachable as the row's children.
    QStringList actionNames() const override
    {
        QStringList names;
        for (const RowAction &action : actions())
            names.append(action.label);
        return names;
    }
    void doAction(const QString &actionName) override
    {
        if (!isValid())
            return;
        for (const RowAction &action : actions()) {
            // Buttons are matched by label, so of two with the same label the first is triggered.
            // Returning at once ends the walk before anything the action changed could matter.
            if (action.label == actionName) {
                m_view->triggerAction(index(), action.action);
                return;
            }
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

private:
    void forgetButtons()
    {
        for (QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
        m_buttons.clear();
    }

    // Button position to registered id; mutable because the const child() fills it.
    mutable QHash<int, QAccessible::Id> m_buttons;
};

QAccessibleInterface *makeInterface(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<RowActionListView *>(object))
        return new RowActionListAccessible(view);
    // Null tells Qt that this factory does not handle the object, so other factories get their
    // turn.
    return nullptr;
}

} // namespace

void RowActionListAccessible::install()
{
    // A static local is initialised once, so repeated calls to install() register the factory a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

RowActionListAccessible::RowActionListAccessible(RowActionListView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

RowActionListAccessible::~RowActionListAccessible()
{
    // Deleting a row's interface deletes its buttons in turn, so this releases the whole tree.
    forgetRows();
}

RowActionListView *RowActionListAccessible::view() const
{
    return static_cast<RowActionListView *>(widget());
}

void RowActionListAccessible::forgetRows()
{
    for (QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
    // Without this the deleted ids would stay in the map and child() would look them up instead of
    // making new rows.
    m_rows.clear();
}

int RowActionListAccessible::childCount() const
{
    // A view without a model counts as empty, which makes child() return null before a row
    // interface is made.
    return view()->model() ? view()->model()->rowCount() : 0;
}

QAccessibleInterface *RowActionListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    QAccessible::Id &id = m_rows[index];
    if (!id)
        id = QAccessible::registerAccessibleInterface(new RowAccessible(view(), index));
    return QAccessible::accessibleInterface(id);
}

int RowActionListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    }
    return -1;
}

QAccessibleInterface *RowActionListAccessible::childAt(int x, int y) const
{
    // The point arrives in screen coordinates and indexAt() expects viewport ones. A point below
    // the last row gives an invalid index and so no child.
    const QPoint point = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(point);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface *RowActionListAccessible::focusChild() const
{
    if (!view()->hasFocus() || !view()->currentIndex().isValid())
        return nullptr;
    QAccessibleInterface *row = child(view()->currentIndex().row());
    QAccessibleInterface *button = row ? row->focusChild() : nullptr;
    // The innermost focused element is reported: the button when the current row has one focused,
    // otherwise the row.
    return button ? button : row;
}
