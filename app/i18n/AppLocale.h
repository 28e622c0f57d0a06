#pragma once

#include <QHashFunctions>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

// The interface languages, stored as their raw texts "en" and "vi".
enum class AppLocale { en, vi };

QString appLocaleRawValue(AppLocale locale);
// Exactly "en" or "vi" (case matters); absent for any other text.
std::optional<AppLocale> appLocaleFromRawValue(QStringView text);
// The resource folder of the language's string table: "en.lproj" or "vi.lproj".
QString appLocaleTableFolder(AppLocale locale);
// Vietnamese for a Vietnamese system language, English for every other one.
AppLocale appLocaleForSystemLanguage(QLocale::Language language);
AppLocale appLocaleSystemDefault();

inline size_t qHash(AppLocale locale, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(locale), seed);
}
