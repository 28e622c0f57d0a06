#pragma once

#include "AppLocale.h"

#include <QObject>

#include <atomic>

// The interface language. One shared instance lives on the GUI thread; screens redraw their
// texts on localeChanged.
class LocalizationCenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalizationCenter)

public:
    // Starts in the language stored under "wex-downloader:locale" when that is "en" or "vi",
    // otherwise in `systemDefault`. Nothing is written until the language is assigned.
    explicit LocalizationCenter(AppLocale systemDefault, QObject *parent = nullptr);

    // Made on first use from the system language, and kept until the process ends.
    static LocalizationCenter &shared();

    AppLocale locale() const { return m_locale.load(std::memory_order_relaxed); }
    // Stores the choice on every assignment, also when it is the current language; signals
    // only a real change.
    void setLocale(AppLocale locale);

Q_SIGNALS:
    void localeChanged(AppLocale locale);

private:
    // Atomic so that a text looked up off the GUI thread never reads a torn value.
    std::atomic<AppLocale> m_locale {AppLocale::en};
};
