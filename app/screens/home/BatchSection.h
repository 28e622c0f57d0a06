#pragma once

#include <QTimer>
#include <QWidget>

class ActionButton;
class AppNavigationState;
class BatchItemsModel;
class HomeViewModel;
class QCheckBox;
class QListView;
class QPlainTextEdit;
class QPushButton;

// Batch mode: a text area for many links, the audio-only switch, the submit button and, once
// a run has items, a button to the Queue and the per-link results.
class BatchSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchSection)

public:
    BatchSection(HomeViewModel &viewModel, AppNavigationState &navigation, QWidget *parent = nullptr);

    void retranslate();
    // min(280, 28 × items + 16).
    static int listHeightFor(int items);

    QPlainTextEdit *textArea() const { return m_text; }
    QCheckBox *audioOnlySwitch() const { return m_audioOnly; }
    ActionButton *submitButton() const { return m_submit; }
    QPushButton *queueButton() const { return m_queue; }
    QListView *resultList() const { return m_list; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshBorder();
    void refreshText();

    HomeViewModel &m_viewModel;
    AppNavigationState &m_navigation;
    QPlainTextEdit *m_text = nullptr;
    QCheckBox *m_audioOnly = nullptr;
    ActionButton *m_submit = nullptr;
    QPushButton *m_queue = nullptr;
    BatchItemsModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QTimer m_animation; // turns the spinners of working rows
};
