#pragma once

#include <QAnyStringView>
#include <QHashFunctions>
#include <QString>

#include <optional>

// The stages of a download record, stored in the database as their raw texts.
enum class DownloadStatus { queued, downloading, completed, error, canceled };

// The stored text: "queued", "downloading", "completed", "error" or "canceled".
QString downloadStatusRawText(DownloadStatus status);
// The status whose raw text is exactly this one (case matters); absent for any other text.
std::optional<DownloadStatus> downloadStatusFromRawText(QAnyStringView text);

inline size_t qHash(DownloadStatus status, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(status), seed);
}
