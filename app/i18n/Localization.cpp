/*
 * Looks up an interface text by key and fills in its placeholders. A call to t() takes the current
 * language from the shared centre, finds the key in that language's table and passes the text to
 * fill(), which splices in the values. The tables are parsed from the resources on first use, kept
 * in function statics and only read afterwards.
 */
#include "Localization.h"

#include "LocalizationCenter.h"
#include "StringsTable.h"

#include <QFile>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Empty only when the file cannot be opened. A syntax error still gives a table, holding the
// entries read before it.
std::optional<StringsTable> readTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return StringsTable::parse(QString::fromUtf8(file.readAll()));
}

std::u16string_view units(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

// The argument whose placeholder starts at `open` (the position of a "{"), if any.
const Localization::Argument *placeholderAt(std::u16string_view text, size_t open,
                                            std::span<const Localization::Argument> arguments)
{
    for (const Localization::Argument &argument : arguments) {
        const std::u16string_view name = units(argument.name);
        // For "{count}" at 0 the name has 5 units, so the closing brace must be at 6. The bound is
        // tested first because the text may end sooner. A shorter name such as "co" fails, as unit
        // 3 is no brace.
        const size_t close = open + 1 + name.size();
        if (close < text.size() && text[close] == u'}' && text.substr(open + 1, name.size()) == name)
            return &argument;
    }
    return nullptr;
}

QChar *copy(QChar *out, QStringView piece)
{
    return std::copy(piece.begin(), piece.end(), out);
}

} // namespace

// Equal to replacing each "{name}" in turn as long as no value holds another placeholder, and
// it never rescans what it inserted. Runs for every text the interface draws, so it finds the
// placeholders first and then writes the result into one buffer of the exact size.
QString Localization::fill(const QString &text, std::span<const Argument> arguments)
{
    const QStringView view(text);
    const std::u16string_view scanned = units(view);
    size_t open = arguments.empty() ? scanned.npos : scanned.find(u'{');
    QVarLengthArray<std::pair<qsizetype, const Argument *>, 8> found;
    qsizetype size = view.size();
    while (open != scanned.npos) {
        const Argument *argument = placeholderAt(scanned, open, arguments);
        if (!argument) {
            // No argument fits: go on from the very next unit, so that in "{{count}" the second
            // brace is still tried.
            open = scanned.find(u'{', open + 1);
            continue;
        }
        found.append({qsizetype(open), argument});
        // The value replaces the name and its two braces: "{count} files" with "12" goes from 13
        // units to 13 + 2 - 5 - 2 = 8.
        size += argument->value.size() - argument->name.size() - 2;
        open = scanned.find(u'{', open + argument->name.size() + 2);
    }
    if (found.isEmpty())
        return text;

    // The buffer starts uninitialised, so the pieces copied below must add up to exactly `size`.
    QString result(size, Qt::Uninitialized);
    QChar *out = result.data();
    qsizetype copied = 0;
    for (const auto &[position, argument] : found) {
        out = copy(out, view.sliced(copied, position - copied));
        out = copy(out, argument->value);
        copied = position + argument->name.size() + 2;
    }
    copy(out, view.sliced(copied));
    return result;
}

QString Localization::text(AppLocale locale, QStringView key, std::span<const Argument> arguments)
{
    const QString *found = table(locale).find(key);
    return fill(found ? *found : key.toString(), arguments);
}

const StringsTable &Localization::table(AppLocale locale)
{
    // English is loaded whichever language is asked for, as the other table falls back to it. The
    // resources must be registered before the first read.
    static const StringsTable english = [] {
        registerResources();
        return readTable(tablePath(AppLocale::en)).value_or(StringsTable());
    }();
    switch (locale) {
    case AppLocale::en:
        return english;
    case AppLocale::vi: {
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
    // Holds views into the hash's own strings, which outlive the lookup.
    QVarLengthArray<Localization::Argument, 8> list;
    for (auto entry = arguments.cbegin(); entry != arguments.cend(); ++entry)
        list.append({entry.key(), entry.value()});
    return Localization::text(LocalizationCenter::shared().locale(), key, std::span(list.cbegin(), list.size()));
}
