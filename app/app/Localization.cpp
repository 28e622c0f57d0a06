/*
 * Turns a text key into interface text in one language. A lookup goes from t() through
 * Localization::text() to table(), which reads a language's strings file from the Qt resources on
 * first use and keeps it for the rest of the process; fill() then puts the arguments into the
 * "{name}" placeholders. A key the table lacks takes the place of its own text and still passes
 * through fill().
 */
#include "Localization.h"

#include "LocalizationCenter.h"
#include "StringsTable.h"

#include <QFile>
#include <QVarLengthArray>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::optional<StringsTable> readTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return StringsTable::parse(QString::fromUtf8(file.readAll()));
}

// The argument whose placeholder starts at `open` (the position of a "{"), if any.
const Localization::Argument *placeholderAt(QStringView text, qsizetype open,
                                            std::span<const Localization::Argument> arguments)
{
    for (const Localization::Argument &argument : arguments) {
        // In "Hi {name}!" the brace is at 3, so close is 3 + 1 + 4 = 8, the "}". Testing close
        // against the size first keeps both at() and sliced() inside a text that ends in the
        // middle of a placeholder.
        const qsizetype close = open + 1 + argument.name.size();
        if (close < text.size() && text.at(close) == u'}'
            && text.sliced(open + 1, argument.name.size()) == argument.name)
            return &argument;
    }
    return nullptr;
}

} // namespace

// One pass over the text; equal to replacing each "{name}" in turn as long as no value holds
// another placeholder, and it never rescans what it inserted.
QString Localization::fill(const QString &text, std::span<const Argument> arguments)
{
    qsizetype open = arguments.empty() ? -1 : text.indexOf(u'{');
    if (open < 0)
        return text;
    // Only a size estimate: each value counts once, so a placeholder that occurs twice may still
    // make the result grow.
    qsizetype extra = 0;
    for (const Argument &argument : arguments)
        extra += argument.value.size();
    QString result;
    result.reserve(text.size() + extra);
    qsizetype copied = 0;
    const QStringView view(text);
    while (open >= 0) {
        if (const Argument *argument = placeholderAt(view, open, arguments)) {
            result.append(view.sliced(copied, open - copied));
            result.append(argument->value);
            // The 2 stands for the two braces.
            copied = open + argument->name.size() + 2;
            open = text.indexOf(u'{', copied);
        } else {
            // An unknown placeholder stays as written: copied does not move, so the next append
            // takes it along. Searching from the very next character lets "{{name}" still match at
            // its second brace.
            open = text.indexOf(u'{', open + 1);
        }
    }
    if (copied == 0)
        return text;
    result.append(view.sliced(copied));
    return result;
}

QString Localization::text(AppLocale locale, QStringView key, std::span<const Argument> arguments)
{
    const QString *found = table(locale).find(key);
    return fill(found ? *found : key.toString(), arguments);
}

const StringsTable &Localization::table(AppLocale locale)
{
    // Vietnamese falls back on this table, so it is built first whichever language is asked for,
    // and the resources are registered before either file is opened.
    static const StringsTable english = [] {
        registerResources();
        return readTable(tablePath(AppLocale::en)).value_or(StringsTable());
    }();
    switch (locale) {
    case AppLocale::en:
        return english;
    case AppLocale::vi: {
        // English replaces the table as a whole, when readTable() yields nothing; a single key
        // missing from a loaded Vietnamese table shows as the key, not in English.
        static const StringsTable vietnamese = readTable(tablePath(AppLocale::vi)).value_or(english);
        return vietnamese;
    }
    }
    return english;
}

QString Localization::tablePath(AppLocale locale)
{
    return u":/"_s + appLocaleTableFolder(locale) + u"/Localizable.strings"_s;
}

void Localization::registerResources()
{
    // The tables live in a static library, whose resource initialiser the linker would
    // otherwise drop.
    Q_INIT_RESOURCE(localization);
}

QString t(QStringView key, std::initializer_list<Localization::Argument> arguments)
{
    return Localization::text(LocalizationCenter::shared().locale(), key,
                              std::span(arguments.begin(), arguments.size()));
}

QString t(QStringView key, const QHash<QString, QString> &arguments)
{
    // The hash's arbitrary order does no harm, since its names are unique.
    QVarLengthArray<Localization::Argument, 8> list;
    for (auto entry = arguments.cbegin(); entry != arguments.cend(); ++entry)
        list.append({entry.key(), entry.value()});
    return Localization::text(LocalizationCenter::shared().locale(), key, std::span(list.cbegin(), list.size()));
}
