/*
 * Presents a button to assistive tools under a role chosen by the caller, with checked and
 * selected states and press and toggle actions to match. present() records the role as a property
 * on the button; the factory it installs reads that property when Qt asks for the button's
 * interface. Buttons without the property are left to Qt's other factories.
 */
#include "ChoiceButtonAccessible.h"

#include <QAbstractButton>
#include <QVariant>

namespace {

constexpr char roleProperty[] = "reelholdAccessibleRole";

QAccessibleInterface *makeInterface(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button)
        return nullptr;
    const QVariant role = button->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new ChoiceButtonAccessible(button, QAccessible::Role(role.toInt()));
}

} // namespace

void ChoiceButtonAccessible::present(QAbstractButton *button, QAccessible::Role role)
{
    // A static initialiser runs once, so the factory is installed once however many buttons are
    // presented.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the query below, which may call the factory and so needs the role in place.
    button->setProperty(roleProperty, int(role));
    // A button announces its changes as it is set up (its name, its checkability), and Qt
    // keeps the interface made for the first one: one made before this must go.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(button);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

ChoiceButtonAccessible::ChoiceButtonAccessible(QAbstractButton *button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
    addControllingSignal(QStringLiteral("toggled(bool)"));
}

QAbstractButton *ChoiceButtonAccessible::button() const
{
    return static_cast<QAbstractButton *>(widget());
}

QString ChoiceButtonAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name && button()->accessibleName().isEmpty())
        return button()->text();
    return QAccessibleWidget::text(kind);
}

QAccessible::State ChoiceButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    // A checked PageTab is reported as both checked and selected, a checked button of another role
    // only as checked.
    state.selectable = role() == QAccessible::PageTab;
    state.selected = state.selectable && state.checked;
    return state;
}

QStringList ChoiceButtonAccessible::actionNames() const
{
    if (!button()->isEnabled())
        return QAccessibleWidget::actionNames();
    return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
}

void ChoiceButtonAccessible::doAction(const QString &actionName)
{
    // An action can still be asked for after the button was disabled; then even the inherited ones
    // do nothing.
    if (!button()->isEnabled())
        return;
    // Choosing a choice that is already chosen leaves it chosen, as a click does.
    if (actionName == pressAction() || actionName == toggleAction())
        button()->click();
    else
        QAccessibleWidget::doAction(actionName);
}
