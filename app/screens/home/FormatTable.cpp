/*
 * Joins a model, a list view and a row delegate, and keeps two notions of the chosen row in step:
 * the id held by the model and the selection held by the view. A selection made by the user is
 * only reported through formatChosen; the model's id changes when setSelectedFormatId is called in
 * answer. m_following marks the selection changes made by the table itself, which must not be
 * reported as choices.
 */
#include "FormatTable.h"

#include "FormatRowDelegate.h"
#include "FormatTableModel.h"
#include "HomeStyle.h"

#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

FormatTable::FormatTable(const QString &iconName, QWidget *parent)
    : QWidget(parent), m_model(new FormatTableModel(this)), m_view(new QListView)
{
    m_view->setModel(m_model);
    m_delegate = new FormatRowDelegate(iconName, m_view);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    // The chosen row is the selected one, so the keyboard and assistive technology choose by
    // selecting, and a screen reader hears which row is chosen.
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setAutoFillBackground(false);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAttribute(Qt::WA_MacShowFocusRect, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    // Without rows this is 2, the layout's 1 pixel margins above and below.
    setFixedHeight(heightFor(0));

    // The selection model exists only since setModel above, and another setModel would replace it
    // and leave this connection on the old one.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &added) {
                if (m_following)
                    return;
                if (!added.isEmpty())
                    choose(added.indexes().first()); // the model's answer selects it alone
                else if (!m_view->selectionModel()->hasSelection())
                    showSelectionAsCurrent(); // emptied: the chosen row stays chosen
            });
    // A reset empties the view's selection but leaves the model's selected id alone, so the chosen
    // row is looked up again among the new rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        setFixedHeight(heightFor(m_model->rowCount()));
        fitColumns();
        showSelectionAsCurrent();
    });
}

void FormatTable::fitColumns()
{
    m_delegate->fitColumns(*m_model, m_view->font());
    m_view->viewport()->update();
}

void FormatTable::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The column widths were measured in the old font.
    if (event->type() == QEvent::FontChange)
        fitColumns();
}

int FormatTable::heightFor(int rows)
{
    // Seven rows give 44 × 7 + 2 = 310; eight would give 354, so the table stays at 320 and
    // scrolls.
    return std::min(maximumHeight, FormatRowDelegate::rowHeight * rows + 2);
}

void FormatTable::setFormats(const QList<VideoFormat> &formats)
{
    m_model->setFormats(formats);
}

void FormatTable::setSelectedFormatId(const std::optional<QString> &formatId)
{
    m_model->setSelectedFormatId(formatId);
    showSelectionAsCurrent();
}

void FormatTable::showSelectionAsCurrent()
{
    for (int candidate = 0; candidate < m_model->rowCount(); ++candidate) {
        const QModelIndex index = m_model->index(candidate);
        if (index.data(FormatTableModel::SelectedRole).toBool()) {
            // The selection signal arrives during the call below, so the flag is needed only
            // around it.
            m_following = true;
            // This moves the keyboard's position as well as the selection, so the arrow keys go on
            // from the chosen row.
            m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            m_following = false;
            return;
        }
    }
    // The chosen format is in another table, or none is chosen.
    m_following = true;
    m_view->selectionModel()->clearSelection();
    m_following = false;
}

void FormatTable::choose(const QModelIndex &index)
{
    if (index.isValid())
        Q_EMIT formatChosen(index.data(FormatTableModel::FormatIdRole).toString());
}

void FormatTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half pixel inset keeps the 1 pixel outline inside the widget and on pixel centres along
    // its straight sides.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, QColor(0, 0, 0, 31)); // black at 12 %
    painter.setPen(QPen(HomeStyle::separator(palette()), 1));
    painter.drawPath(shape);
}
