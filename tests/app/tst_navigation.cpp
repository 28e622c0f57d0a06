/*
 * Checks that a sidebar, the selected section and the screen on display stay in step.
 * AppNavigationState holds the section; ContentView follows it and writes back what the user picks
 * in the sidebar. The first tests take the section values, symbols and state on their own, and the
 * rest build a ContentView, some with factories that count how often each screen is made.
 * Selection takes effect at once, while widget deletion and keyboard focus are awaited through the
 * event loop.
 */
#include "AccessibleTestSupport.h"

#include "services/AppNavigationState.h"
#include "settings/AppSettings.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "shell/ContentView.h"
#include "look/IconSet.h"
#include "shell/SectionPlaceholder.h"
#include "look/SemanticColors.h"
#include "shell/SidebarModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A screen with a text field, so that a test can type into it and move the focus away from
// the sidebar.
QWidget *screenWithField()
{
    // Returned without a parent, so the receiver has to take ownership.
    auto *screen = new QWidget;
    auto *layout = new QVBoxLayout(screen);
    // The layout hands the field to the screen as its child, which lets findChild reach it and
    // deletes it along with the screen.
    layout->addWidget(new QLineEdit);
    return screen;
}

// Factories that count how often each section's screen was made.
struct CountingScreens
{
    // Reading a section that was never built inserts 0, so the tests can compare with 0 directly.
    std::map<SidebarSection, int> made;

    // The returned callables keep a pointer to this object, so it must outlive the ContentView
    // that calls them. The tests declare it first, which makes it be destroyed last.
    ScreenFactories factories()
    {
        // Two steps: the outer lambda fixes the section, and the inner one is the factory, which
        // counts and builds on each call.
        const auto counted = [this](SidebarSection section) {
            return [this, section] {
                ++made[section];
                return screenWithField();
            };
        };
        // The order is by position: home, queue, library, watch, settings. Swapping two entries
        // would count screens under the wrong section.
        return {counted(SidebarSection::home), counted(SidebarSection::queue), counted(SidebarSection::library),
                counted(SidebarSection::watch), counted(SidebarSection::settings)};
    }
};

// The colour of the opaque pixels of a sidebar row's symbol.
QColor symbolColor(const QModelIndex &row)
{
    const QImage image = row.data(Qt::DecorationRole)
                             .value<QIcon>()
                             .pixmap(QSize(SidebarModel::iconSize, SidebarModel::iconSize))
                             .toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Edge pixels are partly transparent and their colour may be rounded, so the first
            // fully opaque one is taken.
            if (pixel.alpha() == 255)
                return pixel;
        }
    }
    // A symbol without an opaque pixel gives an invalid colour.
    return {};
}

// Blue text on white, so a symbol left in plain black does not match by accident.
QPalette distinctPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::WindowText, QColor(0x10, 0x20, 0xc0));
    return palette;
}

} // namespace

// There is no init slot: each test builds its own state and view, and only the language has to be
// restored between tests.
class TestNavigation final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void rawValues_data();
    void rawValues();
    void everySectionHasItsSymbol();
    void stateNotifiesOnlyRealChanges();

    void homeIsSelectedAtStart();
    void keptScreensSurviveSwitching();
    void settingsIsBuiltEachTimeAndDiscarded();
    void sidebarAndStateFollowEachOther();
    void symbolColoursFollowSelection();
    void focusReturnsToTheSidebar();
    void textsFollowTheLanguage();

private:
    // Kept for the whole run because the settings store writes to a file inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestNavigation::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Points the settings at a file in the temporary directory, so the run does not depend on the
    // user's own.
    AppSettings::setStore(std::make_shared<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat));
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestNavigation::cleanup()
{
    // Runs after a failed test too, so a test that stops while Vietnamese is set does not affect
    // the next one.
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

// Qt Test pairs this with rawValues by name and runs that slot once for each row added here.
void TestNavigation::rawValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // raw value of the section built, empty for none

    // Every section's own raw value must lead back to that section.
    for (const SidebarSection section : allSidebarSections)
        QTest::newRow(qPrintable(sidebarSectionRawValue(section))) << sidebarSectionRawValue(section)
                                                                     << sidebarSectionRawValue(section);
    // The lookup is exact: other capitals, a stray space, an empty text or a title key must give
    // no section.
    QTest::newRow("capital Q") << u"Queue"_s << QString();
    QTest::newRow("all capitals") << u"HOME"_s << QString();
    QTest::newRow("trailing space") << u"library "_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("title key") << u"nav.watch"_s << QString();
}

void TestNavigation::rawValues()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<SidebarSection> section = sidebarSectionFromRawValue(text);
    // No section becomes an empty string, to match the expected column. For "Queue" the lookup
    // gives nullopt, so both sides are empty; for "queue" both are "queue".
    QCOMPARE(section ? sidebarSectionRawValue(*section) : QString(), expected);
}

// The checks run in a loop and stop at the first failure, so the symbol's name is passed along to
// show which one failed.
void TestNavigation::everySectionHasItsSymbol()
{
    for (const SidebarSection section : allSidebarSections) {
        const QString name = sidebarSectionIconName(section);
        QVERIFY2(IconSet::contains(name), qPrintable(name));
        QVERIFY2(!IconSet::pixmap(name, Qt::black, 18).isNull(), qPrintable(name));
        QCOMPARE(sidebarSectionLabel(section), t(sidebarSectionTitleKey(section)));
        QVERIFY(sidebarSectionLabel(section) != sidebarSectionTitleKey(section)); // the table has the key
    }
}

void TestNavigation::stateNotifiesOnlyRealChanges()
{
    AppNavigationState state;
    QSignalSpy sections(&state, &AppNavigationState::selectedSectionChanged);
    QSignalSpy links(&state, &AppNavigationState::pendingFetchUrlChanged);
    QCOMPARE(state.selectedSection(), SidebarSection::home);
    QCOMPARE(state.pendingFetchUrl(), std::nullopt);

    // Home is already the starting section, so assigning it is no change.
    state.setSelectedSection(SidebarSection::home);
    QCOMPARE(sections.count(), 0);
    state.setSelectedSection(SidebarSection::queue);
    state.setSelectedSection(SidebarSection::queue);
    QCOMPARE(sections.count(), 1);
    // The signal carries the new section as its first argument.
    QCOMPARE(sections.at(0).at(0).value<SidebarSection>(), SidebarSection::queue);

    // Setting nullopt over the initial nullopt must stay silent.
    state.setPendingFetchUrl(std::nullopt);
    QCOMPARE(links.count(), 0);
    state.setPendingFetchUrl(u"https://example.org/v"_s);
    state.setPendingFetchUrl(u"https://example.org/v"_s);
    QCOMPARE(links.count(), 1);
    state.setPendingFetchUrl(u"https://example.org/w"_s);
    state.setPendingFetchUrl(std::nullopt);
    // The first link gives one signal and its repeat none; the second link makes two, and clearing
    // it three.
    QCOMPARE(links.count(), 3);
    QCOMPARE(state.pendingFetchUrl(), std::nullopt);

    QSignalSpy batches(&state, &AppNavigationState::pendingBatchUrlsChanged);
    QCOMPARE(state.pendingBatchUrls(), QStringList());
    const QStringList two {u"https://example.org/a"_s, u"https://example.org/b"_s};
    // The list starts empty, so this is silent; of the two equal assignments that follow, just the
    // first is announced.
    state.setPendingBatchUrls({});
    state.setPendingBatchUrls(two);
    state.setPendingBatchUrls(two);
    QCOMPARE(batches.count(), 1);
    QCOMPARE(batches.at(0).at(0).toStringList(), two);
    state.setPendingBatchUrls({});
    // Clearing a filled list is a real change and brings the second signal.
    QCOMPARE(batches.count(), 2);
    QCOMPARE(state.pendingBatchUrls(), QStringList());
}

void TestNavigation::homeIsSelectedAtStart()
{
    AppNavigationState state;
    ContentView content(state);
    // While it lives, the tester watches the model's signals and structure and reports any
    // inconsistency as a failure of this test.
    QAbstractItemModelTester tester(content.sidebarModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(content.currentScreen(), content.screen(SidebarSection::home));
    QCOMPARE(content.sidebar()->currentIndex().row(), 0);
    // The current row and the selection are separate in Qt, so both are checked: a row can be
    // current without being selected.
    QCOMPARE(content.sidebar()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(content.sidebarModel()->rowCount(), 5);
    QVERIFY(content.minimumWidth() >= 700 && content.minimumHeight() >= 420);
    // Before their screens exist, the sections show their titles.
    auto *placeholder = qobject_cast<SectionPlaceholder *>(content.currentScreen());
    // Without factories each section gets a placeholder; the check also keeps the next line from
    // using a null pointer.
    QVERIFY(placeholder);
    QCOMPARE(placeholder->title(), t(u"nav.home"));
}

void TestNavigation::keptScreensSurviveSwitching()
{
    AppNavigationState state;
    CountingScreens screens;
    ContentView content(state, screens.factories());

    // Home's screen exists as soon as the view does. The text typed here is looked for again after
    // all the switching.
    auto *homeField = content.screen(SidebarSection::home)->findChild<QLineEdit *>();
    QVERIFY(homeField);
    homeField->setText(u"https://example.org/watch?v=1"_s);

    // A QPointer becomes null when its widget is deleted, so a screen that was thrown away is
    // noticed instead of leaving a dangling pointer.
    std::map<SidebarSection, QPointer<QWidget>> kept;
    // These four must be available before they are visited; a null stored here fails the check
    // after the loop.
    for (const SidebarSection section : {SidebarSection::home, SidebarSection::queue, SidebarSection::library,
                                         SidebarSection::watch})
        kept[section] = content.screen(section);

    // The route visits every kept section, returns to Queue and Home, and passes through Settings
    // twice. No two neighbours are equal, so each step is a real change.
    for (const SidebarSection section : {SidebarSection::queue, SidebarSection::settings, SidebarSection::library,
                                         SidebarSection::watch, SidebarSection::home, SidebarSection::settings,
                                         SidebarSection::queue, SidebarSection::home}) {
        state.setSelectedSection(section);
        QCOMPARE(content.currentScreen(), content.screen(section));
        QCoreApplication::processEvents(); // let a discarded Settings screen go
    }

    for (const auto &[section, screen] : kept) {
        QVERIFY2(screen, qPrintable(sidebarSectionRawValue(section)));
        QCOMPARE(content.screen(section), screen.data());
        // One build in total, although Queue and Home were visited again.
        QCOMPARE(screens.made[section], 1);
    }
    QCOMPARE(content.currentScreen(), kept[SidebarSection::home].data());
    QCOMPARE(homeField->text(), u"https://example.org/watch?v=1"_s);
}

void TestNavigation::settingsIsBuiltEachTimeAndDiscarded()
{
    AppNavigationState state;
    CountingScreens screens;
    ContentView content(state, screens.factories());
    // Unlike the other screens, Settings is neither built nor returned until it is selected.
    QCOMPARE(screens.made[SidebarSection::settings], 0);
    QCOMPARE(content.screen(SidebarSection::settings), nullptr);

    state.setSelectedSection(SidebarSection::settings);
    QCOMPARE(screens.made[SidebarSection::settings], 1);
    // Watches the widget without owning it, so its deletion can be seen below.
    const QPointer<QWidget> first = content.screen(SidebarSection::settings);
    QVERIFY(first);
    QCOMPARE(content.currentScreen(), first.data());

    state.setSelectedSection(SidebarSection::watch);
    // The view forgets the screen at once, while the widget itself may last until the event loop
    // runs, hence the waiting check that follows.
    QCOMPARE(content.screen(SidebarSection::settings), nullptr);
    QTRY_VERIFY(first.isNull());

    state.setSelectedSection(SidebarSection::settings);
    // Coming back runs the factory again, so the count goes from 1 to 2.
    QCOMPARE(screens.made[SidebarSection::settings], 2);
    QVERIFY(content.screen(SidebarSection::settings));
    QCOMPARE(content.currentScreen(), content.screen(SidebarSection::settings));
}

void TestNavigation::sidebarAndStateFollowEachOther()
{
    AppNavigationState state;
    ContentView content(state);
    QAbstractItemModelTester tester(content.sidebarModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    content.resize(800, 500);
    content.show();
    // The rows need a laid-out, visible list before their rectangles can be used for clicks.
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    // The five changes expected at the end are library, watch, queue, library and home. The
    // control-click and the second toggle must add none.
    QSignalSpy changes(&state, &AppNavigationState::selectedSectionChanged);
    QListView *sidebar = content.sidebar();

    // A click on a row selects its section.
    const QRect libraryRow = sidebar->visualRect(content.sidebarModel()->indexOf(SidebarSection::library));
    // visualRect gives viewport coordinates, and the viewport is the widget that receives the
    // mouse, so the click goes there and not to the list itself.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, libraryRow.center());
    QCOMPARE(state.selectedSection(), SidebarSection::library);
    QCOMPARE(content.currentScreen(), content.screen(SidebarSection::library));

    // The arrow keys move between sections.
    QTest::keyClick(sidebar, Qt::Key_Down);
    // Down moves from Library in row 2 to Watch in row 3.
    QCOMPARE(state.selectedSection(), SidebarSection::watch);

    // A control-click on the selected row does not leave the sidebar without a section.
    const QRect watchRow = sidebar->visualRect(content.sidebarModel()->indexOf(SidebarSection::watch));
    // In an ordinary selection a control-click toggles the row off, which would leave nothing
    // selected.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::ControlModifier, watchRow.center());
    QCOMPARE(state.selectedSection(), SidebarSection::watch);
    QCOMPARE(sidebar->selectionModel()->selectedRows().size(), 1);

    // A change from outside moves the sidebar's selection.
    state.setSelectedSection(SidebarSection::queue);
    QCOMPARE(sidebar->currentIndex().row(), 1);
    // value(0) gives an invalid index with row -1 when nothing is selected, so the comparison
    // fails instead of reading past the end.
    QCOMPARE(sidebar->selectionModel()->selectedRows().value(0).row(), 1);

    // Assistive technology selects a row through its item or through the list's table.
    const int library = content.sidebarModel()->indexOf(SidebarSection::library).row();
    // The accessible toggle reaches the selection without mouse or key events, so the state has to
    // follow the selection itself and not the input.
    QVERIFY(AccessibleUse::act(AccessibleUse::row(sidebar, library), QAccessibleActionInterface::toggleAction()));
    QCOMPARE(state.selectedSection(), SidebarSection::library);
    QCOMPARE(content.currentScreen(), content.screen(SidebarSection::library));
    QVERIFY(AccessibleUse::row(sidebar, library)->state().selected);
    // Toggling the selected row off leaves its section selected.
    QVERIFY(AccessibleUse::act(AccessibleUse::row(sidebar, library), QAccessibleActionInterface::toggleAction()));
    QCOMPARE(state.selectedSection(), SidebarSection::library);
    QCOMPARE(sidebar->selectionModel()->selectedRows().size(), 1);
    // Row 0 is Home. This goes through the list's table interface, a different way in from the
    // row's own action above.
    AccessibleUse::of(sidebar)->tableInterface()->selectRow(0);
    QCOMPARE(state.selectedSection(), SidebarSection::home);

    // Each section change was announced once, and nothing else was.
    QCOMPARE(changes.count(), 5);
}

void TestNavigation::symbolColoursFollowSelection()
{
    AppNavigationState state;
    ContentView content(state);
    QAbstractItemModelTester tester(content.sidebarModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Set on the whole view, so the new colours have to travel from there to the model's icons.
    content.setPalette(distinctPalette());
    const QColor primary = SemanticColors::primary(distinctPalette());
    const QColor secondary = SemanticColors::secondary(distinctPalette());
    // If the two colours were equal, the loop below would pass whichever one a symbol had.
    QVERIFY(primary != secondary);
    const SidebarModel *model = content.sidebarModel();

    // Home is already selected, so the first round checks the symbols after the palette change
    // alone; the other two check them after a switch.
    for (const SidebarSection selected : {SidebarSection::home, SidebarSection::watch, SidebarSection::settings}) {
        state.setSelectedSection(selected);
        for (const SidebarSection section : allSidebarSections) {
            // With Watch selected, Watch must be primary and the other four secondary.
            const QColor expected = section == selected ? primary : secondary;
            // Comparing rgb() uses eight bits per channel, which is what an image pixel holds, and
            // so avoids differences in QColor's finer internal values.
            QCOMPARE(symbolColor(model->indexOf(section)).rgb(), expected.rgb());
        }
    }

    // A new palette (a theme change) retints the symbols.
    QPalette dark = distinctPalette();
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xe0, 0x20));
    // Settings is still selected from the last round, so its symbol must take the new primary
    // colour without another selection change.
    content.setPalette(dark);
    QCOMPARE(symbolColor(model->indexOf(SidebarSection::settings)).rgb(), SemanticColors::primary(dark).rgb());
}

void TestNavigation::focusReturnsToTheSidebar()
{
    AppNavigationState state;
    CountingScreens screens;
    ContentView content(state, screens.factories());
    content.resize(800, 500);
    content.show();
    // A widget reports focus only while its window is active, so the window is activated before
    // any focus check.
    QApplication::setActiveWindow(&content);
    QVERIFY(QTest::qWaitForWindowActive(&content));
    QListView *sidebar = content.sidebar();
    QTRY_VERIFY(sidebar->hasFocus()); // when first shown

    for (const SidebarSection section : {SidebarSection::queue, SidebarSection::settings, SidebarSection::home}) {
        // Taken from the screen about to be left: Home's field, then Queue's, then the one on
        // Settings, whose screen is discarded while it holds the focus.
        auto *field = content.currentScreen()->findChild<QLineEdit *>();
        QVERIFY(field);
        field->setFocus();
        // Confirms that the focus has left the sidebar; otherwise the last check could pass
        // without anything having moved it back.
        QTRY_VERIFY(field->hasFocus());
        state.setSelectedSection(section); // as a notification click or a screen would
        QTRY_VERIFY2(sidebar->hasFocus(), qPrintable(sidebarSectionRawValue(section)));
    }
}

void TestNavigation::textsFollowTheLanguage()
{
    AppNavigationState state;
    ContentView content(state);
    QAbstractItemModelTester tester(content.sidebarModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Attached before the language changes, to catch the model's own announcement.
    QSignalSpy changed(content.sidebarModel(), &QAbstractItemModel::dataChanged);

    LocalizationCenter::shared().setLocale(AppLocale::vi);
    // At least one, since the model may announce its rows together or separately.
    QVERIFY(changed.count() >= 1);
    for (const SidebarSection section : allSidebarSections) {
        const QString vietnamese = Localization::text(AppLocale::vi, sidebarSectionTitleKey(section));
        // Read through the model's default display role, the text that the list draws.
        QCOMPARE(content.sidebarModel()->indexOf(section).data().toString(), vietnamese);
    }
    // Home's screen was built in English, so this shows that an existing placeholder changes its
    // title.
    auto *placeholder = qobject_cast<SectionPlaceholder *>(content.screen(SidebarSection::home));
    QVERIFY(placeholder);
    QCOMPARE(placeholder->title(), Localization::text(AppLocale::vi, u"nav.home"));
}

// The slots run in the order of their declaration, with a QApplication already created for the
// widgets.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
