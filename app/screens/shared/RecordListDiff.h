#pragma once

#include <QList>
#include <QSet>

#include <algorithm>
#include <vector>

// How one list of records keyed by their ids became another, as the steps a list model
// announces: removals, insertions, upward moves and changed rows, each naming the rows as they
// are when that step runs. Computed where the lists were read (off the GUI thread), so that
// applying it costs the number of changes rather than the length of the list. Ids must be
// unique within each list; T has an `id` (optional) and compares with ==.
template<typename T>
class RecordListDiff final
{
public:
    struct Step
    {
        enum class Kind { remove, insert, move, change };
        Kind kind = Kind::change;
        int row = 0;  // remove: first row; insert: first new row; move: source row; change: row
        int last = 0; // remove: last row; move: destination row (above the source)
        QList<T> records; // insert: the new rows; change: the row's new value
    };

    static RecordListDiff between(const QList<T> &before, const QList<T> &after)
    {
        RecordListDiff diff;
        if (before.isEmpty()) {
            if (!after.isEmpty())
                diff.m_steps.append({Step::Kind::insert, 0, 0, withRoomAtFront(after)});
            return diff;
        }
        QSet<qint64> afterKeys;
        afterKeys.reserve(after.size());
        for (const T &record : after)
            afterKeys.insert(keyOf(record));

        // Removals bottom-up, so that each step's rows are still those of `before`.
        std::vector<int> current; // the rows of `before` that stay, by index
        current.reserve(size_t(before.size()));
        for (int row = int(before.size()) - 1; row >= 0;) {
            if (afterKeys.contains(keyOf(before.at(row)))) {
                --row;
                continue;
            }
            const int last = row;
            while (row >= 0 && !afterKeys.contains(keyOf(before.at(row))))
                --row;
            diff.m_steps.append({Step::Kind::remove, row + 1, last, {}});
        }
        QSet<qint64> currentKeys;
        for (int row = 0; row < before.size(); ++row) {
            if (afterKeys.contains(keyOf(before.at(row)))) {
                current.push_back(row);
                currentKeys.insert(keyOf(before.at(row)));
            }
        }
        diff.walk(before, after, current, currentKeys);
        return diff;
    }

    const QList<Step> &steps() const { return m_steps; }
    // The steps, moved out so that the records they carry are not shared with this diff.
    QList<Step> takeSteps() { return std::move(m_steps); }
    bool isEmpty() const { return m_steps.isEmpty(); }

    static qint64 keyOf(const T &record) { return record.id.value_or(-1); }

private:
    static constexpr int inserted = -1;

    // A copy of a whole list with free room before its first row: newest-first lists grow at
    // the front, and a list without room there moves every row to a new block on the first
    // record added.
    static QList<T> withRoomAtFront(const QList<T> &rows)
    {
        const qsizetype room = qMin<qsizetype>(rows.size() / 4, 4096) + 16;
        QList<T> spaced;
        spaced.reserve(room + rows.size());
        spaced.resize(room);
        spaced.append(rows);
        spaced.remove(0, room); // leaves the room free before the first row
        return spaced;
    } // a row of `current` that already holds its new value

    void walk(const QList<T> &before, const QList<T> &after, std::vector<int> &current,
              const QSet<qint64> &currentKeys)
    {
        for (int row = 0; row < after.size();) {
            const qint64 key = keyOf(after.at(row));
            if (!currentKeys.contains(key)) {
                int end = row;
                while (end < after.size() && !currentKeys.contains(keyOf(after.at(end))))
                    ++end;
                m_steps.append({Step::Kind::insert, row, 0, after.mid(row, end - row)});
                current.insert(current.begin() + row, size_t(end - row), inserted);
                row = end;
                continue;
            }
            if (keyOf(before.at(current[size_t(row)])) != key) {
                // Only a record that moved up is out of place here: bring it to this row.
                auto found = std::find_if(current.begin() + row + 1, current.end(), [&](int index) {
                    return index != inserted && keyOf(before.at(index)) == key;
                });
                const int source = int(found - current.begin());
                m_steps.append({Step::Kind::move, source, row, {}});
                std::rotate(current.begin() + row, found, found + 1);
            }
            if (!(before.at(current[size_t(row)]) == after.at(row)))
                m_steps.append({Step::Kind::change, row, row, {after.at(row)}});
            ++row;
        }
    }

    QList<Step> m_steps;
};
