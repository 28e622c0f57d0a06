#pragma once

#include "AppLocale.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <span>

class StringsTable;

// Texts of the interface by key, with placeholders written as a name in braces ("{count}").
class Localization final
{
public:
    Localization() = delete;

    // One placeholder value. Both views only need to live for the call.
    struct Argument
    {
        QStringView name;
        QStringView value;
    };

    // The key's text in `locale` (the key itself when the table has no such entry), filled in.
    static QString text(AppLocale locale, QStringView key, std::span<const Argument> arguments = {});

    // Every "{name}" of an argument replaced by its value: exact and case-sensitive, all
    // occurrences, left to right. Placeholders without an argument stay as they are, braces
    // included; inserted values are not searched for placeholders again.
    static QString fill(const QString &text, std::span<const Argument> arguments);

    // The language's table, read from the resources on first use; the English table when the
    // language's own cannot be opened.
    static const StringsTable &table(AppLocale locale);
    // The resource path of a language's table, ":/<raw value>.lproj/Localizable.strings".
    static QString tablePath(AppLocale locale);

private:
    static void registerResources();
};

// The key's text in the current interface language (LocalizationCenter::shared()):
//     t(u"home.splitChapters", {{u"count", QString::number(chapters)}})
QString t(QStringView key, std::initializer_list<Localization::Argument> arguments = {});
QString t(QStringView key, const QHash<QString, QString> &arguments);
