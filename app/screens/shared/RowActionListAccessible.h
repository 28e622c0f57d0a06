#pragma once

#include <QAccessibleWidget>
#include <QHash>

class RowActionListView;

// How assistive technology sees a RowActionListView: a list whose items are its rows, named by
// their accessible text, each with its painted buttons as push buttons of its own and as the
// row's named actions. Pressing either does what a click on the button does.
//
// Rows and buttons are no objects of their own, so their interfaces are registered with
// QAccessible here and let go whenever the rows change (forgetRows()).
class RowActionListAccessible final : public QAccessibleWidget
{
public:
    // Makes every RowActionListView use this interface.
    static void install();

    explicit RowActionListAccessible(RowActionListView *view);
    ~RowActionListAccessible() override;

    // Called by the view when rows come, go or move: the row interfaces handed out so far
    // would name the wrong rows.
    void forgetRows();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    RowActionListView *view() const;

private:
    mutable QHash<int, QAccessible::Id> m_rows;
};
