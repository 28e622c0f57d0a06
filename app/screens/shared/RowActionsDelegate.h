#pragma once

#include "RowAction.h"

#include <QStyledItemDelegate>

// Paints a row's buttons (its RowAction list) as borderless symbols at the row's right end;
// RowActionListView turns clicks on them into actions. Screens derive from it to paint the rest
// of the row; a painted button costs nothing per row, so lists of any length stay light. The
// same actions are offered from the keyboard by RowActionListView's context menu.
class RowActionsDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowActionsDelegate)

public:
    static constexpr int buttonSize = 26;
    static constexpr int buttonSpacing = 2;
    static constexpr int iconSize = 16;
    static constexpr int rightMargin = 12;

    explicit RowActionsDelegate(QObject *parent = nullptr);

    // Where each of `count` buttons sits in a row drawn in `rowRect`, left to right.
    QList<QRect> buttonRects(const QRect &rowRect, int count) const;
    // The part of the row left of the buttons.
    QRect contentRect(const QRect &rowRect, int count) const;

    // Which of the row's buttons is at `point`, or -1.
    int buttonAt(const QRect &rowRect, const QModelIndex &index, const QPoint &point) const;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    // The band of the row the buttons are centred in; the whole row unless a screen says so.
    virtual QRect buttonBand(const QRect &rowRect) const { return rowRect; }
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option) const;
    void paintButtons(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    static QList<RowAction> actionsOf(const QModelIndex &index);
    static void paintFocusRing(QPainter *painter, const QRect &rect, const QPalette &palette);

private:
    // The button the keyboard is on in this row, or -1.
    static int focusedButton(const QStyleOptionViewItem &option);
};
