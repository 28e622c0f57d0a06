#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>

// Acting on the screens as assistive technology does: through each control's accessibility
// interface, the same calls a screen reader's or a test tool's AT-SPI requests end in. Each
// answers false when the control offers no such way, so a test says which control failed.
namespace AccessibleUse {

inline QAccessibleInterface *of(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

inline bool act(QAccessibleInterface *control, const QString &action)
{
    QAccessibleActionInterface *actions = control ? control->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

inline bool press(QObject *control)
{
    return act(of(control), QAccessibleActionInterface::pressAction());
}

inline bool toggle(QObject *control)
{
    return act(of(control), QAccessibleActionInterface::toggleAction());
}

// Replaces the whole text, as AT-SPI's SetTextContents does.
inline bool setText(QObject *control, const QString &text)
{
    QAccessibleInterface *field = of(control);
    QAccessibleEditableTextInterface *editable = field ? field->editableTextInterface() : nullptr;
    QAccessibleTextInterface *current = field ? field->textInterface() : nullptr;
    if (!editable || !current)
        return false;
    editable->replaceText(0, current->characterCount(), text);
    return true;
}

// Row `row` of a list view, as the list's cell or item.
inline QAccessibleInterface *row(QObject *list, int row)
{
    QAccessibleInterface *view = of(list);
    if (!view)
        return nullptr;
    if (QAccessibleTableInterface *table = view->tableInterface())
        return table->cellAt(row, 0);
    return view->child(row);
}

// The child of `parent` with this role and name, searched depth first.
inline QAccessibleInterface *find(QAccessibleInterface *parent, QAccessible::Role role, const QString &name)
{
    if (!parent)
        return nullptr;
    for (int index = 0; index < parent->childCount(); ++index) {
        QAccessibleInterface *child = parent->child(index);
        if (!child)
            continue;
        if (child->role() == role && child->text(QAccessible::Name) == name)
            return child;
        if (QAccessibleInterface *found = find(child, role, name))
            return found;
    }
    return nullptr;
}

} // namespace AccessibleUse
