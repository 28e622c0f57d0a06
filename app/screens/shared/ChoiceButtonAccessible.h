#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

class QAbstractButton;

// A checkable button drawn as one choice of several (a segment of the theme or language
// switch, a tab of a screen) is announced as what it stands for: a radio button or a page
// tab, checked or selected, instead of a check box. Pressing and toggling it through
// assistive technology does what a click does.
class ChoiceButtonAccessible final : public QAccessibleWidget
{
public:
    // Makes `button` announce itself with `role` (RadioButton or PageTab).
    static void present(QAbstractButton *button, QAccessible::Role role);

    explicit ChoiceButtonAccessible(QAbstractButton *button, QAccessible::Role role);

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    QAbstractButton *button() const;
};
