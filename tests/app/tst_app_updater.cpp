/*
 * Tests AppUpdater against a small HTTP server on the loopback address, and AppUpdateNotice with
 * results built by hand. A check runs asynchronously: the updater requests the feed, the server
 * answers from the same event loop, and checkFinished delivers an AppUpdateCheck that a QSignalSpy
 * records. Tests therefore wait with the QTRY macros or qWait, since blocking the thread would
 * stall both sides. Updaters share the settings store that init() recreates, which is how state
 * passes from one updater to the next within a test.
 */
#include "settings/AppSettings.h"
#include "update/AppUpdateNotice.h"
#include "update/AppUpdater.h"
#include "i18n/LocalizationCenter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// addColumn and QFETCH accept only types known to the meta-type system, so the outcome needs this
// before it can be a test data column.
Q_DECLARE_METATYPE(AppUpdateCheck::Outcome)

namespace {

// A loopback HTTP server that answers every request with one fixed response, and counts them.
class FeedServer final : public QObject
{
public:
    // The delay holds back each answer, which keeps a check running long enough for a test to act
    // during it.
    FeedServer(int status, QByteArray body, std::chrono::milliseconds delay = {})
        : m_status(status)
        , m_body(std::move(body))
        , m_delay(delay)
    {
        // One newConnection signal can stand for several waiting connections, so the loop drains
        // them all.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
        // No port is given, so the system picks a free one; url() reads it back once the server
        // listens.
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/releases/latest"_s.arg(m_server.serverPort())); }
    int requests() const { return m_requests; }
    QByteArray lastUserAgent() const { return m_userAgent; }

private:
    // A request may arrive in pieces, so bytes are gathered per socket until the blank line that
    // ends the headers. Until then nothing is counted or answered.
    void answer(QTcpSocket *socket)
    {
        QByteArray &request = m_partial[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        ++m_requests;
        // Header names are case-insensitive, hence the lower-casing of the copy that is compared.
        // "user-agent:" is 11 characters long, and trimmed() drops both the leading space and the
        // carriage return left by splitting at the line feed.
        for (const QByteArray &line : request.split('\n')) {
            if (line.toLower().startsWith("user-agent:"))
                m_userAgent = line.mid(11).trimmed();
        }
        // This ends the life of the entry that request refers to, so request must not be used
        // after it.
        m_partial.remove(socket);
        // The socket is the timer's context object: if it is deleted during the delay, respond()
        // is not called with a dangling pointer.
        QTimer::singleShot(m_delay, socket, [this, socket] { respond(socket); });
    }

    void respond(QTcpSocket *socket)
    {
        // Content-Length is the body's size in bytes and must match what follows, or the client
        // would wait for more or cut the JSON short.
        socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " Answer\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\nContent-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        // The socket first sends what is still buffered and only then disconnects, so the answer
        // just written is not lost.
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    std::chrono::milliseconds m_delay {};
    int m_requests = 0;
    QByteArray m_userAgent;
    // Unfinished requests by socket; answer() removes an entry once its headers are complete.
    QHash<QTcpSocket *, QByteArray> m_partial;
};

// Builds a consistent result for the notice tests: a failure carries a reason and no latest
// version, whatever latest says, and other outcomes carry the version and no reason.
AppUpdateCheck result(AppUpdateCheck::Outcome outcome, bool userInitiated, const QString &latest = u"v0.2.0"_s)
{
    AppUpdateCheck check;
    check.outcome = outcome;
    check.currentVersion = u"0.1.0"_s;
    check.latestVersion = outcome == AppUpdateCheck::Outcome::failed ? QString() : latest;
    check.failureReason = outcome == AppUpdateCheck::Outcome::failed ? u"Connection refused"_s : QString();
    check.userInitiated = userInitiated;
    return check;
}

} // namespace

// QtTest runs the private slots as tests in declaration order, and takes the rows for a test from
// the slot of the same name ending in _data.
class TestAppUpdater final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void isNewer_data();
    void isNewer();
    void unavailableWithoutAFeed_data();
    void unavailableWithoutAFeed();
    void checkNow_data();
    void checkNow();
    void unreachableFeedFails();
    void checksJoinARunningOne();
    void scheduledChecks();
    void automaticFlagIsKept();
    void noticeAnswers_data();
    void noticeAnswers();
    void scheduledNoticeOncePerVersion();

private:
    // Declared before m_store and so destroyed after it, which leaves the directory in place while
    // the settings write their last changes.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<QSettings> m_store;
};

void TestAppUpdater::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Application settings get a file of their own, apart from the updater.ini that init()
    // deletes.
    AppSettings::setStore(std::make_shared<QSettings>(m_dir->filePath(u"app.ini"_s), QSettings::IniFormat));
    LocalizationCenter::shared().setLocale(AppLocale::en);
}

void TestAppUpdater::init()
{
    // Runs before each test function and each data row. The old file goes first because a new
    // QSettings reads what is on disk, and a stored flag or announced version would change the
    // next test.
    QFile::remove(m_dir->filePath(u"updater.ini"_s));
    m_store = std::make_shared<QSettings>(m_dir->filePath(u"updater.ini"_s), QSettings::IniFormat);
}

void TestAppUpdater::isNewer_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("expected"); // 1 newer, 0 not newer, -1 cannot tell

    QTest::newRow("patch") << u"0.1.1"_s << u"0.1.0"_s << 1;
    QTest::newRow("same") << u"0.1.0"_s << u"0.1.0"_s << 0;
    QTest::newRow("older") << u"0.0.9"_s << u"0.1.0"_s << 0;
    QTest::newRow("v prefix") << u"v0.2.0"_s << u"0.1.0"_s << 1;
    // Compared as text, "10" would sort before "9" and hide the update; as numbers, 10 is greater
    // than 9.
    QTest::newRow("numeric, not text") << u"0.10.0"_s << u"0.9.0"_s << 1;
    QTest::newRow("missing parts are 0") << u"1.0"_s << u"1.0.0"_s << 0;
    QTest::newRow("longer is newer") << u"1.0.0.1"_s << u"1.0"_s << 1;
    // Only 0.2.0 is compared, so a release candidate does not count as newer than its own release.
    QTest::newRow("suffix ignored") << u"0.2.0-rc1"_s << u"0.2.0"_s << 0;
    QTest::newRow("date versions") << u"2024.08.06"_s << u"2023.03.04"_s << 1;
    QTest::newRow("no number") << u"latest"_s << u"0.1.0"_s << -1;
    QTest::newRow("empty") << QString() << u"0.1.0"_s << -1;
    // 99999999999 does not fit in a 32-bit int (at most 2147483647); the expected answer is
    // "cannot tell", not a wrapped number.
    QTest::newRow("huge number") << u"99999999999.0"_s << u"0.1.0"_s << -1;
}

void TestAppUpdater::isNewer()
{
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(int, expected);
    const std::optional<bool> newer = AppUpdater::isNewer(candidate, current);
    // An empty optional becomes -1, which keeps "cannot tell" apart from false, which becomes 0.
    QCOMPARE(newer ? int(*newer) : -1, expected);
}

void TestAppUpdater::unavailableWithoutAFeed_data()
{
    QTest::addColumn<QUrl>("feed");
    QTest::newRow("none") << QUrl();
    QTest::newRow("relative") << QUrl(u"latest.json"_s);
    QTest::newRow("file") << QUrl(u"file:///etc/passwd"_s);
    QTest::newRow("no host") << QUrl(u"https://"_s);
}

void TestAppUpdater::unavailableWithoutAFeed()
{
    QFETCH(QUrl, feed);
    // The two durations are the delay before the first scheduled check and the interval after it.
    // With 1 ms, a check wrongly scheduled by start() would show up within the 100 ms wait below.
    AppUpdater updater(feed, u"0.1.0"_s, m_store, {1ms, 1h});
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    QVERIFY(!updater.isAvailable());
    updater.start();
    updater.checkForUpdates();
    QVERIFY(!updater.isChecking());
    QTest::qWait(100);
    // Not even a failed result is reported: without a usable feed, both calls do nothing.
    QCOMPARE(finished.count(), 0);
}

void TestAppUpdater::checkNow_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<AppUpdateCheck::Outcome>("outcome");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QUrl>("page");

    const QUrl page(u"https://example.org/reelhold/releases/v0.2.0"_s);
    QTest::newRow("newer")
        << 200 << QByteArrayLiteral("{\"tag_name\": \"v0.2.0\", \"html_url\": \"https://example.org/reelhold/releases/v0.2.0\"}")
        << AppUpdateCheck::Outcome::updateAvailable << u"v0.2.0"_s << page;
    QTest::newRow("same") << 200 << QByteArrayLiteral("{\"tag_name\": \"0.1.0\"}") << AppUpdateCheck::Outcome::upToDate
                          << u"0.1.0"_s << QUrl();
    // The latest version is passed on as the feed wrote it, "v" included, even when it is older
    // than the running one.
    QTest::newRow("older") << 200 << QByteArrayLiteral("{\"tag_name\": \"v0.0.5\", \"assets\": []}")
                           << AppUpdateCheck::Outcome::upToDate << u"v0.0.5"_s << QUrl();
    // A bad link costs only the link: the update is still reported, with an empty page.
    QTest::newRow("page that is not a web address")
        << 200 << QByteArrayLiteral("{\"tag_name\": \"v0.3\", \"html_url\": \"javascript:alert(1)\"}")
        << AppUpdateCheck::Outcome::updateAvailable << u"v0.3"_s << QUrl();
    QTest::newRow("server error") << 500 << QByteArrayLiteral("{}") << AppUpdateCheck::Outcome::failed << QString()
                                  << QUrl();
    QTest::newRow("not JSON") << 200 << QByteArrayLiteral("<html>") << AppUpdateCheck::Outcome::failed << QString()
                              << QUrl();
    QTest::newRow("tag not text") << 200 << QByteArrayLiteral("{\"tag_name\": 2}") << AppUpdateCheck::Outcome::failed
                                  << QString() << QUrl();
    // The tag is text but holds no number, so isNewer() cannot tell, and the check fails instead
    // of claiming to be up to date.
    QTest::newRow("tag without a version") << 200 << QByteArrayLiteral("{\"tag_name\": \"nightly\"}")
                                           << AppUpdateCheck::Outcome::failed << QString() << QUrl();
}

void TestAppUpdater::checkNow()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(AppUpdateCheck::Outcome, outcome);
    QFETCH(QString, latest);
    QFETCH(QUrl, page);
    FeedServer server(status, body);
    // start() is not called here, so the single result can only come from checkForUpdates().
    AppUpdater updater(server.url(), u"0.1.0"_s, m_store);
    QVERIFY(updater.isAvailable());
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);

    updater.checkForUpdates();
    QVERIFY(updater.isChecking()); // asynchronous: the answer comes from the event loop
    QTRY_COMPARE(finished.count(), 1);
    const auto check = finished.at(0).at(0).value<AppUpdateCheck>();
    QCOMPARE(check.outcome, outcome);
    QCOMPARE(check.latestVersion, latest);
    QCOMPARE(check.releasePage, page);
    QCOMPARE(check.currentVersion, u"0.1.0"_s);
    QVERIFY(check.userInitiated);
    // The reason is filled in exactly when the check failed: both sides are true for a success and
    // false for a failure.
    QCOMPARE(check.failureReason.isEmpty(), outcome != AppUpdateCheck::Outcome::failed);
    QVERIFY(!updater.isChecking());
    QCOMPARE(server.lastUserAgent(), QByteArrayLiteral("Reelhold/0.1.0"));
}

void TestAppUpdater::unreachableFeedFails()
{
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port was free a moment ago and is released at the end of this block, so a connection
        // to it is refused.
        port = closed.serverPort();
    }
    AppUpdater updater(QUrl(u"http://127.0.0.1:%1/latest"_s.arg(port)), u"0.1.0"_s, m_store);
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    updater.checkForUpdates();
    QTRY_COMPARE(finished.count(), 1);
    const auto check = finished.at(0).at(0).value<AppUpdateCheck>();
    QCOMPARE(check.outcome, AppUpdateCheck::Outcome::failed);
    QVERIFY(!check.failureReason.isEmpty());
}

void TestAppUpdater::checksJoinARunningOne()
{
    // The 300 ms delay keeps the scheduled check open while the two manual calls arrive, and the
    // one-hour interval keeps a second scheduled check out of the count.
    FeedServer server(200, QByteArrayLiteral("{\"tag_name\": \"v0.2.0\"}"), 300ms);
    AppUpdater updater(server.url(), u"0.1.0"_s, m_store, {1ms, 1h});
    QSignalSpy finished(&updater, &AppUpdater::checkFinished);
    updater.start();
    QTRY_VERIFY(updater.isChecking()); // the scheduled check
    updater.checkForUpdates();
    updater.checkForUpdates();
    QTRY_COMPARE(finished.count(), 1);
    // Gives a second result time to arrive, which a count taken right after the first signal would
    // miss.
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(server.requests(), 1);
    // The user asked while it ran, so the answer is the user's.
    QVERIFY(finished.at(0).at(0).value<AppUpdateCheck>().userInitiated);
}

void TestAppUpdater::scheduledChecks()
{
    FeedServer server(200, QByteArrayLiteral("{\"tag_name\": \"v0.2.0\"}"));
    {
        AppUpdater updater(server.url(), u"0.1.0"_s, m_store, {20ms, 150ms});
        QSignalSpy finished(&updater, &AppUpdater::checkFinished);
        updater.start();
        updater.start();
        QTRY_COMPARE(finished.count(), 2); // the first, then one an interval later
        QVERIFY(!finished.at(0).at(0).value<AppUpdateCheck>().userInitiated);

        // Switched off, the schedule stops.
        updater.setAutomaticallyChecksForUpdates(false);
        // Requests are counted from after the switch-off; the 500 ms wait spans more than three
        // intervals of 150 ms.
        const int requests = server.requests();
        QTest::qWait(500);
        QCOMPARE(server.requests(), requests);

        // Switched on again, it resumes.
        updater.setAutomaticallyChecksForUpdates(true);
        QTRY_VERIFY(server.requests() > requests);
    }
    {
        // Off from a previous launch: start() schedules nothing.
        m_store->setValue(AppUpdater::automaticChecksKey, false);
        AppUpdater updater(server.url(), u"0.1.0"_s, m_store, {20ms, 150ms});
        const int requests = server.requests();
        updater.start();
        QTest::qWait(300);
        QCOMPARE(server.requests(), requests);
    }
}

void TestAppUpdater::automaticFlagIsKept()
{
    const QUrl feed(u"https://example.org/latest.json"_s);
    {
        AppUpdater updater(feed, u"0.1.0"_s, m_store);
        QVERIFY(updater.automaticallyChecksForUpdates()); // on until switched off
        QSignalSpy changes(&updater, &AppUpdater::automaticChecksChanged);
        updater.setAutomaticallyChecksForUpdates(false);
        updater.setAutomaticallyChecksForUpdates(false);
        // Setting the value it already has emits no second signal.
        QCOMPARE(changes.count(), 1);
    }
    m_store->sync();
    QSettings reread(m_dir->filePath(u"updater.ini"_s), QSettings::IniFormat);
    // An INI file holds text, so the flag is compared as "false".
    QCOMPARE(reread.value(AppUpdater::automaticChecksKey).toString(), u"false"_s);
    AppUpdater nextLaunch(feed, u"0.1.0"_s, m_store);
    QVERIFY(!nextLaunch.automaticallyChecksForUpdates());
}

// A check the user asked for is always answered; a scheduled one speaks up only for a newer
// version, so failures in the background stay silent.
void TestAppUpdater::noticeAnswers_data()
{
    QTest::addColumn<AppUpdateCheck::Outcome>("outcome");
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<bool>("shown");

    using Outcome = AppUpdateCheck::Outcome;
    QTest::newRow("asked, up to date") << Outcome::upToDate << true << true;
    QTest::newRow("asked, newer") << Outcome::updateAvailable << true << true;
    QTest::newRow("asked, failed") << Outcome::failed << true << true;
    QTest::newRow("scheduled, up to date") << Outcome::upToDate << false << false;
    QTest::newRow("scheduled, newer") << Outcome::updateAvailable << false << true;
    QTest::newRow("scheduled, failed") << Outcome::failed << false << false;
}

void TestAppUpdater::noticeAnswers()
{
    QFETCH(AppUpdateCheck::Outcome, outcome);
    QFETCH(bool, userInitiated);
    QFETCH(bool, shown);
    // The empty feed makes the updater unavailable, so the only results the notice sees are those
    // handed to present().
    AppUpdater updater(QUrl(), u"0.1.0"_s, m_store);
    AppUpdateNotice notice(updater);
    notice.present(result(outcome, userInitiated));
    QCOMPARE(notice.currentBox() != nullptr, shown);
    if (!shown)
        return;
    QMessageBox *box = notice.currentBox();
    QVERIFY(box->isVisible());
    // A box that is not modal leaves the rest of the application usable while it is open.
    QVERIFY(!box->isModal());
    if (outcome == AppUpdateCheck::Outcome::failed)
        QVERIFY(box->text().contains(u"Connection refused"_s));
    else
        QVERIFY(box->text().contains(u"0.1.0"_s) || box->text().contains(u"v0.2.0"_s));
    box->close();
    // Polled, because the box may go away only once the event loop runs again.
    QTRY_VERIFY(!notice.currentBox());
}

void TestAppUpdater::scheduledNoticeOncePerVersion()
{
    AppUpdater updater(QUrl(), u"0.1.0"_s, m_store);
    AppUpdateNotice notice(updater);
    notice.present(result(AppUpdateCheck::Outcome::updateAvailable, false));
    QVERIFY(notice.currentBox());
    // Closed first, so that a box found after the next present() could only be a new one.
    notice.currentBox()->close();
    QTRY_VERIFY(!notice.currentBox());

    notice.present(result(AppUpdateCheck::Outcome::updateAvailable, false));
    QVERIFY(!notice.currentBox()); // announced already
    notice.present(result(AppUpdateCheck::Outcome::updateAvailable, false, u"v0.3.0"_s));
    QVERIFY(notice.currentBox());
    notice.present(result(AppUpdateCheck::Outcome::updateAvailable, true));
    QVERIFY(notice.currentBox()); // asked for: always answered
}

// Supplies main() with the application object that the message boxes, timers and sockets depend
// on.
QTEST_MAIN(TestAppUpdater)
#include "tst_app_updater.moc"
