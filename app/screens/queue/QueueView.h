#pragma once

#include <QWidget>

class QLabel;
class QStackedLayout;
class QueueViewModel;
class RowActionListView;

// The Queue screen: "no active downloads" when nothing waits or runs, otherwise one row per
// download. Its refresh loop starts when the screen is built, so it runs from the window's
// first showing whichever section is selected.
class QueueView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueueView)

public:
    explicit QueueView(QueueViewModel &viewModel, QWidget *parent = nullptr);

    RowActionListView *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showRowsOrEmpty();
    void actionTriggered(const QModelIndex &index, int action);
    void retranslate();

    QueueViewModel &m_viewModel;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_empty = nullptr;
    RowActionListView *m_list = nullptr;
    QWidget *m_listBox = nullptr; // the list in its box
};
