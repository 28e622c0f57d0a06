#pragma once

#include <QWidget>

class CapsuleLabel;
class HomeViewModel;
class QCheckBox;
class QFrame;
class QLabel;
class ThumbnailView;

// The fetched media at a glance: thumbnail, title with the site's name, duration, and the
// audio-only and split-chapters switches (only when the media has video formats).
class MediaCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaCard)

public:
    explicit MediaCard(HomeViewModel &viewModel, QWidget *parent = nullptr);

    void refresh();
    void retranslate();

    ThumbnailView *thumbnail() const { return m_thumbnail; }
    QCheckBox *audioOnlySwitch() const { return m_audioOnly; }
    QCheckBox *splitChaptersSwitch() const { return m_splitChapters; }
    CapsuleLabel *platformLabel() const { return m_platform; }
    QLabel *durationLabel() const { return m_duration; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshIcons();

    HomeViewModel &m_viewModel;
    ThumbnailView *m_thumbnail = nullptr;
    QLabel *m_title = nullptr;
    CapsuleLabel *m_platform = nullptr;
    QLabel *m_duration = nullptr;
    QFrame *m_divider = nullptr;
    QCheckBox *m_audioOnly = nullptr;
    QCheckBox *m_splitChapters = nullptr;
};
