/*
 * Takes a link from the Home screen to a queued download and reports each stage through change
 * signals. startFetch() leads to fetchInfo(), from where a playlist link goes to expandPlaylist()
 * and ends as batch text, while a single video ends in applyFetch(), which fills the info, the
 * fetched link and the default format. download() works from those three stored values, not from
 * the link field; submitBatch() works from the batch text and hands the links to a BatchRun.
 * Answers from yt-dlp arrive later in callbacks, which compare the generation they were started
 * with to m_fetchGeneration before they touch the state.
 */
#include "HomeViewModel.h"

#include "BatchRun.h"
#include "screens/shared/FetchFailure.h"
#include "screens/shared/FutureOutcome.h"
#include "RecentLinks.h"

#include "domain/FormatChoice.h"
#include "domain/JsRuntime.h"
#include "domain/PlaylistLinkError.h"
#include "domain/YtdlpError.h"
#include "i18n/Localization.h"
#include "services/AppNavigationState.h"
#include "services/AppServices.h"
#include "settings/AppSettings.h"
#include "settings/DownloadSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Start and finish are both reported before the future is handed out, so a caller with nothing to
// wait for gets one that is already finished and can chain on it as usual.
QFuture<void> finishedFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// A link parsed as a URL reference; invalid when it does not parse.
QUrl parseLink(const QString &link)
{
    return QUrl(link, QUrl::StrictMode);
}

// The names of the query's items: each item's text before its first "=".
QSet<QString> queryItemNames(const QUrl &url)
{
    // The query is split while still percent-encoded, so an encoded "&" or "=" inside an item
    // cannot cut it in two; the name is decoded afterwards. "list=PL1&v" gives "list" and "v": an
    // item without "=" counts with its whole text.
    QSet<QString> names;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(u'&', Qt::SkipEmptyParts))
        names.insert(QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8()));
    return names;
}

// True for the domain itself and its subdomains. The added dot keeps lookalikes out:
// "m.youtube.com" matches "youtube.com", "notyoutube.com" does not. The comparison is
// case-sensitive, so callers pass the host in lower case.
bool hostMatches(const QString &host, const QString &suffix)
{
    return host == suffix || host.endsWith(u'.' + suffix);
}

// Stores the value only when it differs and tells whether it did. The setters emit on true, which
// keeps a signal from firing for an unchanged value and stops loops between a widget and the field
// it shows.
template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// detectPlatform() takes the first match in this order. isPlaylistUrl() relies on the first suffix
// of the first entry being the YouTube domain, so a new platform must not be put in front of it.
const QList<HomeViewModel::PlatformPattern> HomeViewModel::platformPatterns = {
    {{u"youtube.com"_s, u"youtu.be"_s}, u"YouTube"_s},
    {{u"facebook.com"_s, u"fb.watch"_s}, u"Facebook"_s},
    {{u"instagram.com"_s}, u"Instagram"_s},
    {{u"tiktok.com"_s}, u"TikTok"_s},
    {{u"twitter.com"_s, u"x.com"_s}, u"Twitter/X"_s},
};

HomeViewModel::Dependencies HomeViewModel::Dependencies::shared()
{
    return {AppServices::ytdlpClient(), &AppServices::downloadManager(),
            AppServices::urlHistoryRepo(), &AppNavigationState::shared(),
            []() -> std::optional<QString> {
                // Read at the time of the call, not when the dependencies are built, so each call
                // sees the current clipboard. Empty text becomes an absent value, which
                // suggestClipboardURL() treats as nothing to suggest.
                const QString text = QGuiApplication::clipboard()->text();
                if (text.isEmpty())
                    return std::nullopt;
                return text;
            }};
}

HomeViewModel::HomeViewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

// Fields ------------------------------------------------------------------------------------

void HomeViewModel::setUrl(const QString &url)
{
    // Editing the field neither starts a fetch nor changes m_fetchedUrl, so a download still
    // belongs to the media on display.
    if (assign(m_url, url))
        Q_EMIT urlChanged();
}

void HomeViewModel::setLoading(bool on)
{
    if (assign(m_loading, on))
        Q_EMIT loadingChanged();
}

void HomeViewModel::setInfo(const std::optional<VideoInfo> &info)
{
    if (assign(m_info, info))
        Q_EMIT infoChanged();
}

void HomeViewModel::setPlatform(const std::optional<QString> &platform)
{
    if (assign(m_platform, platform))
        Q_EMIT platformChanged();
}

void HomeViewModel::setSelectedFormatId(const std::optional<QString> &formatId)
{
    if (assign(m_selectedFormatId, formatId))
        Q_EMIT selectedFormatIdChanged();
}

void HomeViewModel::assignAudioOnly(bool on)
{
    if (assign(m_audioOnly, on))
        Q_EMIT audioOnlyChanged();
}

void HomeViewModel::setSplitChapters(bool on)
{
    if (assign(m_splitChapters, on))
        Q_EMIT splitChaptersChanged();
}

void HomeViewModel::setStarting(bool on)
{
    if (assign(m_starting, on))
        Q_EMIT startingChanged();
}

void HomeViewModel::setErrorMessage(const std::optional<QString> &message, const QString &details,
                                    YtdlpFailure::Remedy remedy)
{
    // All three fields are assigned before the test; joining the calls with || would skip the
    // later ones as soon as the first had changed. One signal then covers the three. Without a
    // message, details and remedy fall back to empty and none, so nothing of an old failure
    // outlives its message.
    const bool messageChanged = assign(m_errorMessage, message);
    const bool detailsChanged = assign(m_errorDetails, message ? details : QString());
    const bool remedyChanged = assign(m_errorRemedy, message ? remedy : YtdlpFailure::Remedy::none);
    if (messageChanged || detailsChanged || remedyChanged)
        Q_EMIT errorMessageChanged();
}

// The message comes from errorText(), details and remedy from FetchFailure. A timeout, whose
// message stands alone, therefore still carries its details.
void HomeViewModel::showFailure(std::exception_ptr error, QStringView fallbackKey)
{
    const FetchFailure failure = FetchFailure::of(error);
    setErrorMessage(errorText(error, fallbackKey), failure.details, failure.remedy);
}

void HomeViewModel::setFetchWarnings(const QStringList &warnings)
{
    if (assign(m_fetchWarnings, warnings))
        Q_EMIT fetchWarningsChanged();
}

void HomeViewModel::setBatchMode(bool on)
{
    if (assign(m_batchMode, on))
        Q_EMIT batchModeChanged();
}

void HomeViewModel::setBatchText(const QString &text)
{
    if (assign(m_batchText, text))
        Q_EMIT batchTextChanged();
}

void HomeViewModel::setBatchItems(const QList<BatchItem> &items)
{
    if (assign(m_batchItems, items))
        Q_EMIT batchItemsChanged();
}

void HomeViewModel::setBatchRunning(bool on)
{
    if (assign(m_batchRunning, on))
        Q_EMIT batchRunningChanged();
}

void HomeViewModel::updateBatchItem(int index, BatchItem::Status status,
                                    const std::optional<QString> &message, const QString &details)
{
    if (index < 0 || index >= m_batchItems.size())
        return; // the list was replaced meanwhile
    BatchItem &item = m_batchItems[index];
    // Compared by hand because a single item changes in place: a repeated report emits nothing,
    // and a real change emits only its index instead of announcing the whole list.
    if (item.status == status && item.message == message && item.details == details)
        return;
    item.status = status;
    item.message = message;
    item.details = details;
    Q_EMIT batchItemChanged(index);
}

// Clipboard ---------------------------------------------------------------------------------

void HomeViewModel::suggestClipboardURL()
{
    if (!AppSettings::clipboardSuggestions() || !m_url.trimmed().isEmpty())
        return;
    const std::optional<QString> clipboard =
        m_dependencies.clipboardText ? m_dependencies.clipboardText() : std::nullopt;
    if (!clipboard)
        return;
    const QString text = clipboard->trimmed();
    // A text suggested before is not offered again, so a user who clears the field does not get
    // the same link back on the next call.
    if (m_lastClipboardSuggestion == text)
        return;
    const QUrl link = parseLink(text);
    const QString scheme = link.scheme().toLower();
    // The host test refuses texts such as "https:" that carry a scheme but lead nowhere. Rejected
    // text is not remembered, since m_lastClipboardSuggestion is written only below this test.
    if (!link.isValid() || (scheme != "http"_L1 && scheme != "https"_L1) || link.host().isEmpty())
        return;
    m_lastClipboardSuggestion = text;
    setUrl(text);
}

// Fetch -------------------------------------------------------------------------------------

void HomeViewModel::startFetch(const std::optional<QString> &overrideUrl)
{
    // Cancelling ends the running work; raising the generation covers an answer that is already on
    // its way. With generation 4 running, the new fetch gets 5 and a callback holding 4 returns at
    // superseded().
    m_fetchTask.cancel();
    fetchInfo(overrideUrl, ++m_fetchGeneration);
}

void HomeViewModel::cancelFetch()
{
    m_fetchTask.cancel();
    ++m_fetchGeneration;
    // Has to happen here: the cancelled fetch's callback now counts as superseded and returns
    // before it would clear the flag.
    setLoading(false);
}

void HomeViewModel::fetchInfo(const std::optional<QString> &overrideUrl, quint64 generation)
{
    // The link field is used only when the override is absent; an override that is present but
    // empty stays empty and ends the call below.
    const QString link = overrideUrl.value_or(m_url).trimmed();
    if (link.isEmpty())
        return;
    // The link goes to yt-dlp after "--", but one that reads as an option is refused here
    // already, with a message the user understands.
    if (link.startsWith(u'-')) {
        setErrorMessage(t(u"error.invalidUrl"));
        return;
    }
    setErrorMessage(std::nullopt);
    // Decided before the video state is cleared, because a recognised playlist needs no video info
    // and goes straight to the listing.
    if (isPlaylistUrl(link)) {
        expandPlaylist(link, generation);
        return;
    }

    setLoading(true);
    // Info, fetched link and selected format are dropped together. download() refuses to start
    // without info and fetched link, so the previous media cannot be queued while the new one
    // loads.
    setInfo(std::nullopt);
    m_fetchedUrl.reset();
    setSelectedFormatId(std::nullopt);
    setPlatform(detectPlatform(link));
    setFetchWarnings({});

    QFuture<VideoInfoFetch> fetch = m_dependencies.ytdlpClient.fetchVideoInfo(
        link, AppSettings::cookiesBrowser(), AppSettings::cookiesFile());
    // The callback keeps its own copy of the link: the field may be edited while yt-dlp runs, and
    // the link stored and recorded must be the one that was fetched.
    m_fetchTask = CancellableWork::attach(fetch, this, [this, generation, link](
                                                          QFuture<VideoInfoFetch> finished) {
        if (superseded(generation))
            return;
        // takeResult() throws what the fetch failed with. The playlist case must be caught before
        // the general one; it keeps the same generation and leaves loading on, as the listing
        // carries on the same request.
        try {
            if (const std::optional<VideoInfoFetch> result = takeResult(finished))
                applyFetch(link, *result);
            else
                setLoading(false); // ended without an answer: nothing to show
        } catch (const PlaylistLinkError &) {
            // A playlist of a site without a recognisable playlist link.
            expandPlaylist(link, generation);
        } catch (...) {
            showFailure(std::current_exception(), u"home.fetchError");
            setLoading(false);
        }
    });
}

void HomeViewModel::applyFetch(const QString &link, const VideoInfoFetch &fetch)
{
    // Info is set before the format is chosen, so whoever reacts to selectedFormatIdChanged
    // already finds the matching formats. Loading ends last, when the whole result is in place.
    setInfo(fetch.info);
    QStringList warnings = fetch.warnings;
    // yt-dlp's own words name a command-line option; the person needs to know what it costs
    // and where the fix is.
    for (QString &warning : warnings) {
        if (JsRuntimeFinder::isMissingRuntimeWarning(warning))
            warning = t(u"warning.jsRuntimeMissing");
    }
    setFetchWarnings(warnings);
    m_fetchedUrl = link;
    recordRecentLink(m_dependencies.urlHistoryRepo, link, fetch.info.title);
    setSelectedFormatId(FormatChoice::defaultFormatId(fetch.info, m_audioOnly));
    setLoading(false);
}

// Reached from fetchInfo() directly for a recognised playlist link, or from its callback when
// yt-dlp turns out to have met a playlist. The listing takes over m_fetchTask, so cancelFetch()
// ends it as well.
void HomeViewModel::expandPlaylist(const QString &link, quint64 generation)
{
    setLoading(true);
    QFuture<QList<PlaylistEntry>> listing = m_dependencies.ytdlpClient.expandPlaylist(link);
    m_fetchTask = CancellableWork::attach(listing, this, [this, generation](
                                                            QFuture<QList<PlaylistEntry>> finished) {
        if (superseded(generation))
            return;
        try {
            // Absent: ended without an answer, nothing to show.
            if (const std::optional<QList<PlaylistEntry>> entries = takeResult(finished))
                showPlaylistEntries(*entries);
        } catch (...) {
            showFailure(std::current_exception(), u"home.playlistExpandError");
        }
        // Shared by success, failure and a missing answer. A superseded listing has returned
        // above, because the loading flag then belongs to a newer request.
        setLoading(false);
    });
}

// Turns the listing into batch text, one link per line, the form batchLinks() splits again.
// Nothing is downloaded until submitBatch() runs. An empty listing shows an error and leaves batch
// mode, items and text as they were.
void HomeViewModel::showPlaylistEntries(const QList<PlaylistEntry> &entries)
{
    if (entries.isEmpty()) {
        setErrorMessage(t(u"home.playlistEmpty"));
        return;
    }
    QStringList links;
    for (const PlaylistEntry &entry : entries)
        links.append(entry.url);
    setBatchMode(true);
    setBatchItems({});
    setBatchText(links.join(u'\n'));
}

void HomeViewModel::setAudioOnly(bool on)
{
    assignAudioOnly(on);
    // The old choice may be a video format that no longer fits the switch. This runs even when the
    // switch already had the value, so calling it again discards a format the user picked by hand.
    if (m_info)
        setSelectedFormatId(FormatChoice::defaultFormatId(*m_info, on));
}

// Download ----------------------------------------------------------------------------------

QFuture<void> HomeViewModel::download()
{
    // Without fetched media the call does nothing and shows no message.
    if (!m_info || !m_fetchedUrl)
        return finishedFuture();
    setErrorMessage(std::nullopt);
    setStarting(true);

    // Points into m_info, so the info must not be replaced before the request below is built. An
    // absent selection equals no format id and leaves this null, just like an id that is not in
    // the list.
    const VideoFormat *chosen = nullptr;
    for (const VideoFormat &format : m_info->formats) {
        if (format.formatId == m_selectedFormatId) {
            chosen = &format;
            break;
        }
    }
    if (!chosen) {
        setErrorMessage(t(u"home.noFormatSelected"));
        setStarting(false);
        return finishedFuture();
    }
    // Settings are read at this moment, so later changes do not affect this request. The chapter
    // switch keeps its value from one video to the next; with chapterCount 0 the request gets
    // false even when the switch is on.
    const StartDownloadRequest request = DownloadSettings::read().request(
        *m_fetchedUrl, m_info->title, FormatChoice::selectorFor(*chosen), chosen->hasAudio && !chosen->hasVideo,
        m_info->chapterCount > 0 && m_splitChapters);

    // Shared because both this method and the continuation need the promise: one takes its future,
    // the other finishes it later.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The continuation takes the future instead of the number, so it also runs when starting
    // failed; takeResult() then throws and the error is shown. The returned future finishes
    // normally in either case, so callers learn of a failure from errorMessage().
    m_dependencies.downloadManager->start(request).then(this, [this, done](QFuture<qint64> started) {
        try {
            takeResult(started);
            if (m_dependencies.navigation)
                m_dependencies.navigation->setSelectedSection(SidebarSection::queue);
        } catch (...) {
            setErrorMessage(t(u"home.downloadStartError") + u": "_s
                            + describeError(std::current_exception()));
        }
        setStarting(false);
        done->finish();
    });
    return done->future();
}

// Batch -------------------------------------------------------------------------------------

QStringList HomeViewModel::batchLinks(const QString &batchText)
{
    QStringList links;
    // The set only answers whether a link was seen; the list keeps the order of first appearance.
    // The lines "a", " b ", "a" give "a", "b". Links are compared as exact text, so two spellings
    // of one address both stay.
    QSet<QString> seen;
    for (const QString &line : batchText.split(u'\n', Qt::SkipEmptyParts)) {
        const QString link = line.trimmed();
        if (link.isEmpty() || seen.contains(link))
            continue;
        seen.insert(link);
        links.append(link);
    }
    return links;
}

QFuture<void> HomeViewModel::submitBatch()
{
    const QStringList links = batchLinks(m_batchText);
    if (links.isEmpty())
        return finishedFuture();

    setBatchRunning(true);
    QList<BatchItem> items;
    // Items are created in the order of the links, so an index into one is an index into the
    // other. Later status reports depend on this.
    for (const QString &link : links)
        items.append(BatchItem{QUuid::createUuid(), link, BatchItem::Status::pending, std::nullopt, {}});
    setBatchItems(items);
    const DownloadSettings settings = DownloadSettings::read();

    // Each link keeps its index in the full list. From "A", "-x", "B" the run gets A with 0 and B
    // with 2, while item 1 is marked as an error at once and never reaches yt-dlp.
    QList<BatchRun::Link> valid;
    for (int index = 0; index < links.size(); ++index) {
        if (links.at(index).startsWith(u'-'))
            updateBatchItem(index, BatchItem::Status::error, t(u"error.invalidUrl"));
        else
            valid.append({index, links.at(index)});
    }

    BatchRun::Collaborators collaborators{
        m_dependencies.ytdlpClient, m_dependencies.downloadManager, m_dependencies.urlHistoryRepo,
        [this] { return m_audioOnly; },
        [this](int index, BatchItem::Status status, const std::optional<QString> &message,
               const QString &details) { updateBatchItem(index, status, message, details); }};
    auto *run = new BatchRun(std::move(collaborators), settings, valid, this);
    // The returned future is the continuation's, so it finishes only after the running flag has
    // been cleared.
    return run->run().then(this, [this] { setBatchRunning(false); });
}

// Rules -------------------------------------------------------------------------------------

bool HomeViewModel::isPlaylistUrl(const QString &link)
{
    const QUrl url = parseLink(link);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // Only the main YouTube domain and its subdomains count. A link without a scheme has no host
    // after parsing and was already refused above.
    if (!hostMatches(url.host().toLower(), platformPatterns.first().domainSuffixes.first()))
        return false;
    const QSet<QString> names = queryItemNames(url);
    // A link with both names is a video opened from within a playlist and is fetched as that one
    // video: "/playlist?list=PL1" is a playlist, "/watch?v=a&list=PL1" is not.
    return names.contains(u"list"_s) && !names.contains(u"v"_s);
}

std::optional<QString> HomeViewModel::detectPlatform(const QString &link)
{
    const QUrl url = parseLink(link);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    for (const PlatformPattern &pattern : platformPatterns) {
        for (const QString &suffix : pattern.domainSuffixes) {
            if (hostMatches(host, suffix))
                return pattern.label;
        }
    }
    return std::nullopt;
}

QString HomeViewModel::errorText(std::exception_ptr error, QStringView fallbackKey)
{
    // Rethrowing is the way to look at the type behind an exception_ptr. Other yt-dlp failures and
    // foreign exceptions leave the try block without a result and get the general text below, the
    // fallback text followed by ": " and the summary.
    try {
        std::rethrow_exception(error);
    } catch (const YtdlpError &failure) {
        if (failure.kind() == YtdlpError::Kind::timedOut)
            return t(u"home.fetchTimeout");
    } catch (...) {
    }
    return t(fallbackKey) + u": "_s + FetchFailure::of(error).summary;
}
