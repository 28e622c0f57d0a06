#pragma once

#include "DownloadStatus.h"

#include <QDateTime>
#include <QTypeInfo>
#include <QString>

#include <optional>

// One row of the downloads table: a download the application started.
struct Download final
{
    std::optional<qint64> id;  // absent until the record is stored
    QString url;
    QString title;
    QString formatSelector;
    QString outputDir;
    std::optional<QString> outputPath;  // known once the file is finished
    DownloadStatus status = DownloadStatus::downloading;
    std::optional<QString> errorMessage;  // a reason or a message key, for error only
    QDateTime createdAt;                  // UTC

    friend bool operator==(const Download &, const Download &) = default;
};

// Every member moves by its bytes alone, so lists of many records grow and shift by memmove
// instead of moving each record in turn.
Q_DECLARE_TYPEINFO(Download, Q_RELOCATABLE_TYPE);
