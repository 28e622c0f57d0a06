#pragma once

#include "RecordListDiff.h"

#include <QAbstractListModel>

// A list model over records keyed by id that changes only through RecordListDiff steps: row
// removals, insertions, moves and dataChanged over the rows that changed, never a reset, so
// that a view keeps its scroll position, selection and current row across refreshes.
template<typename T>
class RecordListModel : public QAbstractListModel
{
public:
    explicit RecordListModel(QObject *parent = nullptr)
        : QAbstractListModel(parent)
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    const QList<T> &rows() const { return m_rows; }
    const T &at(int row) const { return m_rows.at(row); }
    // The row of the record with this id; -1 when it is not listed.
    int rowOf(qint64 id) const
    {
        for (int row = 0; row < m_rows.size(); ++row)
            if (RecordListDiff<T>::keyOf(m_rows.at(row)) == id)
                return row;
        return -1;
    }
    // Grows with every applied diff; a diff computed against another version is stale.
    quint64 version() const { return m_version; }

    // Makes the rows those of `rows`, announcing only the difference.
    void replace(const QList<T> &rows) { apply(RecordListDiff<T>::between(m_rows, rows)); }

    // Takes the diff's records over: rows that shared their data with a copy kept elsewhere
    // would be copied whole by the first change.
    void apply(RecordListDiff<T> diff)
    {
        for (auto &step : diff.takeSteps())
            applyStep(step);
        ++m_version;
    }

protected:
    // Called after a row's record was replaced, before dataChanged is sent for it.
    virtual void recordChanged(int /*row*/) {}

private:
    using Step = typename RecordListDiff<T>::Step;

    void applyStep(Step &step)
    {
        switch (step.kind) {
        case Step::Kind::remove:
            beginRemoveRows({}, step.row, step.last);
            m_rows.remove(step.row, step.last - step.row + 1);
            endRemoveRows();
            return;
        case Step::Kind::insert:
            beginInsertRows({}, step.row, step.row + int(step.records.size()) - 1);
            insertRecords(step.row, std::move(step.records));
            endInsertRows();
            return;
        case Step::Kind::move:
            beginMoveRows({}, step.row, step.row, {}, step.last);
            m_rows.move(step.row, step.last);
            endMoveRows();
            return;
        case Step::Kind::change:
            m_rows[step.row] = std::move(step.records.first());
            recordChanged(step.row);
            Q_EMIT dataChanged(index(step.row), index(step.row));
            return;
        }
    }

    // QList grows cheaply at both ends; only an insertion in the middle moves the rows after it.
    void insertRecords(int row, QList<T> records)
    {
        if (m_rows.isEmpty()) {
            m_rows = std::move(records);
        } else if (row == 0) {
            for (auto record = records.crbegin(); record != records.crend(); ++record)
                m_rows.prepend(*record);
        } else if (row == m_rows.size()) {
            m_rows.append(records);
        } else {
            QList<T> rows;
            rows.reserve(m_rows.size() + records.size());
            rows.append(m_rows.mid(0, row));
            rows.append(records);
            rows.append(m_rows.mid(row));
            m_rows = std::move(rows);
        }
    }

    QList<T> m_rows;
    quint64 m_version = 0;
};
