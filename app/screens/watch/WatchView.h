#pragma once

#include "models/WatchedChannel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class SpinnerIndicator;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class WatchChannelList;
class WatchChannelListModel;
class WatchViewModel;

// The Watch screen: the link field with its add button, the error line, and the watched
// channels (or a hint while there are none). Only shows the view model's state and forwards
// the user's actions to it. Removing a channel asks for confirmation first, without blocking.
class WatchView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchView)

public:
    // Takes ownership of the view model.
    explicit WatchView(WatchViewModel *viewModel, QWidget *parent = nullptr);

    WatchViewModel &viewModel() const { return *m_viewModel; }
    WatchChannelListModel &channelModel() const { return *m_channelModel; }
    QLineEdit *urlField() const { return m_urlField; }
    QPushButton *addButton() const { return m_addButton; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    WatchChannelList *channelList() const { return m_channelList; }
    // The open removal question, if any.
    QMessageBox *removeConfirmation() const { return m_removeConfirmation; }
    std::optional<WatchedChannel> pendingRemoveChannel() const { return m_pendingRemoveChannel; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildInputRow();
    void retranslate();
    void refreshColors();
    void showUrl();
    void showAdding();
    void showError();
    void showChannels();
    void refreshAddButton();
    void confirmRemoval(qint64 channelId);

    WatchViewModel *m_viewModel = nullptr;
    WatchChannelListModel *m_channelModel = nullptr;
    QLineEdit *m_urlField = nullptr;
    QPushButton *m_addButton = nullptr;
    SpinnerIndicator *m_busy = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    WatchChannelList *m_channelList = nullptr;
    QWidget *m_listBox = nullptr; // the channel list in its box
    QStackedWidget *m_content = nullptr;
    std::optional<WatchedChannel> m_pendingRemoveChannel;
    QPointer<QMessageBox> m_removeConfirmation;
    bool m_loaded = false;
};
