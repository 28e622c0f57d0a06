/*
 * Converts download stages to and from their stored texts; both directions scan one table, so they
 * cannot drift apart.
 */
#include "DownloadStatus.h"

#include <QLatin1StringView>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

static constexpr std::array<std::pair<DownloadStatus, QLatin1StringView>, 5> rawTexts{{
    {DownloadStatus::queued, "queued"_L1},
    {DownloadStatus::downloading, "downloading"_L1},
    {DownloadStatus::completed, "completed"_L1},
    {DownloadStatus::error, "error"_L1},
    {DownloadStatus::canceled, "canceled"_L1},
}};

QString downloadStatusRawText(DownloadStatus status)
{
    for (const auto &[candidate, text] : rawTexts) {
        if (candidate == status)
            return text;
    }
    // Reached only by a value without a row in rawTexts, which the compiler may assume never
    // happens: a new stage needs its row there.
    Q_UNREACHABLE();
    return {};
}

std::optional<DownloadStatus> downloadStatusFromRawText(QAnyStringView text)
{
    for (const auto &[status, rawText] : rawTexts) {
        if (QAnyStringView::compare(text, rawText, Qt::CaseSensitive) == 0)
            return status;
    }
    return std::nullopt;
}
