/*
 * Shows the fetched media's thumbnail, title, platform and duration, with switches for audio only
 * and chapter splitting. Data comes in through refresh(), which reads the view model; a user's
 * change goes out through the switches' toggled signals. Colours follow a separate path:
 * refreshIcons() runs once at construction and again whenever the palette changes. The rounded
 * background is painted by the card itself, beneath its child widgets.
 */
#include "MediaCard.h"

#include "CapsuleLabel.h"
#include "DisplayFormatting.h"
#include "FormatGroups.h"
#include "HomeStyle.h"
#include "HomeViewModel.h"
#include "ThumbnailView.h"

#include "i18n/Localization.h"
#include "look/IconSet.h"
#include "look/SemanticColors.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MediaCard::MediaCard(HomeViewModel &viewModel, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_thumbnail(new ThumbnailView),
      m_title(new QLabel), m_platform(new CapsuleLabel), m_duration(new QLabel),
      m_divider(new QFrame), m_audioOnly(new QCheckBox), m_splitChapters(new QCheckBox)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    // Top alignment keeps the thumbnail level with the title when the text beside it grows taller.
    top->addWidget(m_thumbnail, 0, Qt::AlignTop);
    auto *details = new QVBoxLayout;
    details->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title->setFont(HomeStyle::headline(font()));
    m_title->setWordWrap(true);
    // Titles come from outside, and a label left to detect the format itself would render one that
    // looks like HTML as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The title takes the spare width and wraps; the platform capsule keeps its own size.
    titleRow->addWidget(m_title, 1, Qt::AlignVCenter);
    titleRow->addWidget(m_platform, 0, Qt::AlignVCenter);
    details->addLayout(titleRow);
    m_duration->setFont(HomeStyle::caption(font()));
    details->addWidget(m_duration);
    details->addStretch(1);
    top->addLayout(details, 1);
    layout->addLayout(top);

    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_divider);
    layout->addWidget(m_audioOnly, 0, Qt::AlignLeft);
    layout->addWidget(m_splitChapters, 0, Qt::AlignLeft);

    // The switch only asks; the view model decides, and refresh() shows what it decided.
    // Toggled, not clicked: assistive technology toggles without a click. Showing the model's
    // own value toggles too, and must not ask again (that would choose the format anew).
    connect(m_audioOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_viewModel.audioOnly())
            m_viewModel.setAudioOnly(on);
    });
    // Guarded like the switch above, so that showing the stored value in refresh() is not sent
    // back as a request.
    connect(m_splitChapters, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_viewModel.splitChapters())
            m_viewModel.setSplitChapters(on);
    });
    refreshIcons();
    retranslate();
}

void MediaCard::retranslate()
{
    m_audioOnly->setText(t(u"home.audioOnly"));
    // Zero before anything is fetched. The label contains the chapter count, so it has to be set
    // again for new media as well as for a new language.
    const int chapters = m_viewModel.info() ? m_viewModel.info()->chapterCount : 0;
    m_splitChapters->setText(t(u"home.splitChapters", {{u"count", QString::number(chapters)}}));
}

void MediaCard::refresh()
{
    const std::optional<VideoInfo> &info = m_viewModel.info();
    if (!info)
        return;
    const std::optional<QString> &thumbnail = info->thumbnail;
    // Only an absolute address is shown. "thumb.jpg" parses as a valid URL but has no scheme, so
    // it counts as relative and the thumbnail is hidden.
    const bool showThumbnail = thumbnail && QUrl(*thumbnail, QUrl::StrictMode).isValid()
                               && !QUrl(*thumbnail).isRelative();
    m_thumbnail->setVisible(showThumbnail);
    if (showThumbnail)
        m_thumbnail->setSource(*thumbnail);
    m_title->setText(info->title);
    m_platform->setVisible(m_viewModel.platform().has_value());
    m_platform->setText(m_viewModel.platform().value_or(QString()));
    m_duration->setText(formatDuration(info->duration));

    // Both switches and the divider make sense only next to video formats; with audio alone there
    // is nothing to switch.
    const bool hasVideo = !FormatGroups::of(info->formats).video.isEmpty();
    m_divider->setVisible(hasVideo);
    m_audioOnly->setVisible(hasVideo);
    // setChecked() fires toggled when the state differs, but the value is then the model's own, so
    // the handler does nothing.
    m_audioOnly->setChecked(m_viewModel.audioOnly());
    // One chapter is enough, the same limit download() uses when it decides whether to pass the
    // switch on.
    m_splitChapters->setVisible(hasVideo && info->chapterCount >= 1);
    m_splitChapters->setChecked(m_viewModel.splitChapters());
    retranslate();
}

// The icons are made for one fixed colour, so they do not follow a new palette by themselves and
// must be created again.
void MediaCard::refreshIcons()
{
    const QColor secondary = SemanticColors::secondary(palette());
    m_audioOnly->setIcon(IconSet::icon(u"music.note"_s, secondary));
    m_splitChapters->setIcon(IconSet::icon(u"scissors"_s, secondary));
    SemanticColors::setTextColour(m_duration, secondary);
    SemanticColors::setTextColour(m_divider, HomeStyle::separator(palette()));
}

void MediaCard::changeEvent(QEvent *event)
{
    // The base class handles the event first; of the events arriving here, only a palette change
    // needs more work.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void MediaCard::paintEvent(QPaintEvent *)
{
    // The regular material: the window colour lifted a little off the screen's base.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // One path serves both fill and outline, so their corners coincide. The outline is drawn
    // second to lie on top of the fill, and as the painter has no brush, drawPath() does not fill
    // the shape again.
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, HomeStyle::withAlpha(palette().color(QPalette::Window), 0.85));
    painter.setPen(QPen(HomeStyle::withAlpha(HomeStyle::separator(palette()), 0.6), 1));
    painter.drawPath(shape);
}
