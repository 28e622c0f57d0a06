#include "WatchViewModel.h"

#include "domain/DownloadProgress.h"
#include "i18n/Localization.h"
#include "screens/shared/FetchFailure.h"
#include "settings/AppSettings.h"

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Runs `succeeded` on the context's thread once the future is done, or `failed` with the
// failure's description (empty when it has none, or when the work was canceled).
template<typename T, typename Succeeded, typename Failed>
void whenDone(QFuture<T> future, QObject *context, Succeeded succeeded, Failed failed)
{
    future.then(context, std::move(succeeded))
        .onFailed(context, [failed](const std::exception &error) { failed(QString::fromUtf8(error.what())); })
        .onFailed(context, [failed] { failed(QString()); })
        .onCanceled(context, [failed] { failed(QString()); });
}

// The listing's title, or the link when it has none worth showing.
QString channelTitle(const YtDlpPlaylistDump &listing, const QString &link)
{
    if (listing.title && !listing.title->trimmed().isEmpty())
        return *listing.title;
    return link;
}

} // namespace

WatchViewModel::WatchViewModel(WatchedChannelRepository repository,
                               std::shared_ptr<const PlaylistDumping> lister, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_lister(std::move(lister))
{
    m_store.setMaxThreadCount(1);
}

// The pool waits for a store call still running; answers to this object are dropped with it.
WatchViewModel::~WatchViewModel() = default;

template<typename Work>
auto WatchViewModel::inStore(Work work)
{
    return QtFuture::makeReadyFuture().then(&m_store, std::move(work));
}

void WatchViewModel::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void WatchViewModel::add()
{
    const QString link = trimmedHorizontalSpace(m_url).toString();
    if (link.isEmpty())
        return;
    if (link.trimmed().startsWith(u'-')) {
        setErrorMessage(t(u"error.invalidUrl"), QString());
        return;
    }
    setRunningAdds(m_runningAdds + 1);
    AddRequest request{link, m_url, {}, {}};
    whenDone(
        inStore([] { return std::pair(AppSettings::ensureOutputDir(), AppSettings::outputFormat()); }), this,
        [this, request](const std::pair<QString, QString> &settings) mutable {
            request.outputDir = settings.first;
            request.outputFormat = settings.second;
            listChannel(request);
        },
        [this](const QString &description) { failAdd(description); });
}

void WatchViewModel::listChannel(const AddRequest &request)
{
    QFuture<YtDlpPlaylistDump> listing;
    try {
        listing = m_lister->dumpPlaylist(request.link, knownEntryLimit);
    } catch (const std::exception &error) {
        failAdd(QString::fromUtf8(error.what()));
        return;
    }
    listing.then(this, [this, request](const YtDlpPlaylistDump &dump) { storeChannel(request, dump); })
        .onFailed(this, [this] { failListing(std::current_exception()); })
        .onCanceled(this, [this] { failAdd(QString()); });
}

void WatchViewModel::storeChannel(const AddRequest &request, const YtDlpPlaylistDump &listing)
{
    // The channel, its listed videos and its check are one write: a channel stored without its
    // videos would have them all downloaded as new at the watcher's next pass.
    whenDone(
        inStore([repository = m_repository, request, title = channelTitle(listing, request.link),
                 knownIds = listing.entryIds()] {
            return repository.insertChecked(request.link, title, request.outputDir, request.outputFormat,
                                            knownIds);
        }),
        this, [this, request](qint64) { finishAdd(request); },
        [this](const QString &description) { failAdd(description); });
}

void WatchViewModel::finishAdd(const AddRequest &request)
{
    // Something typed while the add ran is the user's next link, not this one.
    if (m_url == request.typed)
        setUrl(QString());
    refresh().then(this, [this] { endAdd(); });
}

// yt-dlp's failure line means little to most people: the error says what went wrong in a
// short sentence and keeps the line for the details.
void WatchViewModel::failListing(std::exception_ptr error)
{
    const FetchFailure failure = FetchFailure::of(error);
    // A missing channel is no missing video.
    failAdd(failure.kind == YtdlpFailure::Kind::videoUnavailable ? t(u"watch.failure.channelUnavailable")
                                                                 : failure.summary,
            failure.details);
}

void WatchViewModel::failAdd(const QString &description, const QString &details)
{
    setErrorMessage(t(u"watch.addError"), description, details);
    endAdd();
}

void WatchViewModel::endAdd()
{
    setRunningAdds(m_runningAdds - 1);
}

void WatchViewModel::toggle(qint64 id, bool enabled)
{
    QList<WatchedChannel> channels = m_channels;
    const auto shown = std::find_if(channels.begin(), channels.end(),
                                    [id](const WatchedChannel &channel) { return channel.id == id; });
    if (shown != channels.end()) {
        shown->enabled = enabled;
        setChannels(channels);
    }
    const quint64 sequence = ++m_sequence;
    m_pendingSwitches.insert(id, {enabled, sequence});
    const auto written = [this, id, sequence] {
        if (m_pendingSwitches.value(id).sequence == sequence)
            m_pendingSwitches.remove(id);
    };
    whenDone(
        inStore([repository = m_repository, id, enabled] { repository.setEnabled(id, enabled); }), this,
        written,
        [this, written](const QString &description) {
            written();
            setErrorMessage(t(u"watch.toggleError"), description);
            refresh();
        });
}

void WatchViewModel::remove(qint64 id)
{
    whenDone(
        inStore([repository = m_repository, id] { repository.remove(id); }), this, [this] { refresh(); },
        [this](const QString &description) { setErrorMessage(t(u"watch.removeError"), description); });
}

QFuture<void> WatchViewModel::refresh()
{
    const quint64 sequence = ++m_sequence;
    return inStore([repository = m_repository] { return repository.list(); })
        .then(this, [this, sequence](const QList<WatchedChannel> &channels) { showReloaded(sequence, channels); })
        .onFailed(this, [] {});
}

void WatchViewModel::showReloaded(quint64 sequence, QList<WatchedChannel> channels)
{
    // A switch asked for after this read is not in it yet; its write is on the way.
    for (WatchedChannel &channel : channels) {
        const auto pending = m_pendingSwitches.constFind(channel.id.value_or(-1));
        if (pending != m_pendingSwitches.constEnd() && pending->sequence > sequence)
            channel.enabled = pending->enabled;
    }
    setChannels(channels);
}

void WatchViewModel::setChannels(const QList<WatchedChannel> &channels)
{
    if (channels == m_channels)
        return;
    m_channels = channels;
    Q_EMIT channelsChanged();
}

void WatchViewModel::setRunningAdds(int count)
{
    const bool wasAdding = adding();
    m_runningAdds = count;
    if (adding() != wasAdding)
        Q_EMIT addingChanged();
}

void WatchViewModel::setErrorMessage(const QString &text, const QString &description, const QString &details)
{
    QString message = text;
    if (!description.isEmpty())
        message += u": "_s + description;
    if (message == m_errorMessage && details == m_errorDetails)
        return;
    m_errorMessage = message;
    m_errorDetails = details;
    Q_EMIT errorMessageChanged();
}
