#include "RowActionListView.h"

#include "RowActionsDelegate.h"

#include "shell/IconSet.h"
#include "shell/SemanticColors.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPersistentModelIndex>

RowActionListView::RowActionListView(QWidget *parent)
    : QTableView(parent)
{
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
}

void RowActionListView::setRowDelegate(RowActionsDelegate *delegate)
{
    delegate->setParent(this);
    setItemDelegate(delegate);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(delegate->sizeHint(option, {}).height());
}

QMenu *RowActionListView::makeActionMenu(const QModelIndex &index, QWidget *parent)
{
    auto *menu = new QMenu(parent);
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
    setCurrentIndex(index);
    QMenu *menu = makeActionMenu(index, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(visualRect(index).center());
    menu->popup(at);
}
