// Following a StatusNotifier tray on the session bus: a watcher that comes late, goes, comes back
// without a host, and strangers that imitate it.

#include "TestStatusNotifierWatcher.h"
#include "shell/StatusNotifierHostWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

class TestTrayPresence final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheWatcherAndItsHosts();
    void watcherAlreadyThere_data();
    void watcherAlreadyThere();
    void strangersAreIgnored();
    void noBusIsNoTray();
};

void TestTrayPresence::followsTheWatcherAndItsHosts()
{
    StatusNotifierHostWatcher watcher(QDBusConnection::sessionBus());
    QTRY_VERIFY(watcher.isKnown());
    QVERIFY(!watcher.isPresent());

    TestStatusNotifierWatcher panel;
    QVERIFY(panel.start(true));
    QTRY_VERIFY(watcher.isPresent());

    panel.setHostRegistered(false);
    QTRY_VERIFY(!watcher.isPresent());
    panel.setHostRegistered(true);
    QTRY_VERIFY(watcher.isPresent());

    // The panel restarts: first without a host, which then registers.
    panel.stop();
    QTRY_VERIFY(!watcher.isPresent());
    QVERIFY(panel.start(false));
    QTest::qWait(200);
    QVERIFY(!watcher.isPresent());
    panel.setHostRegistered(true);
    QTRY_VERIFY(watcher.isPresent());
}

void TestTrayPresence::watcherAlreadyThere_data()
{
    QTest::addColumn<bool>("withHost");
    QTest::newRow("with a host") << true;
    QTest::newRow("without a host") << false;
}

void TestTrayPresence::watcherAlreadyThere()
{
    QFETCH(bool, withHost);
    TestStatusNotifierWatcher panel;
    QVERIFY(panel.start(withHost));
    StatusNotifierHostWatcher watcher(QDBusConnection::sessionBus());
    QSignalSpy known(&watcher, &StatusNotifierHostWatcher::known);
    QTRY_VERIFY(watcher.isKnown());
    QCOMPARE(watcher.isPresent(), withHost);
    QCOMPARE(known.count(), 1);
}

// Another program on the bus sends the watcher's signals: only the watcher's owner counts.
void TestTrayPresence::strangersAreIgnored()
{
    TestStatusNotifierWatcher panel;
    QVERIFY(panel.start(false));
    StatusNotifierHostWatcher watcher(QDBusConnection::sessionBus());
    QTRY_VERIFY(watcher.isKnown());
    QVERIFY(!watcher.isPresent());

    const QString name = u"stranger-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QVERIFY(stranger.isConnected());
        stranger.send(QDBusMessage::createSignal(StatusNotifierHostWatcher::objectPath(),
                                                 StatusNotifierHostWatcher::serviceName(),
                                                 u"StatusNotifierHostRegistered"_s));
        // A round trip after the signal: the bus has passed it on once this answers.
        stranger.call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                     u"org.freedesktop.DBus"_s, u"GetId"_s));
    }
    QDBusConnection::disconnectFromBus(name);
    QTest::qWait(200);
    QVERIFY(!watcher.isPresent());
}

void TestTrayPresence::noBusIsNoTray()
{
    StatusNotifierHostWatcher watcher(QDBusConnection(u"no such bus"_s));
    QVERIFY(watcher.isKnown());
    QVERIFY(!watcher.isPresent());
}

QTEST_GUILESS_MAIN(TestTrayPresence)
#include "tst_tray_presence.moc"
