#pragma once

#include <QWidget>

class QLabel;
class QModelIndex;
class QToolButton;
class ToggleSwitch;

// One watched channel: its title and when it was last checked, the switch that pauses and
// resumes it, and the button that asks to remove it. Shows a row of WatchChannelListModel.
class WatchChannelRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchChannelRow)

public:
    explicit WatchChannelRow(QWidget *parent = nullptr);

    // Takes the title, caption, switch state and id from a row of WatchChannelListModel.
    void display(const QModelIndex &index);

    qint64 channelId() const { return m_channelId; }
    QString title() const;
    QString caption() const;
    ToggleSwitch *enabledSwitch() const { return m_enabled; }
    QToolButton *removeButton() const { return m_remove; }

Q_SIGNALS:
    void enabledToggled(qint64 channelId, bool enabled);
    void removeRequested(qint64 channelId);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void refreshColors();

    qint64 m_channelId = -1;
    QLabel *m_title = nullptr;
    QLabel *m_caption = nullptr;
    ToggleSwitch *m_enabled = nullptr;
    QToolButton *m_remove = nullptr;
};
