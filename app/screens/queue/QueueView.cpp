/*
 * Builds the Queue screen as a header above a stack that shows either the empty label or the list,
 * and passes button presses to the view model by download id. Row insertions and removals in the
 * model switch between the two pages. Show and hide events tell the view model whether the screen
 * is in view, which decides if its timed refresh runs.
 */
#include "QueueView.h"

#include "QueueRowDelegate.h"
#include "QueueViewModel.h"

#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "screens/shared/RowActionListView.h"
#include "screens/shared/ScreenLayout.h"
#include "look/SemanticColors.h"

#include <QEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

QueueView::QueueView(QueueViewModel &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_stack(new QStackedLayout)
    , m_empty(new QLabel)
    , m_list(new RowActionListView)
{
    m_empty->setAlignment(Qt::AlignCenter);
    SemanticColors::keepTextColour(m_empty, &SemanticColors::secondary);
    m_stack->addWidget(m_empty);
    m_listBox = ScreenLayout::insetList(m_list);
    m_stack->addWidget(m_listBox);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScreenLayout::header());
    layout->addSpacing(ScreenLayout::pageMargin);
    layout->addLayout(m_stack, 1);

    auto *delegate = new QueueRowDelegate;
    m_list->setModel(m_viewModel.model());
    m_list->setRowDelegate(delegate);
    connect(m_list, &RowActionListView::actionTriggered, this, &QueueView::actionTriggered);

    QAbstractItemModel *model = m_viewModel.model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &QueueView::showRowsOrEmpty);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &QueueView::showRowsOrEmpty);
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &QueueView::retranslate);
    retranslate();
    // The signals report changes only, so the first page is chosen here, in case the view model
    // already holds rows.
    showRowsOrEmpty();
    m_viewModel.start();
}

void QueueView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_viewModel.setShown(true);
}

void QueueView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_viewModel.setShown(false);
}

void QueueView::showRowsOrEmpty()
{
    // The stack's page is the box around the list, not the list itself.
    m_stack->setCurrentWidget(m_viewModel.downloads().isEmpty() ? static_cast<QWidget *>(m_empty) : m_listBox);
}

void QueueView::actionTriggered(const QModelIndex &index, int action)
{
    // The id is used rather than the row number, because rows can shift before the manager
    // answers. The returned futures are dropped; results come back through the model.
    const qint64 id = index.data(QueueListModel::IdRole).toLongLong();
    if (action == QueueListModel::togglePauseAction)
        m_viewModel.togglePause(id);
    else if (action == QueueListModel::cancelAction)
        m_viewModel.cancel(id);
}

void QueueView::retranslate()
{
    m_empty->setText(t(u"queue.empty"));
    // Copies the label's text, so it has to follow setText.
    m_empty->setAccessibleName(m_empty->text());
    m_list->setAccessibleName(t(u"nav.queue"));
}
