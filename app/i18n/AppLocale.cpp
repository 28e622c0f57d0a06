/*
 * Converts the interface language to and from its stored text, names its resource folder by that
 * text, and picks a default from the system language.
 */
#include "AppLocale.h"

using namespace Qt::StringLiterals;

QString appLocaleRawValue(AppLocale locale)
{
    switch (locale) {
    case AppLocale::en:
        return u"en"_s;
    case AppLocale::vi:
        return u"vi"_s;
    }
    // Reached only by a value outside the enumeration.
    return u"en"_s;
}

std::optional<AppLocale> appLocaleFromRawValue(QStringView text)
{
    if (text == u"en")
        return AppLocale::en;
    if (text == u"vi")
        return AppLocale::vi;
    return std::nullopt;
}

QString appLocaleTableFolder(AppLocale locale)
{
    return appLocaleRawValue(locale) + u".lproj"_s;
}

AppLocale appLocaleForSystemLanguage(QLocale::Language language)
{
    return language == QLocale::Vietnamese ? AppLocale::vi : AppLocale::en;
}

AppLocale appLocaleSystemDefault()
{
    return appLocaleForSystemLanguage(QLocale::system().language());
}
