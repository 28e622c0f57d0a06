/*
 * Builds the Watch screen and ties it to its view model in both directions. Each change signal of
 * the view model leads to a show method that reads the current state back and puts it into the
 * widgets. Typing, adding and switching go straight to the view model, while a removal first
 * passes through a question box. The channel list goes through WatchChannelListModel, which works
 * out the row changes that the list widget follows. Nothing is read from the store until the
 * screen is first shown.
 */
#include "WatchView.h"

#include "WatchChannelList.h"
#include "WatchChannelListModel.h"
#include "WatchViewModel.h"
#include "domain/DownloadProgress.h"
#include "i18n/DialogButtons.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "look/SemanticColors.h"
#include "screens/shared/ClearButton.h"
#include "screens/shared/ScreenLayout.h"
#include "screens/shared/SpinnerIndicator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using ScreenLayout::largeControlHeight;
using ScreenLayout::pageMargin;

// Expects a base font sized in points: for one sized in pixels, pointSizeF() is -1 and the scaled
// size would be invalid.
QFont scaledFont(const QFont &base, qreal factor)
{
    QFont font = base;
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

WatchView::WatchView(WatchViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_channelModel(new WatchChannelListModel(this))
    , m_errorLabel(new QLabel)
    , m_emptyLabel(new QLabel)
    , m_content(new QStackedWidget)
{
    // As a child of the view, the view model is deleted along with it, so the caller must not
    // delete it as well.
    m_viewModel->setParent(this);
    // The list holds a reference to the model and fills itself from it at once, so the model has
    // to exist first.
    m_channelList = new WatchChannelList(*m_channelModel);

    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(scaledFont(m_errorLabel->font(), 0.92));
    m_errorLabel->setContentsMargins(pageMargin, 0, pageMargin, 0);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    m_content->addWidget(m_emptyLabel);
    m_listBox = ScreenLayout::insetList(m_channelList);
    m_content->addWidget(m_listBox);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScreenLayout::header());
    // This call creates the link field, the add button and the indicator, so it has to come before
    // the connections and show calls below, which use them.
    layout->addWidget(buildInputRow());
    layout->addWidget(m_errorLabel);
    layout->addSpacing(ScreenLayout::blockSpacing);
    layout->addWidget(m_content, 1);

    connect(m_viewModel, &WatchViewModel::urlChanged, this, &WatchView::showUrl);
    connect(m_viewModel, &WatchViewModel::addingChanged, this, &WatchView::showAdding);
    connect(m_viewModel, &WatchViewModel::errorMessageChanged, this, &WatchView::showError);
    connect(m_viewModel, &WatchViewModel::channelsChanged, this, &WatchView::showChannels);
    connect(m_channelList, &WatchChannelList::enabledToggled, m_viewModel, &WatchViewModel::toggle);
    connect(m_channelList, &WatchChannelList::removeRequested, this, &WatchView::confirmRemoval);
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &WatchView::retranslate);

    // The signals report only changes, so the state the view model already has is read once here.
    retranslate();
    refreshColors();
    showUrl();
    showAdding();
    showError();
    showChannels();
}

QWidget *WatchView::buildInputRow()
{
    m_urlField = new QLineEdit;
    addClearButton(m_urlField);
    m_urlField->setMinimumHeight(largeControlHeight);
    // Return adds also while another add runs; only the button waits.
    connect(m_urlField, &QLineEdit::textChanged, m_viewModel, &WatchViewModel::setUrl);
    connect(m_urlField, &QLineEdit::returnPressed, m_viewModel, &WatchViewModel::add);

    m_addButton = new QPushButton;
    m_addButton->setDefault(true);
    m_addButton->setMinimumHeight(largeControlHeight);
    m_addButton->setFocusPolicy(Qt::StrongFocus);
    m_busy = new SpinnerIndicator;
    // The layout sits on the button itself, so the indicator appears in the middle of it, where
    // the label otherwise is.
    auto *busyLayout = new QHBoxLayout(m_addButton);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->addWidget(m_busy, 0, Qt::AlignCenter);
    connect(m_addButton, &QPushButton::clicked, m_viewModel, &WatchViewModel::add);

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(pageMargin, pageMargin, pageMargin, ScreenLayout::blockSpacing);
    layout->addWidget(m_urlField, 1);
    layout->addWidget(m_addButton);
    return row;
}

void WatchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show loads the channels. Going back to the screen later does not read the
    // store again; from then on the list follows channelsChanged.
    if (!m_loaded) {
        m_loaded = true;
        m_viewModel->refresh();
    }
}

void WatchView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
}

void WatchView::retranslate()
{
    m_urlField->setPlaceholderText(t(u"watch.urlPlaceholder"));
    m_urlField->setAccessibleName(t(u"watch.urlPlaceholder"));
    m_addButton->setAccessibleName(t(u"watch.add"));
    m_emptyLabel->setText(t(u"watch.empty"));
    // The add button's label and its minimum width both depend on the language, and showAdding
    // sets them without disturbing a running add.
    showAdding();
}

void WatchView::refreshColors()
{
    SemanticColors::setTextColour(m_errorLabel, SemanticColors::failure(palette()));
    SemanticColors::setTextColour(m_emptyLabel, SemanticColors::secondary(palette()));
}

void WatchView::showUrl()
{
    // Typed text comes back here through setUrl and urlChanged. Setting the same text again would
    // move the cursor to the end while the user edits in the middle. The two differ when the view
    // model changes the link itself, as when it clears the field after an add.
    if (m_urlField->text() != m_viewModel->url())
        m_urlField->setText(m_viewModel->url());
    refreshAddButton();
}

void WatchView::showAdding()
{
    const bool adding = m_viewModel->adding();
    // The button keeps its width while the indicator stands in for the label.
    const QString label = t(u"watch.add");
    // The width is measured from the label rather than from the button's current text, which is
    // empty during an add. It is worked out on each call because a new language brings a new
    // label.
    m_addButton->setMinimumWidth(m_addButton->fontMetrics().horizontalAdvance(label) + 2 * ScreenLayout::blockSpacing);
    m_addButton->setText(adding ? QString() : label);
    m_busy->setVisible(adding);
    refreshAddButton();
}

void WatchView::refreshAddButton()
{
    // Uses the same trimming as WatchViewModel::add, which does nothing for an empty link, so a
    // field of spaces leaves the button disabled. Called on changes of either the link or the
    // adding state, since both count.
    m_addButton->setEnabled(!m_viewModel->adding() && !trimmedHorizontalSpace(m_viewModel->url()).isEmpty());
}

void WatchView::showError()
{
    const std::optional<QString> message = m_viewModel->errorMessage();
    m_errorLabel->setText(message.value_or(QString()));
    // The short message is the visible text; the details are reached through the tooltip and, for
    // screen readers, the description. Both are set on each call, so details of an earlier error
    // do not linger.
    m_errorLabel->setToolTip(m_viewModel->errorDetails());
    m_errorLabel->setAccessibleDescription(m_viewModel->errorDetails());
    // A hidden label takes no room in the layout, so the list moves up when there is no error.
    m_errorLabel->setVisible(message.has_value());
}

void WatchView::showChannels()
{
    // The model is updated first, because the choice of page below depends on its new row count.
    // The page is the box around the list, not the list itself, as only the box was added to the
    // stack.
    m_channelModel->setChannels(m_viewModel->channels());
    m_content->setCurrentWidget(m_channelModel->rowCount() == 0 ? static_cast<QWidget *>(m_emptyLabel)
                                                                : m_listBox);
}

void WatchView::confirmRemoval(qint64 channelId)
{
    const QList<WatchedChannel> channels = m_viewModel->channels();
    const auto channel = std::find_if(channels.cbegin(), channels.cend(), [channelId](const WatchedChannel &shown) {
        return shown.id.value_or(-1) == channelId;
    });
    // A request is dropped if its channel has left the list, or while an earlier question is still
    // open, so there is one question at a time.
    if (channel == channels.cend() || m_removeConfirmation)
        return;
    // A copy is kept, so the answer applies to the channel that was asked about even if the list
    // reloads in the meantime.
    m_pendingRemoveChannel = *channel;

    auto *box = new QMessageBox(this);
    // The box deletes itself after closing. The QPointer to it then becomes null, which lets the
    // next removal be asked.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // The question is the text, as in the Library's confirmations: a box sized for it cuts it in
    // its title bar.
    box->setWindowTitle(t(u"app.name"));
    box->setText(t(u"watch.removeConfirmTitle"));
    QPushButton *remove = box->addButton(t(u"watch.remove"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so pressing Return at once does not remove the channel.
    box->setDefaultButton(DialogButtons::addCancel(*box));
    // Runs for any way of closing the box. The pending channel is taken out first, so it is
    // cleared whatever the answer, and only a click on the remove button goes on to the view
    // model.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        const std::optional<WatchedChannel> pending = std::exchange(m_pendingRemoveChannel, std::nullopt);
        if (pending && box->clickedButton() == remove)
            m_viewModel->remove(pending->id.value_or(-1));
    });
    m_removeConfirmation = box;
    // open() returns at once, so the answer arrives later through the finished handler connected
    // above.
    box->open();
}
