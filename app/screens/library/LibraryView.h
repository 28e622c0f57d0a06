#pragma once

#include "models/Download.h"
#include "models/UrlHistoryEntry.h"

#include <QMessageBox>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <optional>

class AppNavigationState;
class FileRevealer;
class LibraryViewModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RowActionListView;

// The Library screen: the finished downloads or the recent links, with the tab switcher, the
// search field and the clear button in the main window's toolbar while Library is the selected
// section. Deleting and clearing ask first. Its refresh loop starts when the screen is built.
class LibraryView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryView)

public:
    // `revealer` null: one of its own on the session bus.
    LibraryView(LibraryViewModel &viewModel, AppNavigationState &navigation, FileRevealer *revealer = nullptr,
                QWidget *parent = nullptr);
    ~LibraryView() override;

    RowActionListView *downloadsList() const { return m_downloadsList; }
    RowActionListView *recentList() const { return m_recentList; }
    QToolBar *toolBar() const { return m_toolBar; }
    QToolButton *downloadsTabButton() const { return m_downloadsTab; }
    QToolButton *recentTabButton() const { return m_recentTab; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *clearButton() const { return m_clear; }
    // The tool bar's entries of the search field and of the clear button, shown on the Recent tab.
    QAction *searchAction() const { return m_searchAction; }
    QAction *clearAction() const { return m_clearAction; }
    QPushButton *retryInterruptedButton() const { return m_retryInterrupted; }
    QLabel *errorLabel() const { return m_error; }
    // The page in sight: a list, or the label saying it is empty.
    QWidget *currentPage() const;
    // The confirmation on screen, if any.
    QMessageBox *confirmation() const { return m_confirmation; }

    std::optional<Download> pendingDeleteDownload() const { return m_pendingDeleteDownload; }
    std::optional<UrlHistoryEntry> pendingDeleteRecent() const { return m_pendingDeleteRecent; }
    bool showClearRecentConfirm() const { return m_showClearRecentConfirm; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshColours();
    void buildToolBar();
    QWidget *buildPage(RowActionListView *list, QLabel *empty);
    void syncTab();
    void syncPages();
    void syncError();
    void syncRowsInView();
    void syncRetryInterrupted();
    void retranslate();
    void downloadAction(const QModelIndex &index, int action);
    void recentAction(const QModelIndex &index, int action);
    void confirm(const QString &titleKey, const QString &actionKey, std::function<void()> onConfirmed);
    void dismissed();

    LibraryViewModel &m_viewModel;
    AppNavigationState &m_navigation;
    FileRevealer *m_revealer = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_retryInterrupted = nullptr;
    QStackedWidget *m_tabs = nullptr;
    QStackedWidget *m_downloadsPage = nullptr;
    QStackedWidget *m_recentPage = nullptr;
    QLabel *m_downloadsEmpty = nullptr;
    QLabel *m_recentEmpty = nullptr;
    RowActionListView *m_downloadsList = nullptr;
    RowActionListView *m_recentList = nullptr;
    QToolBar *m_toolBar = nullptr;
    QToolButton *m_downloadsTab = nullptr;
    QToolButton *m_recentTab = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_clear = nullptr;
    QAction *m_searchAction = nullptr;
    QAction *m_clearAction = nullptr;
    QPointer<QMessageBox> m_confirmation;
    std::optional<Download> m_pendingDeleteDownload;
    std::optional<UrlHistoryEntry> m_pendingDeleteRecent;
    bool m_showClearRecentConfirm = false;
};
