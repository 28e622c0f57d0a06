#pragma once

#include <QWidget>

class AppNavigationState;
class BatchSection;
class FetchRow;
class HomeViewModel;
class InfoSection;
class LocalizationCenter;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QToolButton;
class QVBoxLayout;
class WarningsBox;

// The Home section: the link field and the fetched media with its formats, or, in batch mode,
// the batch section. It shows the view model's state and forwards the user's actions; its own
// reactions are taking links dropped on it, a link handed over by another screen, and asking
// for a clipboard suggestion when it is shown or the application becomes active.
class HomeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeView)

public:
    static constexpr QSize minimumScreenSize {480, 360};

    // The view owns the view model.
    HomeView(HomeViewModel *viewModel, AppNavigationState &navigation,
             LocalizationCenter &localization, QWidget *parent = nullptr);

    HomeViewModel &viewModel() const { return *m_viewModel; }
    QToolButton *batchModeButton() const { return m_batchButton; }
    QLabel *errorLine() const { return m_error; }
    // The button beside the error line that applies what helps, when something does.
    QPushButton *errorAction() const { return m_errorAction; }
    // What to paste (or drop), shown while no media card is.
    QLabel *emptyHint() const { return m_emptyHint; }
    QVBoxLayout *outputDirWarningSlot() const { return m_outputDirWarningSlot; }
    FetchRow *fetchRow() const { return m_fetchRow; }
    WarningsBox *warningsBox() const { return m_warnings; }
    InfoSection *infoSection() const { return m_info; }
    BatchSection *batchSection() const { return m_batch; }

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildContent();
    void retranslate();
    void refreshSections();
    void refreshError();
    void applyErrorRemedy();
    bool focusFormatTable();
    void refreshBatchButton();
    void refreshHintColour();
    void takePendingFetchUrl();
    void takePendingBatchUrls();

    HomeViewModel *m_viewModel = nullptr;
    AppNavigationState &m_navigation;
    QToolButton *m_batchButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_errorAction = nullptr;
    QVBoxLayout *m_outputDirWarningSlot = nullptr;
    QWidget *m_single = nullptr;
    FetchRow *m_fetchRow = nullptr;
    QLabel *m_emptyHint = nullptr;
    WarningsBox *m_warnings = nullptr;
    InfoSection *m_info = nullptr;
    BatchSection *m_batch = nullptr;
    QShortcut *m_cancelShortcut = nullptr;
};
