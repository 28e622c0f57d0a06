#pragma once

#include "models/Download.h"
#include "screens/shared/RecordListModel.h"
#include "screens/shared/RowAction.h"

// The Downloads tab's rows: finished, failed and cancelled records, newest first, with the
// buttons each status allows.
class LibraryDownloadsModel final : public RecordListModel<Download>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryDownloadsModel)

public:
    enum Action { playAction = 1, revealAction, retryAction, deleteAction };

    explicit LibraryDownloadsModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static QList<RowAction> actionsOf(const Download &download);
    // The error line under a failed record: its message, or the interrupted-download hint in
    // place of the interrupted marker; empty for other records.
    static QString errorLine(const Download &download);
    // An abbreviated date with a short time, in the user's locale and time zone.
    static QString dateText(const QDateTime &date);

private:
    void localeChanged();
};
