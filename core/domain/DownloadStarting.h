#pragma once

#include "StartDownloadRequest.h"

#include <QFuture>

// Something that starts downloads and answers the new download's id.
class DownloadStarting
{
public:
    virtual ~DownloadStarting() = default;
    virtual QFuture<qint64> start(const StartDownloadRequest &request) = 0;
};
