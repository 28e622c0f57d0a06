/*
 * Puts a sidebar list and a stack of screens side by side and keeps both in step with the section
 * held by the navigation state. A row that becomes current writes its section to that state, and
 * the state's change signal runs showSection, which swaps the page and moves the current row to
 * match. A change made elsewhere enters at the signal and takes the same path. The sidebar must be
 * built before the first showSection call, which uses its model and list.
 */
#include "ContentView.h"

#include "SectionPlaceholder.h"
#include "SidebarItemDelegate.h"
#include "SidebarModel.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "services/AppNavigationState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

ContentView::ContentView(AppNavigationState &navigation, ScreenFactories screens, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_screens(std::move(screens))
    , m_detail(new QStackedWidget)
{
    setMinimumSize(minimumContentSize);

    m_detail->setAutoFillBackground(true);
    m_detail->setBackgroundRole(QPalette::Base);
    for (const SidebarSection section : allSidebarSections) {
        // Settings gets no entry in m_keptScreens; showSection makes its page on demand.
        if (section == SidebarSection::settings)
            continue;
        QWidget *screen = makeScreen(section);
        m_keptScreens.insert(section, screen);
        m_detail->addWidget(screen);
    }

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    splitter->addWidget(buildSidebar());
    splitter->addWidget(m_detail);
    // Factors 0 and 1 give the extra width of a larger window to the screen, while the sidebar
    // keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The starting split is 180 for the sidebar and 700 - 180 = 520 for the screen.
    splitter->setSizes({sidebarIdealWidth, minimumContentSize.width() - sidebarIdealWidth});

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Focus is requested here and not in showSection, so the direct call below leaves it alone;
    // showEvent makes the first request.
    connect(&m_navigation, &AppNavigationState::selectedSectionChanged, this, [this](SidebarSection section) {
        showSection(section);
        m_sidebar->setFocus(Qt::OtherFocusReason);
    });
    showSection(m_navigation.selectedSection());
}

QWidget *ContentView::buildSidebar()
{
    m_sidebarModel = new SidebarModel(m_navigation, this);
    m_sidebar = new QListView;
    m_sidebar->setModel(m_sidebarModel);
    m_sidebar->setItemDelegate(new SidebarItemDelegate(m_sidebar));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setMouseTracking(true);
    m_sidebar->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setSpacing(0);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    // The sidebar sits on the window colour, the screens on the base colour.
    m_sidebar->viewport()->setAutoFillBackground(false);
    m_sidebar->setAutoFillBackground(false);

    auto *column = new QWidget;
    column->setMinimumWidth(sidebarMinimumWidth);
    column->setAutoFillBackground(true);
    column->setBackgroundRole(QPalette::Window);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 10, 0, 10);
    columnLayout->addWidget(m_sidebar);

    // Set before the connections below, so that this first row is not written back to the
    // navigation state.
    m_sidebar->setCurrentIndex(m_sidebarModel->indexOf(m_navigation.selectedSection()));
    // setModel gives the view a new selection model, so these connections must come after it.
    connect(m_sidebar->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { sidebarRowActivated(current); });
    connect(m_sidebar->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &added) {
                // Assistive technology selects a row without making it current: the row
                // selected last is the section shown. A control-click can empty the
                // selection, and the sidebar always shows one section.
                if (!added.isEmpty()) {
                    // Making the selected row current fires currentChanged, so this selection
                    // reaches the navigation state just as a click does.
                    if (added.indexes().first() != m_sidebar->currentIndex())
                        m_sidebar->setCurrentIndex(added.indexes().first());
                } else if (!m_sidebar->selectionModel()->hasSelection()) {
                    // Setting the current index also selects its row, which brings the highlight
                    // back to the section still shown.
                    m_sidebar->setCurrentIndex(m_sidebarModel->indexOf(m_navigation.selectedSection()));
                }
            });
    const auto name = [this] { m_sidebar->setAccessibleName(t(u"nav.sections")); };
    name();
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, m_sidebar, name);
    // Gives the model its first palette; changeEvent passes on later ones.
    refreshSidebarPalette();
    return column;
}

// Picks the section's factory and runs it. An empty factory, or one that answers null, leads to
// the placeholder, so callers can add the result to the stack without a check.
QWidget *ContentView::makeScreen(SidebarSection section) const
{
    const ScreenFactories::Factory *factory = nullptr;
    switch (section) {
    case SidebarSection::home:
        factory = &m_screens.home;
        break;
    case SidebarSection::queue:
        factory = &m_screens.queue;
        break;
    case SidebarSection::library:
        factory = &m_screens.library;
        break;
    case SidebarSection::watch:
        factory = &m_screens.watch;
        break;
    case SidebarSection::settings:
        factory = &m_screens.settings;
        break;
    }
    if (factory && *factory) {
        if (QWidget *screen = (*factory)())
            return screen;
    }
    return new SectionPlaceholder(section);
}

QWidget *ContentView::screen(SidebarSection section) const
{
    if (section == SidebarSection::settings)
        return m_settingsScreen.data();
    return m_keptScreens.value(section);
}

QWidget *ContentView::currentScreen() const
{
    return m_detail->currentWidget();
}

void ContentView::showSection(SidebarSection section)
{
    if (section == SidebarSection::settings) {
        // Selecting Settings while its page exists keeps that page and whatever state it holds.
        if (!m_settingsScreen) {
            m_settingsScreen = makeScreen(SidebarSection::settings);
            m_detail->addWidget(m_settingsScreen);
        }
        m_detail->setCurrentWidget(m_settingsScreen);
    } else {
        // The kept page becomes current before the Settings page is removed; otherwise the stack
        // would pick a page of its own in between.
        m_detail->setCurrentWidget(m_keptScreens.value(section));
        if (m_settingsScreen) {
            m_detail->removeWidget(m_settingsScreen);
            // removeWidget does not delete the page. deleteLater waits for the event loop, so a
            // handler inside the Settings page that caused this change can still return. Clearing
            // the pointer at once lets the next selection build a new page.
            m_settingsScreen->deleteLater();
            m_settingsScreen = nullptr;
        }
    }
    const QModelIndex row = m_sidebarModel->indexOf(section);
    // After a click the row already matches and nothing is set. The check keeps the row and the
    // navigation state from setting each other again and again.
    if (m_sidebar->currentIndex() != row)
        m_sidebar->setCurrentIndex(row);
}

void ContentView::sidebarRowActivated(const QModelIndex &current)
{
    // An invalid index, as sent when no row is current, has no section and leaves the navigation
    // state unchanged.
    if (const std::optional<SidebarSection> section = m_sidebarModel->sectionAt(current))
        m_navigation.setSelectedSection(*section);
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows, such as after hiding the window, do not move the focus.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_sidebar->setFocus(Qt::OtherFocusReason);
    }
}

void ContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshSidebarPalette();
}

void ContentView::refreshSidebarPalette()
{
    // The model is no widget and receives no palette events, so it depends on this call for its
    // symbol tints.
    m_sidebarModel->setPalette(palette());
}
