/*
 * Pins down the text form of dates in the database, in both directions. Parsing takes exactly two
 * layouts, with three millisecond digits or with none, reads them as UTC and answers nullopt for
 * anything else. Formatting always writes the millisecond layout, converted to UTC. The data
 * functions supply the rows, and an invalid expected date there means that the text must be
 * refused.
 */
#include "data/SqlDate.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

class TestSqlDate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_data();
    void parses();
    void formats_data();
    void formats();
    void roundTripsToTheMillisecond();
};

void TestSqlDate::parses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");  // invalid: not a date

    // Builds the expected value in UTC. Milliseconds default to zero, which is also what a text
    // without them must parse to.
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    QTest::newRow("application form") << "2024-02-29 23:59:59.999"_ba
                                      << utc(2024, 2, 29, 23, 59, 59, 999);
    QTest::newRow("SQLite form") << "2024-01-05 07:08:09"_ba << utc(2024, 1, 5, 7, 8, 9);
    QTest::newRow("midnight") << "1999-12-31 00:00:00.000"_ba << utc(1999, 12, 31, 0, 0, 0);
    QTest::newRow("first year") << "0001-01-01 00:00:00"_ba << utc(1, 1, 1, 0, 0, 0);

    QTest::newRow("no leap day") << "2023-02-29 10:00:00"_ba << QDateTime();
    QTest::newRow("month 13") << "2024-13-01 00:00:00"_ba << QDateTime();
    QTest::newRow("day 0") << "2024-01-00 00:00:00"_ba << QDateTime();
    QTest::newRow("hour 24") << "2024-01-01 24:00:00"_ba << QDateTime();
    QTest::newRow("minute 60") << "2024-01-01 23:60:00"_ba << QDateTime();
    QTest::newRow("second 60") << "2024-01-01 23:59:60"_ba << QDateTime();
    QTest::newRow("year 0") << "0000-01-01 00:00:00"_ba << QDateTime();
    // This row and the next have the right length and separators, with a sign where a digit
    // belongs. A general number parser would accept the "-1", so each character has to be checked
    // as a digit.
    QTest::newRow("signed year") << "-024-01-01 00:00:00"_ba << QDateTime();
    QTest::newRow("signed month") << "2024--1-01 00:00:00"_ba << QDateTime();
    QTest::newRow("T separator") << "2024-01-01T00:00:00"_ba << QDateTime();
    QTest::newRow("zone suffix") << "2024-01-01 00:00:00Z"_ba << QDateTime();
    QTest::newRow("comma before ms") << "2024-01-01 00:00:00,123"_ba << QDateTime();
    QTest::newRow("two ms digits") << "2024-01-01 00:00:00.12"_ba << QDateTime();
    QTest::newRow("four ms digits") << "2024-01-01 00:00:00.1234"_ba << QDateTime();
    QTest::newRow("date only") << "2024-01-01"_ba << QDateTime();
    QTest::newRow("short fields") << "2024-1-1 0:00:00:000"_ba << QDateTime();
    QTest::newRow("letters") << "abcd-ef-gh ij:kl:mn"_ba << QDateTime();
    QTest::newRow("empty") << QByteArray() << QDateTime();
}

void TestSqlDate::parses()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> parsed = SqlDate::parse(text);
    if (!expected.isValid()) {
        QCOMPARE(parsed, std::nullopt);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(*parsed, expected);
    // Equality of QDateTime compares instants only, so a result in local time could pass the line
    // above.
    QCOMPARE(parsed->timeSpec(), Qt::UTC);
}

void TestSqlDate::formats_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("text");
    // 7 milliseconds must become .007, because .7 would read as 700.
    QTest::newRow("UTC") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 7), Qt::UTC)
                         << u"2024-02-29 23:59:59.007"_s;
    QTest::newRow("padded year") << QDateTime(QDate(987, 3, 4), QTime(5, 6, 7, 8), Qt::UTC)
                                 << u"0987-03-04 05:06:07.008"_s;
    // Stored in UTC whatever the zone of the value handed in.
    QTest::newRow("east of UTC")
        << QDateTime(QDate(2024, 1, 1), QTime(3, 0), QTimeZone(7 * 3600))
        << u"2023-12-31 20:00:00.000"_s;
}

void TestSqlDate::formats()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, text);
    QCOMPARE(SqlDate::format(dateTime), text);
}

void TestSqlDate::roundTripsToTheMillisecond()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The formatted text is plain ASCII, so Latin-1 loses nothing. The clock value carries whole
    // milliseconds, which is why exact equality can be expected.
    QCOMPARE(SqlDate::parse(SqlDate::format(now).toLatin1()), now);
}

QTEST_GUILESS_MAIN(TestSqlDate)
#include "tst_sql_date.moc"
