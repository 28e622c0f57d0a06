/*
 * Lays out the media card, three format tables, a hint and the download button, and keeps them in
 * step with the view model. Widgets write nothing into each other: a chosen row goes to the view
 * model, whose signal then updates the tables and the button. refresh() rebuilds the content from
 * the current info, while refreshSelection() and refreshDownloadButton() handle the smaller
 * changes. No connection is made to infoChanged here, so refresh() has to be called when new media
 * arrives.
 */
#include "InfoSection.h"

#include "ActionButton.h"
#include "FormatGroups.h"
#include "FormatTable.h"
#include "HomeStyle.h"
#include "HomeViewModel.h"
#include "MediaCard.h"

#include "i18n/Localization.h"
#include "look/SemanticColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The widgets are created without a parent; adding them to the layouts makes them children of this
// section, which then deletes them.
InfoSection::InfoSection(HomeViewModel &viewModel, QWidget *parent)
    : QWidget(parent), m_viewModel(viewModel), m_card(new MediaCard(viewModel)),
      m_audio(new FormatTable(u"music.note"_s)), m_hint(new QLabel),
      m_video(new FormatTable(u"video"_s)), m_other(new FormatTable(u"photo"_s)),
      m_download(new ActionButton)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(m_card);
    layout->addWidget(m_audio);
    m_hint->setFont(HomeStyle::caption(font()));
    m_hint->setWordWrap(true);
    SemanticColors::keepTextColour(m_hint, &SemanticColors::secondary);
    // The hint sits right above the video table, closer than the section's spacing.
    auto *videoBlock = new QVBoxLayout;
    videoBlock->setSpacing(8);
    videoBlock->addWidget(m_hint);
    videoBlock->addWidget(m_video);
    layout->addLayout(videoBlock);
    layout->addWidget(m_other);
    auto *downloadRow = new QHBoxLayout;
    downloadRow->addStretch(1);
    m_download->setProminent(true);
    downloadRow->addWidget(m_download);
    layout->addLayout(downloadRow);

    // One selected id serves all three tables. A choice in one comes back through
    // selectedFormatIdChanged and is passed to each of them.
    for (FormatTable *table : {m_audio, m_video, m_other}) {
        connect(table, &FormatTable::formatChosen, this,
                [this](const QString &formatId) { m_viewModel.setSelectedFormatId(formatId); });
    }
    // The returned future is not needed: progress shows through startingChanged and a failure
    // through the view model's error message.
    connect(m_download, &QPushButton::clicked, this, [this] { m_viewModel.download(); });
    connect(&m_viewModel, &HomeViewModel::selectedFormatIdChanged, this, [this] {
        refreshSelection();
        refreshDownloadButton();
    });
    connect(&m_viewModel, &HomeViewModel::startingChanged, this, &InfoSection::refreshDownloadButton);
    // The switch decides which tables are visible, so a full refresh is needed, not just a new
    // selection.
    connect(&m_viewModel, &HomeViewModel::audioOnlyChanged, this, &InfoSection::refresh);
    connect(&m_viewModel, &HomeViewModel::splitChaptersChanged, m_card, &MediaCard::refresh);
    connect(&m_viewModel, &HomeViewModel::platformChanged, m_card, &MediaCard::refresh);
    // Texts are set first because refresh() returns early while there is no info.
    retranslate();
    refresh();
}

void InfoSection::retranslate()
{
    m_hint->setText(t(u"home.noAudioHint"));
    m_download->setLabel(t(u"home.download"));
    m_video->setAccessibleName(t(u"home.videoFormats"));
    m_video->view()->setAccessibleName(t(u"home.videoFormats"));
    m_audio->setAccessibleName(t(u"home.audioFormats"));
    m_audio->view()->setAccessibleName(t(u"home.audioFormats"));
    m_other->setAccessibleName(t(u"home.otherFormats"));
    m_other->view()->setAccessibleName(t(u"home.otherFormats"));
    m_card->retranslate();
    // The rows' audio column is text of the language too.
    for (FormatTable *table : {m_audio, m_video, m_other})
        table->fitColumns();
}

void InfoSection::refresh()
{
    const std::optional<VideoInfo> &info = m_viewModel.info();
    // Without info the old content stays in place; hiding the section is not done here.
    if (!info)
        return;
    const FormatGroups groups = FormatGroups::of(info->formats);
    const bool audioOnly = m_viewModel.audioOnly();
    m_audio->setFormats(groups.audio);
    m_video->setFormats(groups.video);
    m_other->setFormats(groups.other);
    // With audio only off and four video formats, two of them silent, the video table and the hint
    // show while the other two tables stay hidden.
    m_audio->setVisible(audioOnly && !groups.audio.isEmpty());
    m_video->setVisible(!audioOnly && !groups.video.isEmpty());
    m_hint->setVisible(!audioOnly && !groups.video.isEmpty() && groups.anyVideoWithoutAudio());
    m_other->setVisible(groups.video.isEmpty() && !groups.other.isEmpty());
    m_card->refresh();
    // Applied after setFormats(), so the selection refers to the new rows.
    refreshSelection();
    refreshDownloadButton();
}

void InfoSection::refreshSelection()
{
    for (FormatTable *table : {m_audio, m_video, m_other})
        table->setSelectedFormatId(m_viewModel.selectedFormatId());
}

void InfoSection::refreshDownloadButton()
{
    m_download->setBusy(m_viewModel.starting());
    // Any selected id enables the button; whether it belongs to a listed format is checked in
    // download().
    m_download->setActionEnabled(m_viewModel.selectedFormatId().has_value());
}
