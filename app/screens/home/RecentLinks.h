#pragma once

#include "data/UrlHistoryRepository.h"

#include <QString>

// Records a fetched link in the recent links off the GUI thread, which a database busy with
// another thread's write must not hold up. A failure is dropped: the link was fetched all the
// same.
void recordRecentLink(const UrlHistoryRepository &repo, const QString &url, const QString &title);
