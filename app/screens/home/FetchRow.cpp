/*
 * Shows the view model's link and fetch state and hands the user's actions back to it. Edits go to
 * setUrl(), the buttons and Return start or cancel a fetch, and the model's signals run refresh(),
 * which sets all the widgets together. The row keeps no fetch state of its own, so it follows
 * changes made elsewhere just as it follows the field.
 */
#include "FetchRow.h"

#include "ActionButton.h"
#include "HomeViewModel.h"
#include "screens/shared/SpinnerIndicator.h"

#include "i18n/Localization.h"
#include "screens/shared/ClearButton.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Only spaces and tabs count as blank here: a line break is something to fetch.
bool isBlank(const QString &text)
{
    // An empty text runs through without a hit and counts as blank. The tab is named separately
    // because Unicode classes it as a control character, while the space category also takes in
    // the no-break space.
    for (const QChar character : text) {
        if (character != u'\t' && character.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

} // namespace

FetchRow::FetchRow(HomeViewModel &viewModel, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_field(new QLineEdit),
      m_spinner(new SpinnerIndicator), m_cancel(new QPushButton), m_fetch(new ActionButton)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_field->setMinimumHeight(ActionButton::largeHeight);
    addClearButton(m_field);
    // A dropped link goes to the screen, which puts it here and fetches it.
    m_field->setAcceptDrops(false);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_spinner);
    m_cancel->setMinimumHeight(ActionButton::largeHeight);
    layout->addWidget(m_cancel);
    layout->addWidget(m_fetch);

    // Any change counts, typed or set by assistive technology; the model ignores its own echo.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_viewModel.setUrl(text); });
    // Return reaches startFetch() whatever the state of the fetch button, so that method is also
    // called with a blank link or during a fetch.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_viewModel.startFetch(); });
    connect(m_fetch, &QPushButton::clicked, this, [this] { m_viewModel.startFetch(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_viewModel.cancelFetch(); });
    for (auto signal : {&HomeViewModel::urlChanged, &HomeViewModel::loadingChanged, &HomeViewModel::infoChanged})
        connect(&m_viewModel, signal, this, &FetchRow::refresh);
    retranslate();
    refresh();
}

void FetchRow::retranslate()
{
    m_field->setPlaceholderText(t(u"home.urlPlaceholder"));
    m_field->setAccessibleName(t(u"home.urlPlaceholder"));
    m_cancel->setText(t(u"home.fetchCancel"));
    m_spinner->setAccessibleName(t(u"home.fetching"));
    m_fetch->setLabel(t(u"home.fetchInfo"));
}

void FetchRow::refresh()
{
    // setText() moves the cursor to the end, so it is skipped when the field already matches;
    // otherwise an edit in the middle of a link would lose its place.
    if (m_field->text() != m_viewModel.url())
        m_field->setText(m_viewModel.url());
    const bool loading = m_viewModel.loading();
    m_spinner->setVisible(loading);
    m_cancel->setVisible(loading);
    // The fetch button gives way to the spinner and the cancel button, so its own busy look is not
    // used here.
    m_fetch->setVisible(!loading);
    m_fetch->setActionEnabled(!isBlank(m_viewModel.url()));
    // Once information has been fetched, the button turns plain, leaving the accent to whatever
    // step comes next.
    m_fetch->setProminent(!m_viewModel.info().has_value());
}
