#pragma once

#include "data/WatchedChannelRepository.h"
#include "domain/PlaylistEntry.h"
#include "models/WatchedChannel.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <exception>
#include <optional>

// The Watch screen's state and actions: the watched channels, the link being typed, whether an
// add is running and the last error. Lives on the GUI thread. The store answers synchronously,
// so every repository call runs on a worker thread of the view model's own and the answer comes
// back to the GUI thread.
class WatchViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchViewModel)
    Q_PROPERTY(QList<WatchedChannel> channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // How many of a channel's newest videos count as already there when it is added.
    static constexpr int knownEntryLimit = 5;

    // `lister` answers the channel listings; in the application, the shared yt-dlp client.
    WatchViewModel(WatchedChannelRepository repository, std::shared_ptr<const PlaylistDumping> lister,
                   QObject *parent = nullptr);
    ~WatchViewModel() override;

    // Newest added first, as of the last reload (plus switches not yet written).
    QList<WatchedChannel> channels() const { return m_channels; }
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool adding() const { return m_runningAdds > 0; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // yt-dlp's own words behind a failed listing, for the details; empty otherwise.
    QString errorDetails() const { return m_errorDetails; }

    // Reads the channels from the store; a failed read keeps the list and says nothing.
    QFuture<void> refresh();
    // Lists the link in `url`, then stores the channel with its newest videos as already known.
    // A listing or store failure shows an error and stores nothing.
    void add();
    // Switches the channel at once, then in the store; a refusal shows an error and puts the
    // stored value back.
    void toggle(qint64 id, bool enabled);
    void remove(qint64 id);

Q_SIGNALS:
    void channelsChanged();
    void urlChanged();
    void addingChanged();
    void errorMessageChanged();

private:
    struct AddRequest
    {
        QString link;
        QString typed;  // the field's text when the add began
        QString outputDir;
        QString outputFormat;
    };
    struct PendingSwitch
    {
        bool enabled = true;
        quint64 sequence = 0;
    };

    template<typename Work>
    auto inStore(Work work);
    void listChannel(const AddRequest &request);
    void storeChannel(const AddRequest &request, const YtDlpPlaylistDump &listing);
    void finishAdd(const AddRequest &request);
    void failListing(std::exception_ptr error);
    void failAdd(const QString &description, const QString &details = {});
    void endAdd();
    void showReloaded(quint64 sequence, QList<WatchedChannel> channels);
    void setChannels(const QList<WatchedChannel> &channels);
    void setRunningAdds(int count);
    // The text, followed by ": " and the description when there is one.
    void setErrorMessage(const QString &text, const QString &description, const QString &details = {});

    WatchedChannelRepository m_repository;
    std::shared_ptr<const PlaylistDumping> m_lister;
    // One thread, so that the screen's writes and reads reach the store in the order they were
    // made: a reload always sees every write asked for before it.
    QThreadPool m_store;
    QList<WatchedChannel> m_channels;
    QString m_url;
    int m_runningAdds = 0;
    std::optional<QString> m_errorMessage;
    QString m_errorDetails;
    // Numbers reloads and switches in the order they were asked for.
    quint64 m_sequence = 0;
    // Switches whose write has not answered yet, by channel: a reload read before the write
    // still shows them.
    QHash<qint64, PendingSwitch> m_pendingSwitches;
};
