// A click on a notification, end to end on a private bus: the stand-in service reports the
// click, the notification manager brings the hidden main window back, and the start-up click
// handler selects the section of the notification's route.

#include "services/AppNavigationState.h"
#include "composition/BackgroundServices.h"
#include "shell/WindowPresenter.h"
#include "notifications/NotificationManager.h"

#include "AwaitFuture.h"
#include "TestNotificationService.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMainWindow>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QString>)

class TestNotificationClicks final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void clickShowsTheWindowAndRoutes_data();
    void clickShowsTheWindowAndRoutes();

private:
    // Made once and shared by the data rows, so its list of shown notifications grows from row to
    // row. The test therefore looks at the last entry only.
    std::unique_ptr<TestNotificationService> m_service;
};

void TestNotificationClicks::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run inside dbus-run-session");
    m_service = std::make_unique<TestNotificationService>();
    QVERIFY2(m_service->isReady(), "the stand-in service could not take its name");
}

void TestNotificationClicks::clickShowsTheWindowAndRoutes_data()
{
    QTest::addColumn<std::optional<QString>>("route");
    QTest::addColumn<SidebarSection>("expected");

    QTest::newRow("download finished") << std::optional<QString>(u"library"_s) << SidebarSection::library;
    QTest::newRow("new video of a channel") << std::optional<QString>(u"queue"_s) << SidebarSection::queue;
    // An empty route must select nothing. The expected section is the one a fresh
    // AppNavigationState starts with.
    QTest::newRow("no route") << std::optional<QString>() << SidebarSection::home;
}

void TestNotificationClicks::clickShowsTheWindowAndRoutes()
{
    QFETCH(std::optional<QString>, route);
    QFETCH(SidebarSection, expected);

    QMainWindow window;
    window.show();
    window.hide(); // as its close button leaves it
    WindowPresenter::setMainWindow(&window);

    AppNavigationState navigation;
    NotificationManager notifications(QDBusConnection::sessionBus());
    notifications.setShowMainWindow([] { WindowPresenter::showMainWindow(); });

    // The start-up wiring, with the real manager as the click source.
    BackgroundServices::Collaborators collaborators;
    // The handler that BackgroundServices builds is passed straight to the manager, so a click
    // runs the same path as in the application. The lambda holds a reference to the manager, which
    // is declared before the services and so outlives them.
    collaborators.setClickHandler = [&](std::function<void(const QString &)> handler) {
        notifications.setOnRouteSelected(std::move(handler));
    };
    collaborators.navigation = &navigation;
    collaborators.startEventListener = [] {};
    collaborators.startWatcher = [](std::chrono::seconds) {};
    collaborators.subscribeToWatcher = [](QObject *, BackgroundServices::WatchEventHandler) {};
    collaborators.updateYtdlp = [] { return QtFuture::makeReadyFuture(std::optional<QString>()); };
    collaborators.notificationsEnabled = [] { return true; };
    BackgroundServices services(collaborators);
    // The click handler has to be in place before the notification is posted and clicked.
    services.start();

    awaitResult(notifications.notify(u"Download complete"_s, u"Clip"_s, route));
    QVERIFY(!m_service->shown().isEmpty());
    // A click reaches the manager as the action named "default", so a notification posted without
    // it could not be clicked.
    QVERIFY(m_service->shown().constLast().actions.contains(u"default"_s));
    m_service->invokeAction(m_service->shown().constLast().id);

    QTRY_VERIFY(window.isVisible());
    QTRY_COMPARE(navigation.selectedSection(), expected);
    // In the row without a route the expected section is selected before the click, so the polling
    // check passes at once. The pause gives a wrong selection time to arrive before the second
    // look.
    QTest::qWait(50);
    QCOMPARE(navigation.selectedSection(), expected);
    // The window is a local of this function, and the presenter was given its address.
    WindowPresenter::setMainWindow(nullptr);
}

QTEST_MAIN(TestNotificationClicks)
#include "tst_notification_clicks.moc"
