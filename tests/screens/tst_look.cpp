// The look that every screen shares: colours that read in both themes, control edges that can
// be seen, a label's own colour wherever it sits, and list rows whose buttons are buttons.

#include "screens/shared/RowActionListView.h"
#include "screens/shared/RowActionsDelegate.h"
#include "screens/shared/ScreenLayout.h"
#include "look/ContrastStyle.h"
#include "look/SemanticColors.h"
#include "shell/ThemeController.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Pick = std::function<QColor(const QPalette &)>;

// Only the exact name "dark" selects the dark palette; any other name gives the light one.
QPalette paletteOf(const QString &theme)
{
    return theme == u"dark" ? ThemeController::darkPalette() : ThemeController::lightPalette();
}

// Maps the names used in the contrast rows to functions of a palette, so one table serves both
// themes. A name that is not listed yields an empty function, and calling that throws
// std::bad_function_call; new names in contrast_data() therefore need an entry here.
const QHash<QString, Pick> &namedColours()
{
    static const QHash<QString, Pick> colours {
        {u"text"_s, [](const QPalette &p) { return p.color(QPalette::Text); }},
        {u"window text"_s, [](const QPalette &p) { return p.color(QPalette::WindowText); }},
        {u"button text"_s, [](const QPalette &p) { return p.color(QPalette::ButtonText); }},
        {u"disabled text"_s, [](const QPalette &p) { return p.color(QPalette::Disabled, QPalette::Text); }},
        {u"disabled button text"_s, [](const QPalette &p) { return p.color(QPalette::Disabled, QPalette::ButtonText); }},
        {u"placeholder"_s, [](const QPalette &p) { return p.color(QPalette::PlaceholderText); }},
        {u"highlighted text"_s, [](const QPalette &p) { return p.color(QPalette::HighlightedText); }},
        {u"highlight"_s, [](const QPalette &p) { return p.color(QPalette::Highlight); }},
        {u"secondary"_s, &SemanticColors::secondary},
        {u"boundary"_s, &SemanticColors::boundary},
        {u"failure"_s, &SemanticColors::failure},
        {u"success"_s, &SemanticColors::success},
        {u"warning"_s, &SemanticColors::warning},
        {u"window"_s, [](const QPalette &p) { return p.color(QPalette::Window); }},
        {u"base"_s, [](const QPalette &p) { return p.color(QPalette::Base); }},
        {u"button"_s, [](const QPalette &p) { return p.color(QPalette::Button); }},
        {u"disabled button"_s, [](const QPalette &p) { return p.color(QPalette::Disabled, QPalette::Button); }},
        {u"chosen"_s, &SemanticColors::chosenFill},
        {u"chosen text"_s, &SemanticColors::chosenText},
        {u"selected row"_s, [](const QPalette &p) { return SemanticColors::selectedRow(p, true); }},
        {u"quiet selected row"_s, [](const QPalette &p) { return SemanticColors::selectedRow(p, false); }},
    };
    return colours;
}

// Changes the style and palette of the whole application, and they stay in force for later tests.
// Fusion is named explicitly so that the pixels do not depend on the desktop's own style.
void useTheme(const QString &theme)
{
    // QApplication takes ownership of the style and deletes the previous one, so a new object for
    // each call is fine. The palette is set afterwards so that it has the last word.
    QApplication::setStyle(new ContrastStyle(QStyleFactory::create(u"Fusion"_s)));
    QApplication::setPalette(paletteOf(theme));
}

// A format without alpha makes every pixel an opaque colour that can be compared directly. Callers
// look pixels up by widget coordinates, which match the image at a device pixel ratio of 1.
QImage grabbed(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour of the row or column of `image` that stands out most from `background`.
qreal strongestContrast(const QImage &image, const QRect &area, const QColor &background)
{
    // 1 is the ratio of a colour with itself, the lowest there is, so an area that shows only
    // background returns 1.
    qreal best = 1;
    // QRect's bottom() and right() still belong to the rectangle, hence <=. A rectangle of height
    // 2 is scanned in two rows.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, SemanticColors::contrastRatio(image.pixelColor(x, y), background));
    return best;
}

} // namespace

// contrast() calculates on palettes alone. The other tests show real widgets, then read the drawn
// pixels or send mouse events.
class TestLook final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contrast_data();
    void contrast();
    void controlEdgesShow_data();
    void controlEdgesShow();
    void chosenSegmentStandsOut_data();
    void chosenSegmentStandsOut();
    void labelsKeepTheirColourOnThePage();
    void rowButtonsDoNotSelectTheRow();
};

void TestLook::contrast_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("foreground");
    QTest::addColumn<QString>("background");
    QTest::addColumn<qreal>("minimum");

    // Words are held to the text minimum, disabled and placeholder text included. Shapes such as
    // edges, fills and focus rings are held to the control minimum.
    const qreal text = SemanticColors::textContrast;
    const qreal control = SemanticColors::controlContrast;
    const struct
    {
        const char *foreground;
        QStringList backgrounds;
        qreal minimum;
    } rules[] = {
        {"window text", {u"window"_s}, text},
        {"text", {u"base"_s, u"selected row"_s}, text},
        {"button text", {u"button"_s}, text},
        {"disabled text", {u"window"_s, u"base"_s}, text},
        {"disabled button text", {u"disabled button"_s}, text},
        {"placeholder", {u"base"_s}, text},
        {"highlighted text", {u"highlight"_s}, text},
        // Focus rings, the chosen segment and progress are drawn in the highlight.
        {"highlight", {u"base"_s, u"window"_s}, control},
        {"secondary", {u"window"_s, u"base"_s, u"selected row"_s, u"quiet selected row"_s}, text},
        {"failure", {u"window"_s, u"base"_s, u"selected row"_s}, text},
        {"success", {u"window"_s, u"base"_s, u"selected row"_s}, text},
        {"warning", {u"window"_s, u"base"_s}, text},
        {"boundary", {u"window"_s, u"base"_s, u"button"_s}, control},
        {"chosen", {u"window"_s, u"base"_s, u"button"_s}, control},
        {"chosen text", {u"chosen"_s}, text},
    };
    // Every rule is expanded for both themes and each of its backgrounds: 30 pairs give 60 rows,
    // named like "dark: failure on selected row". A failure thus names the exact pair to look at.
    for (const QString &theme : {u"light"_s, u"dark"_s})
        for (const auto &rule : rules)
            for (const QString &background : rule.backgrounds)
                QTest::addRow("%s: %s on %s", qPrintable(theme), rule.foreground, qPrintable(background))
                    << theme << QString::fromLatin1(rule.foreground) << background << rule.minimum;
}

void TestLook::contrast()
{
    QFETCH(QString, theme);
    QFETCH(QString, foreground);
    QFETCH(QString, background);
    QFETCH(qreal, minimum);

    const QPalette palette = paletteOf(theme);
    // Both colours come from the same palette, so a light foreground is never measured against a
    // dark theme's background.
    const QColor front = namedColours().value(foreground)(palette);
    const QColor back = namedColours().value(background)(palette);
    const qreal ratio = SemanticColors::contrastRatio(front, back);
    // The message shows the colours and the ratio to two decimals, for example "#777777 on
    // #ffffff: 4.48:1".
    QVERIFY2(ratio >= minimum, qPrintable(u"%1 on %2: %3:1"_s.arg(front.name(), back.name()).arg(ratio, 0, 'f', 2)));
}

void TestLook::controlEdgesShow_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << u"light"_s;
    QTest::newRow("dark") << u"dark"_s;
}

// Fusion draws these edges a shade darker than the window: on the dark page a field vanished.
void TestLook::controlEdgesShow()
{
    QFETCH(QString, theme);
    useTheme(theme);
    QWidget page;
    page.setAutoFillBackground(true);
    // Paints the page in the Base colour, which is also the reference colour below, so each edge
    // is measured against what really lies beside it.
    page.setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(&page);
    auto *field = new QLineEdit;
    auto *box = new QCheckBox(u"Embed metadata"_s);
    auto *button = new QPushButton(u"Browse…"_s);
    layout->addWidget(field);
    layout->addWidget(box);
    layout->addWidget(button);
    auto *list = new QListView;
    layout->addWidget(ScreenLayout::insetList(list));
    page.resize(300, 250);
    page.show();
    // Positions and sizes are read from here on, and they are final only after the layout has run
    // for the shown window.
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    const QImage image = grabbed(page);
    const QColor base = page.palette().color(QPalette::Base);
    // A strip one pixel wide and two high across the top border, taken at mid-width to stay clear
    // of the corners. A field at x 9 that is 282 wide is sampled at x 150. The field is a direct
    // child, so its position is already in page coordinates.
    const QRect fieldEdge(field->x() + field->width() / 2, field->y(), 1, 2);
    QVERIFY2(strongestContrast(image, fieldEdge, base) >= SemanticColors::controlContrast, "text field edge");

    QStyleOptionButton option;
    option.initFrom(box);
    // The style reports the indicator in the check box's own coordinates; adding the box's
    // position converts it to the page's, which the image uses.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                .translated(box->pos());
    const QRect indicatorEdge(indicator.center().x(), indicator.top(), 1, 2);
    QVERIFY2(strongestContrast(image, indicatorEdge, base) >= SemanticColors::controlContrast, "check box edge");

    // The strongest pixel of the strip counts, so the border line may lie on any of its three
    // rows.
    const QRect buttonEdge(button->x() + button->width() / 2, button->y(), 1, 3);
    QVERIFY2(strongestContrast(image, buttonEdge, base) >= SemanticColors::controlContrast, "button edge");

    // The list went through insetList() and may sit inside another widget, so its own position is
    // not enough; mapTo() adds up the offsets to the page.
    const QPoint listTop = list->mapTo(&page, QPoint(list->width() / 2, 0));
    QVERIFY2(strongestContrast(image, QRect(listTop, QSize(1, 2)), base) >= SemanticColors::controlContrast,
             "list box edge");
}

void TestLook::chosenSegmentStandsOut_data()
{
    // Uses the same two rows, light and dark.
    controlEdgesShow_data();
}

// The chosen theme or language segment looked like the others in the dark theme.
void TestLook::chosenSegmentStandsOut()
{
    QFETCH(QString, theme);
    useTheme(theme);
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *chosen = new QPushButton(u"Dark"_s);
    auto *other = new QPushButton(u"Light"_s);
    for (QPushButton *segment : {chosen, other}) {
        segment->setCheckable(true);
        layout->addWidget(segment);
    }
    // The buttons differ only in their text and in this state, so a difference between their fills
    // comes from being checked.
    chosen->setChecked(true);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    const QImage image = grabbed(row);
    const QColor window = row.palette().color(QPalette::Window);
    // Four pixels in from the left edge at half height: past the border, but before the centred
    // text, so the pixel shows the plain fill.
    const QPoint inside = chosen->geometry().topLeft() + QPoint(4, chosen->height() / 2);
    const QColor fill = image.pixelColor(inside);
    QVERIFY2(SemanticColors::contrastRatio(fill, window) >= SemanticColors::controlContrast,
             qPrintable(fill.name() + u" on "_s + window.name()));
    // Taken at the same offset as in the chosen button, so fill is compared with fill. Standing
    // out from the window is not enough if the neighbour looks the same.
    const QColor otherFill = image.pixelColor(other->geometry().topLeft() + QPoint(4, other->height() / 2));
    QVERIFY2(SemanticColors::contrastRatio(fill, otherFill) >= SemanticColors::controlContrast,
             qPrintable(fill.name() + u" beside "_s + otherFill.name()));
    // Its label reads on the fill.
    QVERIFY(strongestContrast(image, chosen->geometry().adjusted(4, 4, -4, -4), fill) >= SemanticColors::textContrast);
}

// On the screens' page (a scroll area, whose page is base-coloured) a label draws with the Text
// role, so a colour given as WindowText only never showed: the red error line was black.
void TestLook::labelsKeepTheirColourOnThePage()
{
    useTheme(u"light"_s);
    QScrollArea area;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *error = new QLabel(u"Couldn’t get the video’s details"_s);
    // The function is passed, not a colour, so the colour can be worked out again for another
    // palette. The theme change at the end relies on this.
    SemanticColors::keepTextColour(error, &SemanticColors::failure);
    column->addWidget(error);
    // The page gets its layout and label first, because a scroll area expects a finished widget
    // here. It also takes ownership of the page.
    area.setWidget(page);
    area.resize(400, 120);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    // Looks for one exact match. Smoothed glyph edges are blends of text and background, but the
    // inside of a stroke carries the full colour. The label is grabbed anew on each call, so the
    // same check works after the theme change.
    const auto drawnIn = [&](const QColor &wanted) {
        const QImage image = error->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == wanted)
                    return true;
        return false;
    };
    QVERIFY(drawnIn(SemanticColors::failure(area.palette())));

    // The colour follows the theme.
    QApplication::setPalette(ThemeController::darkPalette());
    // The label may take up the new palette only after events have been processed, so this is
    // polled. The pixels are checked once the palette is right.
    QTRY_COMPARE(error->palette().color(QPalette::Text), SemanticColors::failure(ThemeController::darkPalette()));
    QVERIFY(drawnIn(SemanticColors::failure(ThemeController::darkPalette())));
}

// A click on a row's painted button presses the button, and leaves the selection alone.
void TestLook::rowButtonsDoNotSelectTheRow()
{
    QStandardItemModel model;
    for (const QString &title : {u"First"_s, u"Second"_s}) {
        auto *item = new QStandardItem(title);
        // 7 is the number by which the action is recognised again when the signal arrives.
        item->setData(QVariant::fromValue(QList<RowAction> {{7, u"trash"_s, u"Delete"_s}}), RowAction::role);
        model.appendRow(item);
    }
    RowActionListView list;
    list.setModel(&model);
    auto *delegate = new RowActionsDelegate;
    list.setRowDelegate(delegate);
    list.resize(400, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Stays connected for the whole test, so its count runs on across the three mouse actions
    // below.
    QSignalSpy pressed(&list, &RowActionListView::actionTriggered);

    const QModelIndex second = model.index(1, 0);
    // The place is asked of the delegate instead of being written as coordinates, so the click
    // still hits if the button layout changes.
    const QPoint button = delegate->buttonRects(list.visualRect(second), 1).at(0).center();
    // An item view gets its mouse events through the viewport, and visualRect() uses the
    // viewport's coordinates too.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, button);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).toModelIndex(), second);
    QCOMPARE(pressed.at(0).at(1).toInt(), 7);
    QVERIFY(!list.selectionModel()->hasSelection());
    // The current row and the selection are separate states in a view and can change
    // independently, so both are checked.
    QVERIFY(list.currentIndex() != second);

    // Pressed on the button, released off it: nothing happens.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, button);
    // The release lands on the same row but off the button. It must neither trigger the action nor
    // turn into a click that selects the row.
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, list.visualRect(second).center());
    // Still the one press from the first click.
    QCOMPARE(pressed.count(), 1);
    QVERIFY(!list.selectionModel()->hasSelection());

    // The rest of the row selects it, as before.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(second).topLeft() + QPoint(20, 5));
    QCOMPARE(list.currentIndex(), second);
    QVERIFY(list.selectionModel()->isRowSelected(1));
    // Selecting the row must not trigger its action, so the count has not moved.
    QCOMPARE(pressed.count(), 1);
}

// Creates the application object that widgets need and runs the slots. The generated .moc is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestLook)
#include "tst_look.moc"
