/*
 * Binds the batch controls to the view model in both directions. User input goes straight to
 * HomeViewModel, whose signals come back to refreshText() and refresh(); these set the widgets
 * from the model's current state instead of tracking what changed. The circle ends because the
 * text is written only when it differs and a check box emits toggled only on a real change.
 * Results arrive separately through BatchItemsModel, while a timer repaints them during a run.
 */
#include "BatchSection.h"

#include "ActionButton.h"
#include "BatchItemDelegate.h"
#include "BatchItemsModel.h"
#include "HomeStyle.h"
#include "HomeViewModel.h"

#include "i18n/Localization.h"
#include "services/AppNavigationState.h"
#include "look/IconSet.h"
#include "look/SemanticColors.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

BatchSection::BatchSection(HomeViewModel &viewModel, AppNavigationState &navigation, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_navigation(navigation),
      m_text(new QPlainTextEdit), m_audioOnly(new QCheckBox), m_submit(new ActionButton),
      m_queue(new QPushButton), m_model(new BatchItemsModel(viewModel, this)), m_list(new QListView)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_text->setMinimumHeight(120);
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the
    // field.
    m_text->setTabChangesFocus(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    refreshBorder();
    layout->addWidget(m_text);
    m_audioOnly->setIcon(IconSet::icon(u"music.note"_s, SemanticColors::secondary(palette())));
    layout->addWidget(m_audioOnly, 0, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    m_submit->setProminent(true);
    buttons->addWidget(m_submit);
    // A plain button has no such minimum of its own; this matches it to the submit button beside
    // it.
    m_queue->setMinimumHeight(ActionButton::largeHeight);
    buttons->addWidget(m_queue);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new BatchItemDelegate(m_list));
    // The delegate gives each row the same height, so the view may measure one row and reuse the
    // result.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContentsMargins(0, 8, 0, 8);
    m_list->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_list);

    connect(m_text, &QPlainTextEdit::textChanged, this,
            [this] { m_viewModel.setBatchText(m_text->toPlainText()); });
    connect(m_audioOnly, &QCheckBox::toggled, this, [this](bool on) { m_viewModel.assignAudioOnly(on); });
    connect(m_submit, &QPushButton::clicked, this, [this] { m_viewModel.submitBatch(); });
    connect(m_queue, &QPushButton::clicked, this,
            [this] { m_navigation.setSelectedSection(SidebarSection::queue); });
    connect(&m_viewModel, &HomeViewModel::batchTextChanged, this, &BatchSection::refreshText);
    // batchTextChanged leads here as well as to refreshText(), because the submit button's enabled
    // state depends on the text.
    for (auto signal : {&HomeViewModel::batchTextChanged, &HomeViewModel::batchItemsChanged,
                        &HomeViewModel::batchRunningChanged, &HomeViewModel::audioOnlyChanged})
        connect(&m_viewModel, signal, this, &BatchSection::refresh);
    m_animation.setInterval(50);
    // Repaints twenty times a second. The viewport is the target because an item view draws its
    // rows there, and as the context object it ends the connection when it is destroyed.
    connect(&m_animation, &QTimer::timeout, m_list->viewport(), [this] { m_list->viewport()->update(); });

    // Signals report only later changes, so the texts and the state at construction are brought in
    // by hand.
    retranslate();
    refreshText();
    refresh();
}

int BatchSection::listHeightFor(int items)
{
    // Three items give 28 × 3 + 16 = 100. Nine give 268 and still fit; ten would need 296, so from
    // there on the height stays at 280 and the list scrolls.
    return std::min(280, BatchItemDelegate::rowHeight * items + 16);
}

void BatchSection::retranslate()
{
    m_text->setPlaceholderText(t(u"home.batchPlaceholder"));
    m_text->setAccessibleName(t(u"home.batchPlaceholder"));
    m_audioOnly->setText(t(u"home.audioOnly"));
    m_submit->setLabel(t(u"home.batchSubmit"));
    m_queue->setText(t(u"nav.queue"));
    m_list->setAccessibleName(t(u"home.batchResults"));
}

void BatchSection::refreshText()
{
    // setPlainText() resets the cursor and the undo history, so the field is left alone when it
    // already holds the model's text, as after the user's own typing.
    if (m_text->toPlainText() != m_viewModel.batchText())
        m_text->setPlainText(m_viewModel.batchText());
}

void BatchSection::refresh()
{
    const bool running = m_viewModel.batchRunning();
    const qsizetype items = m_viewModel.batchItems().size();
    m_audioOnly->setChecked(m_viewModel.audioOnly());
    m_submit->setBusy(running);
    // ActionButton combines this with the busy flag, so text entered during a run does not enable
    // the button until the run ends.
    m_submit->setActionEnabled(!m_viewModel.batchText().trimmed().isEmpty());
    m_queue->setVisible(!running && items > 0);
    m_list->setVisible(items > 0);
    m_list->setFixedHeight(listHeightFor(int(items)));
    // The timer is tied to the run so that an idle list is not repainted over and over.
    if (running)
        m_animation.start();
    else
        m_animation.stop();
}

void BatchSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The style sheet holds the colours as fixed names, so a theme change reaches the border only
    // when the sheet is built again.
    if (event->type() == QEvent::PaletteChange)
        refreshBorder();
}

void BatchSection::refreshBorder()
{
    // The field's edge in a colour that reads on the page in both themes; the highlight while
    // the keyboard is in it.
    m_text->setStyleSheet(u"QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }"
                          " QPlainTextEdit:focus { border-color: %2; }"_s
                              .arg(SemanticColors::boundary(palette()).name(),
                                   palette().color(QPalette::Highlight).name()));
}
