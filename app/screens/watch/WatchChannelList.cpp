/*
 * Mirrors the rows of a model as widgets in a scroll area. The model, m_rows and the layout keep
 * the same order, so one row number addresses all three. Model signals drive the changes:
 * insertions, removals, moves and data changes touch only their own rows, while a reset or layout
 * change rebuilds the list. What the user does in a row is passed on as this list's own signals.
 */
#include "WatchChannelList.h"

#include "ToggleSwitch.h"
#include "WatchChannelRow.h"

#include <QAbstractItemModel>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

WatchChannelList::WatchChannelList(QAbstractItemModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The rows stack from the top of the list's box, as in the Queue and the Library.
    auto *content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch stays last because rows are inserted before it, so a row's layout index equals
    // its model row.
    m_layout->addStretch(1);
    setWidget(content);

    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { insertRows(first, last); });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { removeRows(first, last); });
    // Qt names the row the moved one goes in front of, counted before the move. Taking the widget
    // out first shifts later rows up by one: a move from 1 to 4 ends at 3. The end of the moved
    // range is not used, so the model has to move one row at a time.
    connect(&m_model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                moveRow(from, to > from ? to - 1 : to);
            });
    connect(&m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                refreshRows(topLeft.row(), bottomRight.row());
            });
    connect(&m_model, &QAbstractItemModel::modelReset, this, &WatchChannelList::rebuild);
    connect(&m_model, &QAbstractItemModel::layoutChanged, this, &WatchChannelList::rebuild);
    rebuild();
}

void WatchChannelList::insertRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        auto *widget = new WatchChannelRow;
        widget->display(m_model.index(row, 0));
        connect(widget, &WatchChannelRow::enabledToggled, this, &WatchChannelList::enabledToggled);
        connect(widget, &WatchChannelRow::removeRequested, this, &WatchChannelList::removeRequested);
        m_rows.insert(row, widget);
        m_layout->insertWidget(row, widget);
    }
    relinkTabOrder();
}

void WatchChannelList::removeRows(int first, int last)
{
    // Going from the last row down keeps the lower indices valid. Deleting a widget also takes it
    // out of the layout.
    for (int row = last; row >= first; --row)
        delete m_rows.takeAt(row);
}

void WatchChannelList::moveRow(int from, int to)
{
    WatchChannelRow *widget = m_rows.takeAt(from);
    m_rows.insert(to, widget);
    m_layout->removeWidget(widget);
    m_layout->insertWidget(to, widget);
    relinkTabOrder();
}

void WatchChannelList::refreshRows(int first, int last)
{
    for (int row = first; row <= last && row < m_rows.size(); ++row)
        m_rows.at(row)->display(m_model.index(row, 0));
}

void WatchChannelList::rebuild()
{
    // Fresh widgets replace the old ones, so keyboard focus inside a row is lost here, unlike with
    // the single-row changes.
    qDeleteAll(m_rows);
    m_rows.clear();
    if (m_model.rowCount() > 0)
        insertRows(0, m_model.rowCount() - 1);
}

// Widgets join the focus chain in the order they were made; a channel added later is shown
// first, so Tab would otherwise reach it last.
void WatchChannelList::relinkTabOrder()
{
    QWidget *previous = nullptr;
    for (WatchChannelRow *row : std::as_const(m_rows)) {
        // For rows A and B the chain becomes A's switch, A's button, B's switch, B's button.
        if (previous)
            QWidget::setTabOrder(previous, row->enabledSwitch());
        QWidget::setTabOrder(row->enabledSwitch(), row->removeButton());
        previous = row->removeButton();
    }
}
