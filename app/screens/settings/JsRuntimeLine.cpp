/*
 * Shows the state of the JavaScript runtime and lets the user install one. The state's changes, a
 * change of language or palette and the steps of an installation all end in show(), which derives
 * the widgets' contents afresh from the state, m_installing and m_messageText. getDeno() starts
 * the installation and finishInstall() ends it, whether it worked or not.
 */
#include "JsRuntimeLine.h"

#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "look/SemanticColors.h"
#include "look/SemanticFonts.h"
#include "services/JsRuntimeState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *captionLabel(const QString &name)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(SemanticFonts::caption(label->font()));
    return label;
}

} // namespace

// The state is used without a null check, so the caller must pass one that outlives this widget.
// The install function may be empty: the button then stays hidden.
JsRuntimeLine::JsRuntimeLine(JsRuntimeState *state, InstallDeno installDeno, QWidget *parent)
    : QWidget(parent), m_state(state), m_installDeno(std::move(installDeno))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    m_line = captionLabel(u"health.jsRuntime"_s);
    row->addWidget(m_line, 1);
    m_get = new QPushButton;
    m_get->setObjectName(u"getDeno"_s);
    row->addWidget(m_get, 0, Qt::AlignTop);
    column->addLayout(row);
    m_message = captionLabel(u"getDenoMessage"_s);
    column->addWidget(m_message);

    connect(m_get, &QPushButton::clicked, this, &JsRuntimeLine::getDeno);
    connect(m_state, &JsRuntimeState::changed, this, &JsRuntimeLine::show);
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &JsRuntimeLine::show);
    // Fills the labels before the first look, so that the "checking" text stands there until the
    // state reports a change.
    show();
    if (!m_state->known())
        m_state->refresh();
}

// Hides QWidget::show() within this class: it refreshes the contents and does not make the widget
// visible.
void JsRuntimeLine::show()
{
    const std::optional<JsRuntime> runtime = m_state->runtime();
    bool trouble = false;
    if (!m_state->known())
        m_line->setText(t(u"settings.jsRuntime.checking"));
    else if (runtime)
        m_line->setText(t(u"settings.jsRuntime.found",
                          {{u"name", runtime->name}, {u"version", runtime->version}, {u"path", runtime->path}}));
    else if (m_state->ytdlpNeedsRuntime()) {
        m_line->setText(t(u"settings.jsRuntime.missing"));
        trouble = true;
    } else
        m_line->setText(t(u"settings.jsRuntime.notNeeded"));
    m_line->setAccessibleName(m_line->text());
    SemanticColors::setTextColour(m_line, trouble ? SemanticColors::warning(palette()) : SemanticColors::secondary(palette()));

    // Offered while no runtime is found, and only where a build for this machine exists.
    m_get->setText(m_installing ? t(u"settings.jsRuntime.getting") : t(u"settings.jsRuntime.get"));
    m_get->setAccessibleName(m_get->text());
    // The button's own text does not say what is lacking, so the line's text serves as its
    // description.
    m_get->setAccessibleDescription(m_line->text());
    m_get->setEnabled(!m_installing);
    m_get->setVisible(m_installDeno && m_state->known() && !runtime);
    m_message->setText(m_messageText.value_or(QString()));
    m_message->setAccessibleName(m_message->text());
    m_message->setVisible(m_messageText.has_value());
    SemanticColors::setTextColour(m_message, SemanticColors::secondary(palette()));
}

void JsRuntimeLine::getDeno()
{
    // m_installing keeps a second installation from starting before the first has ended.
    if (m_installing || !m_installDeno)
        return;
    m_installing = true;
    m_messageText.reset();
    show();
    m_installDeno()
        .then(this,
              [this](const QString &tag) {
                  finishInstall(t(u"settings.jsRuntime.installed", {{u"version", tag}}));
                  m_state->refresh();
              })
        .onFailed(this, [this](const std::exception &error) {
            finishInstall(t(u"settings.jsRuntime.getError", {{u"error", QString::fromUtf8(error.what())}}));
        });
}

// Both outcomes pass through here, so the button is usable again after a failure too.
void JsRuntimeLine::finishInstall(const QString &message)
{
    m_installing = false;
    m_messageText = message;
    show();
    Q_EMIT installFinished();
}

void JsRuntimeLine::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The text colours are computed from the palette and must be set again when it changes.
    if (event->type() == QEvent::PaletteChange)
        show();
}
