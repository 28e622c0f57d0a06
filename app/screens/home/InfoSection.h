#pragma once

#include <QWidget>

class ActionButton;
class FormatTable;
class HomeViewModel;
class MediaCard;
class QLabel;

// Everything shown for fetched media: the card, the format tables that apply (audio when
// audio only is on, video otherwise, the rest when there is no video), the hint about formats
// without audio, and the download button.
class InfoSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoSection)

public:
    explicit InfoSection(HomeViewModel &viewModel, QWidget *parent = nullptr);

    void refresh();
    void retranslate();

    MediaCard *card() const { return m_card; }
    FormatTable *videoTable() const { return m_video; }
    FormatTable *audioTable() const { return m_audio; }
    FormatTable *otherTable() const { return m_other; }
    QLabel *noAudioHint() const { return m_hint; }
    ActionButton *downloadButton() const { return m_download; }

private:
    void refreshSelection();
    void refreshDownloadButton();

    HomeViewModel &m_viewModel;
    MediaCard *m_card = nullptr;
    FormatTable *m_audio = nullptr;
    QLabel *m_hint = nullptr;
    FormatTable *m_video = nullptr;
    FormatTable *m_other = nullptr;
    ActionButton *m_download = nullptr;
};
