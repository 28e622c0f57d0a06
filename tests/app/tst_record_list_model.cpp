/*
 * Feeds a list model one set of rows after another and checks that it gets there by removing,
 * inserting, moving and changing rows, never by a reset. Each data row names the list before, the
 * list after and how many signals of each kind that may take. The lists are written as short
 * strings, which rowsOf turns into records for the small concrete model defined here.
 */
#include "screens/shared/RecordListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// Equality covers both id and text, so a starred row differs from its plain twin while keeping the
// same id.
struct Row
{
    std::optional<qint64> id;
    QString text;
    friend bool operator==(const Row &, const Row &) = default;
};

class RowModel final : public RecordListModel<Row>
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(at(index.row()).text) : QVariant();
    }
};

// "3 1 2*" is rows 3, 1 and 2, the starred one with another text than the plain one.
QList<Row> rowsOf(const QString &ids)
{
    QList<Row> rows;
    for (QString token : ids.split(u' ', Qt::SkipEmptyParts)) {
        // The star has to be noted and stripped before the number is read, because toLongLong
        // gives 0 for "2*". That token becomes id 2 with the text "2 changed".
        const bool changed = token.endsWith(u'*');
        token.remove(u'*');
        rows.append({token.toLongLong(), token + (changed ? QStringLiteral(" changed") : QString())});
    }
    return rows;
}

} // namespace

class TestRecordListModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reachesTheNewRowsStepByStep_data();
    void reachesTheNewRowsStepByStep();
};

void TestRecordListModel::reachesTheNewRowsStepByStep_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("changed");

    QTest::newRow("first load") << "" << "5 4 3 2 1" << 0 << 1 << 0 << 0;
    QTest::newRow("nothing changed") << "5 4 3" << "5 4 3" << 0 << 0 << 0 << 0;
    QTest::newRow("newest on top") << "5 4 3" << "7 6 5 4 3" << 0 << 1 << 0 << 0;
    // Signals are counted per run of neighbouring rows: 9, 7 and 4 lie apart and take three
    // removals, while emptying a list of three takes one.
    QTest::newRow("ends and gaps removed") << "9 8 7 6 5 4" << "8 6 5" << 3 << 0 << 0 << 0;
    QTest::newRow("one row changed") << "5 4 3" << "5 4* 3" << 0 << 0 << 0 << 1;
    QTest::newRow("waiting one starts") << "1 3 2 4" << "1 2 3 4" << 0 << 0 << 1 << 0;
    QTest::newRow("moved and changed") << "1 3 2 4" << "1 4* 3 2" << 0 << 0 << 1 << 1;
    // Rows 3 and 4 leave as one run, 1 2 5 needs two moves to become 5 2 1, 6 and 7 go in at
    // separate places, and 2 gets its new text.
    QTest::newRow("everything at once") << "1 2 3 4 5" << "6 5 2* 7 1" << 1 << 2 << 2 << 1;
    QTest::newRow("emptied") << "3 2 1" << "" << 1 << 0 << 0 << 0;
}

void TestRecordListModel::reachesTheNewRowsStepByStep()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    QFETCH(int, moved);
    QFETCH(int, changed);

    RowModel model;
    model.replace(rowsOf(before));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spies are attached after the first load, so they count only what the second replace
    // does.
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.replace(rowsOf(after));
    QCOMPARE(model.rows(), rowsOf(after));
    QCOMPARE(removals.count(), removed);
    QCOMPARE(insertions.count(), inserted);
    QCOMPARE(moves.count(), moved);
    QCOMPARE(changes.count(), changed);
    QCOMPARE(resets.count(), 0);

    // The list grows at the front without trouble after a whole load.
    model.replace(rowsOf(u"100 "_qs + after));
    // With an empty "after" the string is "100 ", and since empty parts are skipped this is a list
    // of one row.
    QCOMPARE(model.rows(), rowsOf(u"100 "_qs + after));
}

QTEST_GUILESS_MAIN(TestRecordListModel)
#include "tst_record_list_model.moc"
