/*
 * Hands the upsert, with its own copies of the arguments, to the global thread pool.
 */
#include "RecentLinks.h"

#include <QThreadPool>

void recordRecentLink(const UrlHistoryRepository &repo, const QString &url, const QString &title)
{
    QThreadPool::globalInstance()->start([repo, url, title] {
        try {
            repo.upsert(url, title);
        } catch (...) {
        }
    });
}
