/*
 * Holds the interface language in one atomic value, read from the settings at construction and
 * changed through setLocale(), which stores, swaps and then signals.
 */
#include "LocalizationCenter.h"

#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QThread>

LocalizationCenter::LocalizationCenter(AppLocale systemDefault, QObject *parent)
    : QObject(parent)
{
    const std::optional<QString> stored = AppSettings::locale();
    const std::optional<AppLocale> chosen = stored ? appLocaleFromRawValue(*stored) : std::nullopt;
    m_locale.store(chosen.value_or(systemDefault), std::memory_order_relaxed);
}

LocalizationCenter &LocalizationCenter::shared()
{
    static LocalizationCenter *const center = [] {
        // Qt lets an object be moved only from the thread it lives in, so its creator moves it
        // here.
        auto *made = new LocalizationCenter(appLocaleSystemDefault());
        // Whoever asks first, the centre belongs to the GUI thread, where its signal is used.
        if (QCoreApplication *application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return *center;
}

void LocalizationCenter::setLocale(AppLocale locale)
{
    AppSettings::setLocale(appLocaleRawValue(locale));
    // The exchange returns the old value for the comparison, and receivers of the signal already
    // read the new language from locale().
    if (m_locale.exchange(locale, std::memory_order_relaxed) != locale)
        Q_EMIT localeChanged(locale);
}
