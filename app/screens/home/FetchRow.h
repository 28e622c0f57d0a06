#pragma once

#include <QWidget>

class ActionButton;
class HomeViewModel;
class QLineEdit;
class QPushButton;
class SpinnerIndicator;

// The link field with its fetch button, or, while a fetch runs, a spinner and a cancel
// button. Return in the field fetches.
class FetchRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FetchRow)

public:
    explicit FetchRow(HomeViewModel &viewModel, QWidget *parent = nullptr);

    void retranslate();

    QLineEdit *linkField() const { return m_field; }
    ActionButton *fetchButton() const { return m_fetch; }
    QPushButton *cancelButton() const { return m_cancel; }
    SpinnerIndicator *spinner() const { return m_spinner; }

private:
    void refresh();

    HomeViewModel &m_viewModel;
    QLineEdit *m_field = nullptr;
    SpinnerIndicator *m_spinner = nullptr;
    QPushButton *m_cancel = nullptr;
    ActionButton *m_fetch = nullptr;
};
