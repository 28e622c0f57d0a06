#pragma once

#include "BatchItem.h"

#include "data/UrlHistoryRepository.h"
#include "domain/CancellableWork.h"
#include "domain/DownloadStarting.h"
#include "domain/VideoInfo.h"
#include "domain/YtdlpClient.h"
#include "domain/YtdlpFailure.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class AppNavigationState;

// The whole state of the Home screen and every decision it takes: checking and fetching a
// link, choosing a format, starting the download, batch runs and playlist expansion. Lives on
// the GUI thread; each field signals only when its value really changes.
//
// A fetch is superseded by the next one or by cancelFetch(): its yt-dlp is ended and its late
// answer never touches the state.
class HomeViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeViewModel)

public:
    struct Dependencies
    {
        YtdlpClient ytdlpClient;
        DownloadStarting *downloadManager = nullptr;
        UrlHistoryRepository urlHistoryRepo;
        AppNavigationState *navigation = nullptr;
        // The clipboard's plain text; absent when it holds none.
        std::function<std::optional<QString>()> clipboardText;

        // The application's shared services, navigation state and clipboard.
        static Dependencies shared();
    };

    struct PlatformPattern
    {
        QStringList domainSuffixes;
        QString label;
    };
    static const QList<PlatformPattern> platformPatterns;

    explicit HomeViewModel(Dependencies dependencies, QObject *parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool loading() const { return m_loading; }
    const std::optional<VideoInfo> &info() const { return m_info; }
    std::optional<QString> platform() const { return m_platform; }
    std::optional<QString> selectedFormatId() const { return m_selectedFormatId; }
    void setSelectedFormatId(const std::optional<QString> &formatId);
    bool audioOnly() const { return m_audioOnly; }
    // The switch alone, as batch mode writes it: the chosen format stays.
    void assignAudioOnly(bool on);
    bool splitChapters() const { return m_splitChapters; }
    void setSplitChapters(bool on);
    bool starting() const { return m_starting; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // yt-dlp's own words behind the error message, for whoever wants them; empty when the
    // message says it all. Changes together with the message (errorMessageChanged).
    QString errorDetails() const { return m_errorDetails; }
    // What helps with the failure behind the error message; changes together with the message.
    YtdlpFailure::Remedy errorRemedy() const { return m_errorRemedy; }
    QStringList fetchWarnings() const { return m_fetchWarnings; }
    bool batchMode() const { return m_batchMode; }
    void setBatchMode(bool on);
    QString batchText() const { return m_batchText; }
    void setBatchText(const QString &text);
    const QList<BatchItem> &batchItems() const { return m_batchItems; }
    void setBatchItems(const QList<BatchItem> &items);
    bool batchRunning() const { return m_batchRunning; }

    // Puts an http(s) link from the clipboard into the empty link field, once per text.
    void suggestClipboardURL();
    // Supersedes a running fetch and fetches `overrideUrl`, or the link field when absent.
    void startFetch(const std::optional<QString> &overrideUrl = std::nullopt);
    void cancelFetch();
    // Sets the switch and chooses the default format again.
    void setAudioOnly(bool on);
    // Hands the selected format to the download manager, then shows the Queue section.
    QFuture<void> download();
    // Fetches and starts every link of the batch text; finishes when all are settled.
    QFuture<void> submitBatch();

    // The rules of the screen, free of state.
    static bool isPlaylistUrl(const QString &link);
    static std::optional<QString> detectPlatform(const QString &link);
    // The message for a failed fetch or listing: the fallback key's text and a short sentence on
    // the kind of failure; a timeout's own message alone.
    static QString errorText(std::exception_ptr error, QStringView fallbackKey);
    // The batch text's links: one per line, trimmed, blanks and later repeats left out.
    static QStringList batchLinks(const QString &batchText);

Q_SIGNALS:
    void urlChanged();
    void loadingChanged();
    void infoChanged();
    void platformChanged();
    void selectedFormatIdChanged();
    void audioOnlyChanged();
    void splitChaptersChanged();
    void startingChanged();
    void errorMessageChanged();
    void fetchWarningsChanged();
    void batchModeChanged();
    void batchTextChanged();
    // The list was replaced as a whole.
    void batchItemsChanged();
    // One item changed in place.
    void batchItemChanged(int index);
    void batchRunningChanged();

private:
    void fetchInfo(const std::optional<QString> &overrideUrl, quint64 generation);
    void applyFetch(const QString &link, const VideoInfoFetch &fetch);
    void expandPlaylist(const QString &link, quint64 generation);
    void showPlaylistEntries(const QList<PlaylistEntry> &entries);
    bool superseded(quint64 generation) const { return generation != m_fetchGeneration; }
    void updateBatchItem(int index, BatchItem::Status status, const std::optional<QString> &message,
                         const QString &details = {});

    void setLoading(bool on);
    void setInfo(const std::optional<VideoInfo> &info);
    void setPlatform(const std::optional<QString> &platform);
    void setStarting(bool on);
    void setErrorMessage(const std::optional<QString> &message, const QString &details = {},
                         YtdlpFailure::Remedy remedy = YtdlpFailure::Remedy::none);
    void showFailure(std::exception_ptr error, QStringView fallbackKey);
    void setFetchWarnings(const QStringList &warnings);
    void setBatchRunning(bool on);

    Dependencies m_dependencies;

    QString m_url;
    bool m_loading = false;
    std::optional<VideoInfo> m_info;
    std::optional<QString> m_fetchedUrl;
    std::optional<QString> m_platform;
    std::optional<QString> m_selectedFormatId;
    bool m_audioOnly = false;
    bool m_splitChapters = false;
    bool m_starting = false;
    std::optional<QString> m_errorMessage;
    QString m_errorDetails;
    YtdlpFailure::Remedy m_errorRemedy = YtdlpFailure::Remedy::none;
    QStringList m_fetchWarnings;
    bool m_batchMode = false;
    QString m_batchText;
    QList<BatchItem> m_batchItems;
    bool m_batchRunning = false;

    // The yt-dlp work of the current fetch; cancelling it ends the child.
    CancellableWork m_fetchTask;
    // Bumped by every new fetch and every cancel: an answer of an older one is dropped.
    quint64 m_fetchGeneration = 0;
    std::optional<QString> m_lastClipboardSuggestion;
};
