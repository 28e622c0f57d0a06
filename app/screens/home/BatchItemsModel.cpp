/*
 * Presents the view model's batch items as rows without keeping a copy: data() looks the item up
 * on each call, and only the row count is stored. One signal resets the model, another marks a
 * single row as changed, so the view learns of a change only through them.
 */
#include "BatchItemsModel.h"

#include "HomeViewModel.h"

#include "i18n/Localization.h"

using namespace Qt::StringLiterals;

namespace {

QString statusText(BatchItem::Status status)
{
    switch (status) {
    case BatchItem::Status::pending:
        return t(u"home.batchStatus.pending");
    case BatchItem::Status::working:
        return t(u"home.batchStatus.working");
    case BatchItem::Status::done:
        return t(u"home.batchStatus.done");
    case BatchItem::Status::error:
        return t(u"home.batchStatus.error");
    }
    // Reached only by a value outside the enum; leaving out a default label lets the compiler warn
    // when a status is added.
    return {};
}

} // namespace

BatchItemsModel::BatchItemsModel(HomeViewModel &viewModel, QObject *parent)
    : QAbstractListModel(parent), m_viewModel(viewModel), m_rows(viewModel.batchItems().size())
{
    connect(&m_viewModel, &HomeViewModel::batchItemsChanged, this, [this] {
        beginResetModel();
        // The stored count changes only inside the reset, so the view does not see rowCount() move
        // without notice.
        m_rows = m_viewModel.batchItems().size();
        endResetModel();
    });
    connect(&m_viewModel, &HomeViewModel::batchItemChanged, this, [this](int row) {
        // No roles are named, which tells the view that status, message and details may all have
        // changed.
        Q_EMIT dataChanged(index(row), index(row));
    });
}

int BatchItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows);
}

QVariant BatchItemsModel::data(const QModelIndex &index, int role) const
{
    // Checked against rowCount(), so an index past the last row yields an empty value instead of
    // reaching at().
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BatchItem &item = m_viewModel.batchItems().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.message.value_or(item.url);
    case Qt::ToolTipRole:
        // A failure's row says what went wrong in a few words; yt-dlp's own line is a hover away.
        return item.details.isEmpty() ? item.message.value_or(item.url) : item.details;
    case Qt::AccessibleDescriptionRole:
        return item.details;
    case Qt::AccessibleTextRole:
        return statusText(item.status) + u": "_s + item.message.value_or(item.url);
    case StatusRole:
        return int(item.status);
    default:
        return {};
    }
}
