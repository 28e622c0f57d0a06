/*
 * Checks that a ThemeController set to "system" follows the colour scheme that a portal publishes
 * over D-Bus, and that an explicit theme, a missing portal or a foreign sender is handled.
 * TestPortal and the controller use separate bus connections within one process, so calls and
 * signals pass through the bus and need the event loop; that is why the cases poll or wait between
 * steps. Where a case has a portal, it is built before the controller. The application's style and
 * palette are shared by all cases, so they are recorded once and put back before each case.
 */
#include "settings/AppSettings.h"
#include "look/ContrastStyle.h"
#include "shell/ThemeController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;

} // namespace

// A stand-in for the desktop portal's settings, on a connection of its own to the private
// session bus. Read() answers the way the real portal does: the value wrapped in a second
// variant. A bystander connects without owning the portal's name.
class TestPortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The object is registered before the name, so whoever sees the name appear already finds
    // Read() behind it. The && chain stops at the first failure and leaves m_ready false. A
    // bystander still registers the same object path.
    TestPortal(const QString &connectionName, uint colorScheme, bool ownName = true)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
        , m_colorScheme(colorScheme)
    {
        m_ready = m_bus.isConnected() && m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
            && (!ownName || m_bus.registerService(kService));
    }
    // Gives up the name first, so that the next case can claim it under the same connection name.
    // The connection itself closes once m_bus, the last reference, is destroyed.
    ~TestPortal() override
    {
        m_bus.unregisterService(kService);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool isReady() const { return m_ready; }

    void change(uint colorScheme, const QString &nameSpace = u"org.freedesktop.appearance"_s)
    {
        // Stored before the signal goes out, so a Read() made in response to it gets the new
        // number. The value in the signal is wrapped once, unlike the reply of Read().
        m_colorScheme = colorScheme;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, u"SettingChanged"_s);
        signal << nameSpace << u"color-scheme"_s << QVariant::fromValue(QDBusVariant(colorScheme));
        m_bus.send(signal);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        // Any other key answers 0, the value for no preference, and not a D-Bus error.
        if (nameSpace != u"org.freedesktop.appearance"_s || key != u"color-scheme"_s)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_colorScheme)));
    }

private:
    QDBusConnection m_bus;
    uint m_colorScheme = 0;
    bool m_ready = false;
};

class TestThemePortal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void systemFollowsTheDesktop_data();
    void systemFollowsTheDesktop();
    void followsChangesOfThePreference();
    void anExplicitChoiceWinsOverTheDesktop();
    void withoutAPortalItStaysLight();
    void signalsFromOthersAreIgnored();

private:
    // Light means the palette recorded at the start and not lightPalette(): without a dark
    // preference, "system" has to leave the application's own colours in place.
    QPalette wantedPalette(bool dark) const { return dark ? ThemeController::darkPalette() : m_systemPalette; }

    QTemporaryDir m_dir;
    QPalette m_systemPalette;
    QString m_systemStyle;
};

void TestThemePortal::initTestCase()
{
    // A failure here makes QTest skip all the cases, which could not reach a portal without the
    // bus.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    AppSettings::setStore(std::make_shared<QSettings>(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat));
    // A fixed style other than Fusion makes a switch to Fusion visible. It is set before the
    // palette is read, because a style change can replace the palette.
    QApplication::setStyle(u"Windows"_s);
    m_systemStyle = ContrastStyle::nameOf(QApplication::style());
    m_systemPalette = QApplication::palette();
}

void TestThemePortal::init()
{
    AppSettings::setTheme(u"system"_s);
    // What an earlier case left behind.
    QApplication::setStyle(m_systemStyle);
    // After the style, since setting a style may bring its own palette along.
    QApplication::setPalette(m_systemPalette);
}

// Only 1 means dark. The rows for 0 and 7 pin down that no preference and an unknown number both
// end up light.
void TestThemePortal::systemFollowsTheDesktop_data()
{
    QTest::addColumn<uint>("colorScheme");
    QTest::addColumn<bool>("dark");
    QTest::newRow("prefers dark") << 1u << true;
    QTest::newRow("prefers light") << 2u << false;
    QTest::newRow("no preference") << 0u << false;
    QTest::newRow("unknown value") << 7u << false;
}

void TestThemePortal::systemFollowsTheDesktop()
{
    QFETCH(uint, colorScheme);
    QFETCH(bool, dark);
    TestPortal portal(u"portal"_s, colorScheme);
    QVERIFY(portal.isReady());
    ThemeController theme(QDBusConnection::sessionBus());
    theme.applyTheme();
    QWidget window;
    window.show();
    if (dark) {
        // Dark is a change that can be polled for. Light equals the starting state, so the other
        // branch has to let a fixed time pass before its check means anything.
        QTRY_VERIFY(theme.desktopPrefersDark());
    } else {
        QTest::qWait(300); // the answer has come and gone
        QVERIFY(!theme.desktopPrefersDark());
    }
    QCOMPARE(theme.appliedScheme(), ThemeController::Scheme::system);
    QCOMPARE(QApplication::palette().color(QPalette::Window), wantedPalette(dark).color(QPalette::Window));
    // Polled, unlike the application's palette, because the window may take the new palette over
    // later, through the event loop.
    QTRY_COMPARE(window.palette().color(QPalette::Window), wantedPalette(dark).color(QPalette::Window));
    // Both sides are booleans. Dark demands Fusion; light demands it only if the recorded style
    // was Fusion already, so with any other recorded style the light rows fail if Fusion was
    // applied.
    QCOMPARE(ContrastStyle::nameOf(QApplication::style()).compare(u"fusion"_s, Qt::CaseInsensitive) == 0,
             dark || m_systemStyle.compare(u"fusion"_s, Qt::CaseInsensitive) == 0);
}

void TestThemePortal::followsChangesOfThePreference()
{
    TestPortal portal(u"portal"_s, 2u);
    QVERIFY(portal.isReady());
    ThemeController theme(QDBusConnection::sessionBus());
    theme.applyTheme();
    QSignalSpy changed(&theme, &ThemeController::desktopPreferenceChanged);
    // Lets the first answer, 2, arrive. It leaves the preference at "not dark", so the spy must
    // not count it.
    QTest::qWait(200);

    portal.change(1u);
    QTRY_VERIFY(theme.desktopPrefersDark());
    QCOMPARE(QApplication::palette().color(QPalette::Window), ThemeController::darkPalette().color(QPalette::Window));
    // Another setting of the same namespace is not the colour scheme.
    portal.change(0u, u"org.freedesktop.other"_s);
    QTest::qWait(200);
    QVERIFY(theme.desktopPrefersDark());
    portal.change(0u);
    QTRY_VERIFY(!theme.desktopPrefersDark());
    QCOMPARE(QApplication::palette().color(QPalette::Window), m_systemPalette.color(QPalette::Window));
    // One signal for 2 to 1 and one for the return to 0; the change in the other namespace adds
    // none.
    QCOMPARE(changed.count(), 2);
}

void TestThemePortal::anExplicitChoiceWinsOverTheDesktop()
{
    TestPortal portal(u"portal"_s, 1u);
    QVERIFY(portal.isReady());
    ThemeController theme(QDBusConnection::sessionBus());
    theme.setTheme(u"light"_s);
    // The controller keeps tracking the desktop while "light" is chosen. That is why the switch to
    // "system" below can be compared at once, without waiting for a new answer.
    QTRY_VERIFY(theme.desktopPrefersDark());
    QCOMPARE(QApplication::palette().color(QPalette::Window), ThemeController::lightPalette().color(QPalette::Window));
    theme.setTheme(u"system"_s);
    QCOMPARE(QApplication::palette().color(QPalette::Window), ThemeController::darkPalette().color(QPalette::Window));
}

void TestThemePortal::withoutAPortalItStaysLight()
{
    ThemeController theme(QDBusConnection::sessionBus());
    theme.applyTheme();
    // Time for the unanswered request to fail; there is no state change to poll for.
    QTest::qWait(300);
    QVERIFY(!theme.desktopPrefersDark());
    QCOMPARE(QApplication::palette().color(QPalette::Window), m_systemPalette.color(QPalette::Window));
}

void TestThemePortal::signalsFromOthersAreIgnored()
{
    TestPortal portal(u"portal"_s, 2u);
    TestPortal bystander(u"bystander"_s, 1u, false);
    QVERIFY(portal.isReady());
    QVERIFY(bystander.isReady());
    ThemeController theme(QDBusConnection::sessionBus());
    theme.applyTheme();
    QTest::qWait(200);
    // Path, interface, member and value all match a genuine signal, so the sender is the one thing
    // that tells them apart.
    bystander.change(1u);
    QTest::qWait(300);
    QVERIFY(!theme.desktopPrefersDark());
    portal.change(1u); // the real one still gets through
    QTRY_VERIFY(theme.desktopPrefersDark());
}

QTEST_MAIN(TestThemePortal)
#include "tst_theme_portal.moc"
