#pragma once

#include <QAbstractListModel>

class HomeViewModel;

// The batch run's items as list rows: each item's change reaches the view as a change of its
// own row; only a new run replaces the whole list.
class BatchItemsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchItemsModel)

public:
    enum Role { StatusRole = Qt::UserRole + 1 };

    explicit BatchItemsModel(HomeViewModel &viewModel, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    HomeViewModel &m_viewModel;
    qsizetype m_rows = 0;
};
