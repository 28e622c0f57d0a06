/*
 * Builds the Library screen and keeps its widgets in step with the view model. Control runs in a
 * ring: clicks, tab toggles and typed text go to the model, its change signals come back to the
 * sync methods, and these set what is visible from the model's state, not from the click. Row
 * buttons arrive as an index and an action number and become model calls, with deleting and
 * clearing held back by a confirmation box. The sync methods use the pages and tool bar widgets
 * without null checks, so the constructor builds both before it connects or syncs anything.
 */
#include "LibraryView.h"

#include "FileRevealer.h"
#include "LibraryRowDelegate.h"
#include "LibraryViewModel.h"

#include "i18n/DialogButtons.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "look/SemanticColors.h"
#include "screens/shared/ChoiceButtonAccessible.h"
#include "screens/shared/ClearButton.h"
#include "screens/shared/FailureRemedy.h"
#include "screens/shared/RowActionListView.h"
#include "screens/shared/ScreenLayout.h"
#include "services/AppNavigationState.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSearchWidth = 200;

// The label starts with neither text nor parent: retranslate() gives the text, and the page made
// by buildPage() takes ownership.
QLabel *makeEmptyLabel()
{
    auto *label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// A revealer made here is a child of the screen and is destroyed with it. One passed in stays the
// caller's and must outlive the screen, which keeps a plain pointer to it.
LibraryView::LibraryView(LibraryViewModel &viewModel, AppNavigationState &navigation, FileRevealer *revealer,
                         QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_navigation(navigation)
    , m_revealer(revealer ? revealer : new FileRevealer(QDBusConnection::sessionBus(), FileRevealer::defaultFolderOpener(), this))
    , m_error(new QLabel)
    , m_retryInterrupted(new QPushButton)
    , m_tabs(new QStackedWidget)
    , m_downloadsEmpty(makeEmptyLabel())
    , m_recentEmpty(makeEmptyLabel())
    , m_downloadsList(new RowActionListView)
    , m_recentList(new RowActionListView)
{
    m_error->setWordWrap(true);
    m_error->setContentsMargins(ScreenLayout::pageMargin, 0, ScreenLayout::pageMargin, 0);
    auto *retryRow = new QHBoxLayout;
    retryRow->setContentsMargins(ScreenLayout::pageMargin, 0, ScreenLayout::pageMargin, 0);
    retryRow->addStretch();
    retryRow->addWidget(m_retryInterrupted);

    m_downloadsList->setModel(m_viewModel.downloadsModel());
    m_downloadsList->setRowDelegate(new LibraryRowDelegate);
    m_recentList->setModel(m_viewModel.recentModel());
    m_recentList->setRowDelegate(new LibraryRowDelegate);
    m_tabs->addWidget(buildPage(m_downloadsList, m_downloadsEmpty));
    m_tabs->addWidget(buildPage(m_recentList, m_recentEmpty));
    // The casts hold because buildPage() returns a QStackedWidget. Index 0 is Downloads and 1 is
    // Recent, the numbers syncTab() uses, so the order of the two addWidget() calls above matters.
    m_downloadsPage = static_cast<QStackedWidget *>(m_tabs->widget(0));
    m_recentPage = static_cast<QStackedWidget *>(m_tabs->widget(1));

    // Has to come before the header is filled, as m_toolBar is null until this call.
    buildToolBar();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tabs and the search sit in the screen's own toolbar band, so that opening the Library
    // moves nothing else in the window.
    QHBoxLayout *header = nullptr;
    layout->addWidget(ScreenLayout::header(&header));
    header->addWidget(m_toolBar);
    layout->addSpacing(ScreenLayout::pageMargin);
    auto *messages = new QVBoxLayout;
    messages->setContentsMargins(0, 0, 0, ScreenLayout::blockSpacing);
    messages->setSpacing(ScreenLayout::blockSpacing);
    messages->addWidget(m_error);
    messages->addLayout(retryRow);
    layout->addLayout(messages);
    layout->addWidget(m_tabs, 1);

    for (RowActionListView *list : {m_downloadsList, m_recentList}) {
        const auto handler = list == m_downloadsList ? &LibraryView::downloadAction : &LibraryView::recentAction;
        connect(list, &RowActionListView::actionTriggered, this, handler);
        // The two signals share one type, which is what lets a single loop connect both. A first
        // row arriving or the last one leaving swaps a page between its list and its label.
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(list->model(), signal, this, &LibraryView::syncPages);
    }
    // Scrolling changes the value, while a resize or a new row count can change the range and
    // leave the value as it was, so both signals are needed to keep the model told of the rows in
    // view.
    QScrollBar *scrollBar = m_downloadsList->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this, &LibraryView::syncRowsInView);
    connect(scrollBar, &QScrollBar::rangeChanged, this, &LibraryView::syncRowsInView);
    connect(m_retryInterrupted, &QPushButton::clicked, this, [this] { m_viewModel.retryInterrupted(); });
    connect(&m_viewModel, &LibraryViewModel::tabChanged, this, &LibraryView::syncTab);
    connect(&m_viewModel, &LibraryViewModel::recentLinksChanged, this, &LibraryView::syncTab);
    // Typing also ends up here, through textChanged and setRecentSearch(), with the texts already
    // equal. Without the comparison, setText() would move the cursor to the end while the user
    // edits the middle.
    connect(&m_viewModel, &LibraryViewModel::recentSearchChanged, this, [this] {
        if (m_search->text() != m_viewModel.recentSearch())
            m_search->setText(m_viewModel.recentSearch());
    });
    connect(&m_viewModel, &LibraryViewModel::errorMessageChanged, this, &LibraryView::syncError);
    connect(&m_viewModel, &LibraryViewModel::interruptedRecordsChanged, this, &LibraryView::syncRetryInterrupted);
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &LibraryView::retranslate);

    // The methods that answer later changes also give the first state: until they run, the labels
    // and buttons have no text, no tab is checked and the empty error label is not hidden.
    retranslate();
    refreshColours();
    syncTab();
    syncError();
    // A window's worth of rows: cheap enough to have them ready before the screen is first shown.
    m_viewModel.start();
}

LibraryView::~LibraryView() = default;

// Puts the label at index 0 and the boxed list at index 1, the order syncPages() relies on. The
// page has no parent until m_tabs takes it.
QWidget *LibraryView::buildPage(RowActionListView *list, QLabel *empty)
{
    auto *page = new QStackedWidget;
    page->addWidget(empty);
    page->addWidget(ScreenLayout::insetList(list));
    return page;
}

void LibraryView::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(u"libraryToolBar"_s);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    // This is the action that shows or hides the bar. Hiding it keeps a menu that lists it from
    // offering a way to lose the tabs.
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setContentsMargins(0, 0, 0, 0);
    m_toolBar->layout()->setContentsMargins(0, 0, 0, 0);

    m_downloadsTab = new QToolButton;
    m_recentTab = new QToolButton;
    // A button group is exclusive by default, so checking one tab unchecks the other and syncTab()
    // needs to set just one of them.
    auto *tabs = new QButtonGroup(m_toolBar);
    for (QToolButton *button : {m_downloadsTab, m_recentTab}) {
        button->setCheckable(true);
        ChoiceButtonAccessible::present(button, QAccessible::PageTab);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tabs->addButton(button);
        m_toolBar->addWidget(button);
    }
    // Toggled, so the keyboard and assistive technology choose a tab as a click does; the
    // button that only shows the model's tab asks nothing.
    for (const auto &[button, tab] : {std::pair {m_downloadsTab, LibraryViewModel::Tab::downloads},
                                      std::pair {m_recentTab, LibraryViewModel::Tab::recent}}) {
        // Clicking Recent while Downloads is shown gives two toggles: Downloads going off, which
        // `on` filters out, and Recent going on, which calls setTab(). The syncTab() that follows
        // finds the button already checked, so nothing toggles again.
        connect(button, &QToolButton::toggled, this, [this, tab](bool on) {
            if (on && tab != m_viewModel.tab())
                m_viewModel.setTab(tab);
        });
    }

    auto *spacer = new QWidget;
    spacer->setFixedWidth(12);
    m_toolBar->addWidget(spacer);
    m_search = new QLineEdit;
    m_search->setFixedWidth(kSearchWidth);
    addClearButton(m_search);
    // The action is kept because a widget inside a QToolBar has to be shown and hidden through its
    // action, not by its own setVisible().
    m_searchAction = m_toolBar->addWidget(m_search);
    // Each edit filters the links already in memory; the store is not read.
    connect(m_search, &QLineEdit::textChanged, &m_viewModel, &LibraryViewModel::setRecentSearch);
    m_clear = new QPushButton;
    m_clearAction = m_toolBar->addWidget(m_clear);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_showClearRecentConfirm = true;
        confirm(u"library.recentClearConfirmTitle"_s, u"library.recentClear"_s, [this] { m_viewModel.clearRecent(); });
    });
}

// The stack's current widget is either the label or the box around a list. The label has no list
// among its direct children, so it is returned itself; for the box, the list inside is returned.
QWidget *LibraryView::currentPage() const
{
    QWidget *page = static_cast<QStackedWidget *>(m_tabs->currentWidget())->currentWidget();
    // A list is shown in its box.
    const QList<RowActionListView *> lists = page->findChildren<RowActionListView *>(Qt::FindDirectChildrenOnly);
    return lists.isEmpty() ? page : lists.first();
}

// Showing makes the model read at once and then keep polling; hideEvent() ends the polling. A
// window can send these events repeatedly, and setShown() ignores a value it already has.
void LibraryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_viewModel.setShown(true);
}

// Runs for a new tab and for new recent links, since the clear button depends on both.
void LibraryView::syncTab()
{
    const bool recent = m_viewModel.tab() == LibraryViewModel::Tab::recent;
    m_tabs->setCurrentIndex(recent ? 1 : 0);
    (recent ? m_recentTab : m_downloadsTab)->setChecked(true);
    m_searchAction->setVisible(recent);
    // Asks the unfiltered links, not the rows. With three links and a search that matches none,
    // the page shows its empty label but the clear button stays.
    m_clearAction->setVisible(recent && !m_viewModel.recentLinks().isEmpty());
    syncPages();
    syncRetryInterrupted();
}

// Sets both pages whichever tab is in front, so a later switch shows the right one straight away.
// For Recent, the row count is the one left after the search.
void LibraryView::syncPages()
{
    m_downloadsPage->setCurrentIndex(m_viewModel.downloadsModel()->rowCount() == 0 ? 0 : 1);
    m_recentPage->setCurrentIndex(m_viewModel.recentModel()->rowCount() == 0 ? 0 : 1);
}

// Turns the top and bottom pixel of the viewport into a row range for the downloads model. An
// empty list has no row at the top, so nothing is reported.
void LibraryView::syncRowsInView()
{
    const int first = m_downloadsList->rowAt(0);
    if (first < 0)
        return;
    const int last = m_downloadsList->rowAt(m_downloadsList->viewport()->height() - 1);
    // No row at the bottom pixel means the rows end above it, so the last row counts as the end.
    // With three rows of 60 pixels in a viewport 600 high, rowAt(599) finds none and the range is
    // 0 to 2.
    m_viewModel.downloadsModel()->setRowsInView(first, last < 0 ? m_viewModel.downloadsModel()->rowCount() - 1 : last);
}

void LibraryView::syncError()
{
    const std::optional<QString> message = m_viewModel.errorMessage();
    m_error->setText(message.value_or(QString()));
    // A hidden label takes no room in the layout, so the lists move up when there is no message.
    m_error->setVisible(message.has_value());
}

// Depends on the count, the tab and the language, and is called when any of them changes. With two
// interrupted records on the Recent tab, the text is set for two but the button stays hidden.
void LibraryView::syncRetryInterrupted()
{
    const qsizetype count = m_viewModel.interruptedRecords().size();
    m_retryInterrupted->setText(t(u"library.retryInterrupted", {{u"count", QString::number(count)}}));
    m_retryInterrupted->setVisible(count > 0 && m_viewModel.tab() == LibraryViewModel::Tab::downloads);
}

void LibraryView::retranslate()
{
    m_downloadsEmpty->setText(t(u"library.empty"));
    m_recentEmpty->setText(t(u"library.recentEmpty"));
    m_downloadsTab->setText(t(u"library.tabDownloads"));
    m_recentTab->setText(t(u"library.tabRecent"));
    m_search->setPlaceholderText(t(u"library.recentSearchPlaceholder"));
    m_search->setAccessibleName(t(u"library.recentSearchPlaceholder"));
    m_clear->setText(t(u"library.recentClear"));
    m_downloadsList->setAccessibleName(t(u"library.tabDownloads"));
    m_recentList->setAccessibleName(t(u"library.tabRecent"));
    m_toolBar->setWindowTitle(t(u"nav.library"));
    // This button's text carries a count, so it is rebuilt by its own method.
    syncRetryInterrupted();
}

void LibraryView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_viewModel.setShown(false);
}

void LibraryView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A polish never reaches changeEvent: the colours are also given once made (below).
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
}

// The colours are worked out from the palette of the moment, so they go stale when it changes and
// have to be set again.
void LibraryView::refreshColours()
{
    for (QLabel *label : {m_downloadsEmpty, m_recentEmpty})
        SemanticColors::setTextColour(label, SemanticColors::secondary(palette()));
    SemanticColors::setTextColour(m_error, SemanticColors::failure(palette()));
}

// The row is looked up once, on entry, and the rest works on that copy. The index must not be kept
// for later, because rows can move while a confirmation is open.
void LibraryView::downloadAction(const QModelIndex &index, int action)
{
    const std::optional<Download> held = m_viewModel.downloadsModel()->recordAt(index.row());
    if (!held)
        return; // not read yet: its buttons are not painted either
    const Download &record = *held;
    switch (action) {
    case LibraryDownloadsModel::playAction:
        m_viewModel.open(record.outputPath.value_or(QString()));
        return;
    case LibraryDownloadsModel::revealAction:
        m_revealer->reveal(record.outputPath.value_or(QString()));
        return;
    case LibraryDownloadsModel::retryAction:
        m_viewModel.retry(record);
        return;
    // The braces are required: without them the later case label would jump past the
    // initialisation of `remedy`, which C++ forbids.
    case LibraryDownloadsModel::remedyAction: {
        const YtdlpFailure::Remedy remedy = LibraryDownloadsModel::remedyOf(record);
        // Formats are chosen on Home, from the link fetched again.
        if (remedy == YtdlpFailure::Remedy::chooseAnotherFormat)
            m_viewModel.refetch(record.url);
        else
            FailureRemedy::openSetting(remedy, m_navigation);
        return;
    }
    case LibraryDownloadsModel::deleteAction:
        // The member serves the accessor; the deletion uses the copy captured by the lambda.
        m_pendingDeleteDownload = record;
        confirm(u"library.deleteDownloadConfirmTitle"_s, u"library.delete"_s,
                [this, record] { m_viewModel.deleteDownload(record); });
        return;
    }
}

void LibraryView::recentAction(const QModelIndex &index, int action)
{
    // Taken by value, so the entry confirmed is the one clicked even if the list is replaced
    // meanwhile. The index must be a current row, as no missing entry is handled here.
    const UrlHistoryEntry entry = m_viewModel.recentModel()->at(index.row());
    if (action == RecentLinksModel::refetchAction) {
        m_viewModel.refetch(entry.url);
    } else if (action == RecentLinksModel::deleteAction) {
        m_pendingDeleteRecent = entry;
        confirm(u"library.deleteRecentConfirmTitle"_s, u"library.delete"_s,
                [this, entry] { m_viewModel.deleteRecent(entry); });
    }
}

// Returns as soon as the box is open, without waiting for the answer. `onConfirmed` therefore runs
// after the caller has returned and must own what it uses.
void LibraryView::confirm(const QString &titleKey, const QString &actionKey, std::function<void()> onConfirmed)
{
    if (m_confirmation)
        m_confirmation->reject();
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(t(u"app.name"));
    box->setText(t(titleKey));
    QPushButton *destructive = box->addButton(t(actionKey), QMessageBox::DestructiveRole);
    // Cancel is the default button, so pressing Return does not delete anything.
    box->setDefaultButton(DialogButtons::addCancel(*box));
    // Cancel, Escape and closing the box all fail the comparison, so the action needs a click on
    // the destructive button itself. With `this` as context, nothing runs once the screen is gone.
    connect(box, &QMessageBox::finished, this, [this, box, destructive, onConfirmed = std::move(onConfirmed)] {
        if (box->clickedButton() == destructive)
            onConfirmed();
        dismissed();
    });
    // A QPointer, so it turns null by itself when the box is deleted on closing.
    m_confirmation = box;
    box->open();
}

// Runs after a confirmed and a cancelled question alike, and resets all three marks without asking
// which one was set.
void LibraryView::dismissed()
{
    m_pendingDeleteDownload.reset();
    m_pendingDeleteRecent.reset();
    m_showClearRecentConfirm = false;
}
