#pragma once

#include "models/UrlHistoryEntry.h"
#include "screens/shared/RecordListModel.h"
#include "screens/shared/RowAction.h"

// The Recent tab's rows: the recent links that match the search, most recently fetched first.
class RecentLinksModel final : public RecordListModel<UrlHistoryEntry>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentLinksModel)

public:
    enum Action { refetchAction = 1, deleteAction };

    explicit RecentLinksModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The date, and for a link fetched twice or more " · fetched n times".
    static QString captionOf(const UrlHistoryEntry &entry);

private:
    void localeChanged();
};
