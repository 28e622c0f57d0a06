/*
 * Shows one channel as a title over a caption, with a switch and a remove button beside them.
 * display() copies a model row into the widgets and remembers its id, and the user's actions leave
 * as signals that carry that id. The row does not act on the channel itself. The controls' names
 * follow the interface language and the icon follows the palette.
 */
#include "WatchChannelRow.h"

#include "ToggleSwitch.h"
#include "WatchChannelListModel.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "look/IconSet.h"
#include "look/SemanticColors.h"
#include "look/SemanticFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

WatchChannelRow::WatchChannelRow(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel)
    , m_caption(new QLabel)
    , m_enabled(new ToggleSwitch)
    , m_remove(new QToolButton)
{
    // Plain text keeps a title that contains markup characters from being rendered as rich text,
    // which QLabel would otherwise detect.
    m_title->setTextFormat(Qt::PlainText);
    // Ignored lets a long title be cut off instead of widening the row, as the list around it has
    // no horizontal scroll bar.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_caption->setFont(SemanticFonts::caption(m_caption->font()));
    SemanticColors::keepTextColour(m_caption, &SemanticColors::secondary);

    m_remove->setAutoRaise(true);
    // A tool button takes focus only by Tab by default; this adds focus by click.
    m_remove->setFocusPolicy(Qt::StrongFocus);
    m_remove->setCursor(Qt::PointingHandCursor);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(m_title);
    lines->addWidget(m_caption);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);
    layout->addLayout(lines, 1);
    layout->addWidget(m_enabled, 0, Qt::AlignVCenter);
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);

    // Toggled, not clicked, so an accessibility toggle counts; showing a row's state is no change.
    connect(m_enabled, &ToggleSwitch::toggled, this, [this](bool on) { Q_EMIT enabledToggled(m_channelId, on); });
    connect(m_remove, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(m_channelId); });
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &WatchChannelRow::retranslate);
    retranslate();
    refreshColors();
}

void WatchChannelRow::display(const QModelIndex &index)
{
    // The id is replaced together with the texts, so a signal names the channel on show. Before
    // the first call it is -1.
    m_channelId = index.data(WatchChannelListModel::IdRole).toLongLong();
    m_title->setText(index.data(WatchChannelListModel::TitleRole).toString());
    m_caption->setText(index.data(WatchChannelListModel::CaptionRole).toString());
    {
        // Without the blocker, a reloaded state would leave as enabledToggled and be written to
        // the store as if the user had switched it. It covers only setChecked, so later toggles
        // are reported again.
        const QSignalBlocker showingOnly(m_enabled);
        m_enabled->setChecked(index.data(WatchChannelListModel::EnabledRole).toBool());
    }
    // Every row's controls have the same names; the title tells them apart.
    m_enabled->setAccessibleDescription(m_title->text());
    m_remove->setAccessibleDescription(m_title->text());
}

QString WatchChannelRow::title() const
{
    return m_title->text();
}

QString WatchChannelRow::caption() const
{
    return m_caption->text();
}

void WatchChannelRow::retranslate()
{
    // The caption is not set here: on a language change the model announces its captions again,
    // and the list then calls display().
    m_enabled->setAccessibleName(t(u"watch.enabledToggle"));
    m_enabled->setToolTip(t(u"watch.enabledToggle"));
    m_remove->setAccessibleName(t(u"watch.remove"));
    m_remove->setToolTip(t(u"watch.remove"));
}

void WatchChannelRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon is made in a colour taken from the palette at that moment, so it has to be made
    // again when the palette changes.
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
}

void WatchChannelRow::refreshColors()
{
    m_remove->setIcon(IconSet::icon(u"trash"_s, SemanticColors::secondary(palette())));
}
