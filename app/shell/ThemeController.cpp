#include "ThemeController.h"

#include "look/ContrastStyle.h"

#include "settings/AppSettings.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kFusion = u"Fusion"_s;
const QString kPortalService = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kPortalInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAppearance = u"org.freedesktop.appearance"_s;
const QString kColorScheme = u"color-scheme"_s;

// Read() wraps the value in one more variant than SettingChanged does; unwrap whatever came.
QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

bool isFusion(const QString &name)
{
    return name.compare(kFusion, Qt::CaseInsensitive) == 0;
}

// Fusion comes with edges that can be seen (ContrastStyle); any other style as it is.
void useStyle(const QString &name)
{
    const bool contrasted = qobject_cast<const ContrastStyle *>(QApplication::style()) != nullptr;
    if (ContrastStyle::nameOf(QApplication::style()).compare(name, Qt::CaseInsensitive) == 0
        && contrasted == isFusion(name))
        return;
    QStyle *style = QStyleFactory::create(name);
    if (!style)
        return;
    if (isFusion(name))
        style = new ContrastStyle(style);
    QApplication::setStyle(style);
}

} // namespace

ThemeController::ThemeController(QObject *parent)
    : QObject(parent)
    , m_systemStyleName(ContrastStyle::nameOf(QApplication::style()))
{
}

ThemeController::ThemeController(const QDBusConnection &bus, QObject *parent)
    : ThemeController(parent)
{
    m_portalBus = bus;
    // Only the portal's own signals: the service name filters out look-alikes on the bus.
    m_portalBus->connect(kPortalService, kPortalPath, kPortalInterface, u"SettingChanged"_s, this,
                         SLOT(onPortalSettingChanged(QString,QString,QDBusVariant)));
    readDesktopPreference();
}

ThemeController &ThemeController::shared()
{
    static auto *const controller = new ThemeController(QDBusConnection::sessionBus());
    return *controller;
}

void ThemeController::readDesktopPreference()
{
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, u"Read"_s);
    read << kAppearance << kColorScheme;
    auto *watcher = new QDBusPendingCallWatcher(m_portalBus->asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // No portal, or one without the setting: the desktop counts as light.
        if (!reply.isError())
            setDesktopPreference(reply.value().variant());
    });
}

void ThemeController::onPortalSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    if (nameSpace == kAppearance && key == kColorScheme)
        setDesktopPreference(value.variant());
}

void ThemeController::setDesktopPreference(const QVariant &colorScheme)
{
    bool isNumber = false;
    const bool prefersDark = unwrapped(colorScheme).toUInt(&isNumber) == 1 && isNumber;
    if (prefersDark == m_desktopPrefersDark)
        return;
    m_desktopPrefersDark = prefersDark;
    Q_EMIT desktopPreferenceChanged(prefersDark);
    if (m_applied == Scheme::system)
        apply(Scheme::system);
}

ThemeController::Scheme ThemeController::schemeFor(const QString &theme)
{
    if (theme == u"light")
        return Scheme::light;
    if (theme == u"dark")
        return Scheme::dark;
    return Scheme::system;
}

QPalette ThemeController::lightPalette()
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(kFusion));
    QPalette palette = fusion ? fusion->standardPalette() : QPalette();
    palette.setColor(QPalette::Window, QColor(0xf3, 0xf3, 0xf4));
    palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::AlternateBase, QColor(0xf6, 0xf6, 0xf7));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x1f, 0x5f, 0xc0));
    // Fusion's placeholder and disabled texts are under 4:1 on white; these read at 4.5:1 on
    // the window, the page and a button, and still look quieter than the text.
    const QColor quiet(0x69, 0x69, 0x6e);
    palette.setColor(QPalette::PlaceholderText, quiet);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, quiet);
    return palette;
}

QPalette ThemeController::darkPalette()
{
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1f, 0x1f, 0x22);
    const QColor text(0xe8, 0xe8, 0xea);
    // At 4.5:1 on the window, the page and a button, yet well below the text's 12:1.
    const QColor disabledText(0x96, 0x96, 0x9b);
    const QColor button(0x36, 0x36, 0x3a);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x27, 0x27, 0x2a));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x92));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
    palette.setColor(QPalette::Midlight, QColor(0x3e, 0x3e, 0x43));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, QColor(0x0c, 0x0c, 0x0d));
    // Dark enough for white text on it (4.6:1), light enough to stand out as a focus ring or
    // a chosen segment on the window and the page (3.1:1 and 3.6:1).
    palette.setColor(QPalette::Highlight, QColor(0x38, 0x73, 0xd4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6e, 0xa8, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xa3, 0x8c, 0xf0));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Button, window);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x4a, 0x4f));
    return palette;
}

void ThemeController::applyTheme()
{
    apply(schemeFor(AppSettings::theme()));
}

void ThemeController::setTheme(const QString &theme)
{
    AppSettings::setTheme(theme);
    apply(schemeFor(theme));
}

void ThemeController::apply(Scheme scheme)
{
    switch (scheme) {
    case Scheme::light:
        useStyle(kFusion);
        QApplication::setPalette(lightPalette());
        break;
    case Scheme::dark:
        useStyle(kFusion);
        QApplication::setPalette(darkPalette());
        break;
    case Scheme::system:
        if (m_desktopPrefersDark) {
            useStyle(kFusion);
            QApplication::setPalette(darkPalette());
            break;
        }
        useStyle(m_systemStyleName);
        // An empty palette resolves to the style's and the platform's own, and keeps following
        // the platform when the desktop's colours change.
        QApplication::setPalette(QPalette());
        break;
    }
    if (scheme == m_applied)
        return;
    m_applied = scheme;
    Q_EMIT schemeChanged(scheme);
}
