/*
 * Builds the page once, with the single-link part and the batch part in one scrolling column, and
 * from then on shows, hides and refills its widgets when the view model signals a change. User
 * actions go the other way, as calls on the view model. Links left in the navigation state are
 * picked up on its signals and once at construction, and removed from it when taken. The refresh
 * methods read the state afresh and so do not depend on which signal called them, but they need
 * the widgets made by buildContent.
 */
#include "HomeView.h"

#include "BatchSection.h"
#include "FetchRow.h"
#include "FormatTable.h"
#include "HomeStyle.h"
#include "HomeViewModel.h"
#include "InfoSection.h"
#include "WarningsBox.h"

#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "services/AppNavigationState.h"
#include "look/IconSet.h"
#include "look/SemanticColors.h"
#include "screens/shared/FailureRemedy.h"
#include "screens/shared/FetchFailure.h"
#include "screens/shared/ScreenLayout.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Accepts the two kinds of content that dropEvent can read, and refuses null data.
bool canTake(const QMimeData *data)
{
    return data && (data->hasUrls() || data->hasText());
}

} // namespace

HomeView::HomeView(HomeViewModel *viewModel, AppNavigationState &navigation,
                   LocalizationCenter &localization, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_navigation(navigation),
      m_batchButton(new QToolButton), m_scroll(new QScrollArea)
{
    // This carries out the ownership: the view model is deleted along with the view's other
    // children.
    m_viewModel->setParent(this);
    setMinimumSize(minimumScreenSize);
    setAcceptDrops(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The screen's toolbar: it is only on screen while Home is the section shown.
    QHBoxLayout *toolbar = nullptr;
    layout->addWidget(ScreenLayout::header(&toolbar));
    toolbar->addStretch(1);
    m_batchButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_batchButton->setCheckable(true);
    m_batchButton->setAutoRaise(true);
    toolbar->addWidget(m_batchButton);

    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own: Tab goes to the controls, and the page scrolls to the one focused.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // buildContent sets m_info, m_error and the other widgets of the page, so it has to run before
    // the connections and refresh calls below, which use them.
    m_scroll->setWidget(buildContent());
    // The screen sits on the detail column's colour.
    m_scroll->viewport()->setAutoFillBackground(false);
    // setWidget turns on the page's background filling, so switching it off must come after that
    // call.
    m_scroll->widget()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on this view or anything inside it, and leaves the rest of
    // the window alone.
    m_cancelShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_cancelShortcut, &QShortcut::activated, this, [this] { m_viewModel->cancelFetch(); });

    connect(m_batchButton, &QToolButton::toggled, this, [this](bool on) {
        if (on == m_viewModel->batchMode())
            return; // the button showing the model's state
        // Switching by hand, on or off, also empties the batch items.
        m_viewModel->setBatchMode(on);
        m_viewModel->setBatchItems({});
    });
    connect(m_viewModel, &HomeViewModel::errorMessageChanged, this, &HomeView::refreshError);
    // The four signals have the same type, so one list can hold them.
    for (auto signal : {&HomeViewModel::batchModeChanged, &HomeViewModel::fetchWarningsChanged,
                        &HomeViewModel::infoChanged, &HomeViewModel::loadingChanged})
        connect(m_viewModel, signal, this, &HomeView::refreshSections);
    connect(m_viewModel, &HomeViewModel::infoChanged, m_info, &InfoSection::refresh);
    connect(m_viewModel, &HomeViewModel::batchModeChanged, this, &HomeView::refreshBatchButton);
    connect(&m_navigation, &AppNavigationState::pendingFetchUrlChanged, this, &HomeView::takePendingFetchUrl);
    connect(&m_navigation, &AppNavigationState::pendingBatchUrlsChanged, this, &HomeView::takePendingBatchUrls);
    connect(&localization, &LocalizationCenter::localeChanged, this, &HomeView::retranslate);
    // Returning to the application does not by itself send a show event to a view that was visible
    // all along, so showEvent alone would miss a link copied elsewhere in the meantime.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_navigation.selectedSection() == SidebarSection::home)
            m_viewModel->suggestClipboardURL();
    });

    // Whether the remedy button appears can depend on the info: an error whose remedy is another
    // format gets its button only once formats are there to choose from.
    connect(m_viewModel, &HomeViewModel::infoChanged, this, &HomeView::refreshError);

    // The signals tell only of later changes, so the present state is drawn once here. The pending
    // links come last, when the widgets and connections that react to them are ready. If both
    // kinds are waiting, the batch links are taken second and batch mode stays on.
    retranslate();
    refreshError();
    refreshSections();
    refreshBatchButton();
    refreshHintColour();
    takePendingFetchUrl();
    takePendingBatchUrls();
}

// Creates the page's widgets without parents and leaves it to the layouts to adopt them. The error
// row and the warning slot lie outside m_single and m_batch, so they can be seen in both modes.
QWidget *HomeView::buildContent()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    ScreenLayout::setPageMargins(column);
    column->setAlignment(Qt::AlignTop);

    m_error = new QLabel;
    m_error->setWordWrap(true);
    // Shown as it stands, so markup characters in a message are not interpreted.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_error->setFont(HomeStyle::callout(font()));
    SemanticColors::keepTextColour(m_error, &SemanticColors::failure);
    m_errorAction = new QPushButton;
    m_errorAction->setObjectName(u"errorAction"_s);
    connect(m_errorAction, &QPushButton::clicked, this, &HomeView::applyErrorRemedy);
    auto *errorRow = new QHBoxLayout;
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(m_error, 1);
    errorRow->addWidget(m_errorAction, 0, Qt::AlignTop);
    column->addLayout(errorRow);

    // Nothing is put into this layout here; outputDirWarningSlot() hands it out to be filled.
    m_outputDirWarningSlot = new QVBoxLayout;
    m_outputDirWarningSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_outputDirWarningSlot);

    m_single = new QWidget;
    auto *single = new QVBoxLayout(m_single);
    single->setContentsMargins(0, 0, 0, 0);
    single->setSpacing(16);
    m_fetchRow = new FetchRow(*m_viewModel);
    // A first visit otherwise shows only an empty field: say what goes there.
    m_emptyHint = new QLabel;
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setTextFormat(Qt::PlainText);
    m_warnings = new WarningsBox;
    m_info = new InfoSection(*m_viewModel);
    single->addWidget(m_fetchRow);
    single->addWidget(m_emptyHint);
    single->addWidget(m_warnings);
    single->addWidget(m_info);
    column->addWidget(m_single);

    m_batch = new BatchSection(*m_viewModel, m_navigation);
    column->addWidget(m_batch);
    column->addStretch(1);
    return content;
}

// The constructor calls this too, since the batch button and the hint are created without text.
// The child sections hold texts of their own and are told to renew them.
void HomeView::retranslate()
{
    m_batchButton->setText(t(u"home.batchMode"));
    m_batchButton->setAccessibleName(t(u"home.batchMode"));
    m_emptyHint->setText(t(u"home.emptyHint"));
    m_fetchRow->retranslate();
    m_warnings->retranslate();
    m_info->retranslate();
    m_batch->retranslate();
    refreshError(); // the remedy's name
}

// Sets the line, its details and the remedy button together. Without a message the line and the
// button are hidden and the line's text is emptied, so no old error remains in it.
void HomeView::refreshError()
{
    const std::optional<QString> message = m_viewModel->errorMessage();
    m_error->setVisible(message.has_value());
    m_error->setText(message.value_or(QString()));
    // The line says what went wrong in the user's words; yt-dlp's own is kept at hand.
    m_error->setToolTip(m_viewModel->errorDetails());
    m_error->setAccessibleDescription(m_viewModel->errorDetails());

    const YtdlpFailure::Remedy remedy = m_viewModel->errorRemedy();
    // Another format can only be chosen from formats on screen.
    const bool offered = message && remedy != YtdlpFailure::Remedy::none
                         && (remedy != YtdlpFailure::Remedy::chooseAnotherFormat || m_viewModel->info());
    m_errorAction->setVisible(offered);
    m_errorAction->setText(FetchFailure::remedyLabel(remedy));
    m_errorAction->setAccessibleName(m_errorAction->text());
}

// Asks for the remedy at the time of the click instead of keeping the one the button was labelled
// with. Choosing another format stays on this page; the other remedies go to openSetting along
// with the navigation state.
void HomeView::applyErrorRemedy()
{
    const YtdlpFailure::Remedy remedy = m_viewModel->errorRemedy();
    if (remedy == YtdlpFailure::Remedy::chooseAnotherFormat)
        focusFormatTable();
    else
        FailureRemedy::openSetting(remedy, m_navigation);
}

// Moves to the first table that can be seen, in the order video, audio, other, and returns false
// when there is none. The table passes the focus on to its list view, so the arrow keys work at
// once.
bool HomeView::focusFormatTable()
{
    for (FormatTable *table : {m_info->videoTable(), m_info->audioTable(), m_info->otherTable()}) {
        // This is false for a table in a hidden section too, such as when m_single is hidden in
        // batch mode.
        if (table && table->isVisibleTo(this)) {
            m_scroll->ensureWidgetVisible(table);
            table->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

// The warnings, the info and the hint are children of m_single, so in batch mode they stay out of
// sight whatever is set here, and are right again when that mode is left. The hint and the info
// take turns: one of the two is shown, depending on whether there is info.
void HomeView::refreshSections()
{
    const bool batch = m_viewModel->batchMode();
    m_single->setVisible(!batch);
    m_batch->setVisible(batch);
    m_warnings->setWarnings(m_viewModel->fetchWarnings());
    m_warnings->setVisible(!m_viewModel->fetchWarnings().isEmpty());
    m_info->setVisible(m_viewModel->info().has_value());
    m_emptyHint->setVisible(!m_viewModel->info().has_value());
}

void HomeView::refreshHintColour()
{
    // Both text roles: on the scroll area's page a label draws with Text, not WindowText.
    const QColor colour = SemanticColors::secondary(palette());
    // Starts from the label's own palette, so its other roles are kept.
    QPalette secondary = m_emptyHint->palette();
    secondary.setColor(QPalette::WindowText, colour);
    secondary.setColor(QPalette::Text, colour);
    m_emptyHint->setPalette(secondary);
}

void HomeView::refreshBatchButton()
{
    const bool on = m_viewModel->batchMode();
    // A change here makes the button emit toggled; the handler finds the model already in that
    // state and stops.
    m_batchButton->setChecked(on);
    m_batchButton->setIcon(IconSet::icon(on ? u"list.bullet.rectangle.fill"_s : u"list.bullet.rectangle"_s,
                                         SemanticColors::primary(palette())));
}

void HomeView::takePendingFetchUrl()
{
    const std::optional<QString> link = m_navigation.pendingFetchUrl();
    if (!link)
        return;
    // Batch mode is left first, because the fetch row and the info are hidden while it is on.
    m_viewModel->setBatchMode(false);
    m_viewModel->setUrl(*link);
    m_viewModel->startFetch(*link);
    // If clearing the link brings the changed signal again, the next call finds nothing and
    // returns at the check above.
    m_navigation.setPendingFetchUrl(std::nullopt);
}

// Links handed in together (from the command line or another application) wait in the batch
// list for the user to look over and start.
void HomeView::takePendingBatchUrls()
{
    const QStringList links = m_navigation.pendingBatchUrls();
    if (links.isEmpty())
        return;
    // The mode is switched through the model here, so the button's handler returns early and does
    // not empty the items; that is done by the next call. The links then become the batch text,
    // one per line.
    m_viewModel->setBatchMode(true);
    m_viewModel->setBatchItems({});
    m_viewModel->setBatchText(links.join(u'\n'));
    m_navigation.setPendingBatchUrls({});
}

void HomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked at each showing, not just the first.
    m_viewModel->suggestClipboardURL();
}

void HomeView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon and the hint had their colours worked out from the old palette, so they do not
    // follow a theme change by themselves. The hint's palette is set on the label alone, so this
    // does not send the view another palette change.
    if (event->type() == QEvent::PaletteChange) {
        refreshBatchButton();
        refreshHintColour();
    }
}

void HomeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (canTake(event->mimeData()))
        event->acceptProposedAction();
}

void HomeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The same test as on entering, so the answer does not change while the pointer moves across
    // the view.
    if (canTake(event->mimeData()))
        event->acceptProposedAction();
}

// Takes a single link: the first URL when there are any, otherwise the whole text without
// surrounding white space. Of three dropped URLs the first is fetched and the other two are
// ignored.
void HomeView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data)
        return;
    QString link;
    if (data->hasUrls() && !data->urls().isEmpty()) {
        link = data->urls().first().toString();
    } else if (data->hasText()) {
        link = data->text().trimmed();
    } else {
        return;
    }
    event->acceptProposedAction();
    // Blank text ends here: the drop has been accepted, but the link in the field stays as it was
    // and no fetch starts.
    if (link.isEmpty())
        return;
    m_viewModel->setUrl(link);
    m_viewModel->startFetch();
}
