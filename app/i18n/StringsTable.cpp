/*
 * Reads a ".strings" file into a table from key to text. For each entry parse() asks the parser
 * for a key, "=", a text and ";", and these steps share one position that only moves forward. A
 * step that fails notes a problem and makes parse() stop, keeping the entries before it. The table
 * holds its own copies of the texts, so the source may go away afterwards.
 */
#include "StringsTable.h"

using namespace Qt::StringLiterals;

namespace {

class StringsParser final
{
public:
    explicit StringsParser(QStringView source) : m_source(source) {}

    bool atEnd()
    {
        skipSpaceAndComments();
        return m_position >= m_source.size();
    }

    // Space and comments are skipped first, so they may stand between tokens. On a mismatch the
    // unexpected character is not consumed.
    bool expect(QChar character)
    {
        skipSpaceAndComments();
        if (m_position < m_source.size() && m_source.at(m_position) == character) {
            ++m_position;
            return true;
        }
        fail(u"expected '%1'"_s.arg(character));
        return false;
    }

    // Only the opening quote goes through expect(); after it spaces and "//" are part of the text.
    // An absent result means failure, while "" gives an empty string.
    std::optional<QString> quoted()
    {
        if (!expect(u'"'))
            return std::nullopt;
        QString text;
        while (m_position < m_source.size()) {
            const QChar character = m_source.at(m_position++);
            if (character == u'"')
                return text;
            if (character != u'\\') {
                text.append(character);
                continue;
            }
            if (!appendEscape(text))
                return std::nullopt;
        }
        fail(u"unterminated text"_s);
        return std::nullopt;
    }

    QStringList takeProblems() { return std::exchange(m_problems, {}); }
    void note(const QString &problem) { m_problems.append(u"line %1: %2"_s.arg(line()).arg(problem)); }

private:
    bool appendEscape(QString &text)
    {
        if (m_position >= m_source.size()) {
            fail(u"unterminated text"_s);
            return false;
        }
        const QChar escaped = m_source.at(m_position++);
        switch (escaped.unicode()) {
        case u'"':
        case u'\\':
        case u'\'':
            text.append(escaped);
            return true;
        case u'n':
            text.append(u'\n');
            return true;
        case u't':
            text.append(u'\t');
            return true;
        case u'r':
            text.append(u'\r');
            return true;
        case u'u':
        case u'U':
            return appendCodeUnit(text);
        default:
            // Not fatal: the backslash is dropped and the character kept, so \q reads as q.
            note(u"unknown escape \\%1"_s.arg(escaped));
            text.append(escaped);
            return true;
        }
    }

    bool appendCodeUnit(QString &text)
    {
        bool ok = false;
        // The length is tested first, as sliced() must not run past the end; with fewer than four
        // characters left `ok` stays false.
        const uint unit = m_position + 4 <= m_source.size()
            ? m_source.sliced(m_position, 4).toUInt(&ok, 16)
            : 0;
        if (!ok) {
            fail(u"\\u needs four hexadecimal digits"_s);
            return false;
        }
        m_position += 4;
        // This is one UTF-16 unit, so a character beyond U+FFFF takes two escapes in a row.
        text.append(QChar(char16_t(unit)));
        return true;
    }

    void skipSpaceAndComments()
    {
        while (m_position < m_source.size()) {
            const QStringView rest = m_source.sliced(m_position);
            if (rest.front().isSpace()) {
                ++m_position;
            } else if (rest.startsWith(u"//")) {
                const qsizetype end = rest.indexOf(u'\n');
                m_position = end < 0 ? m_source.size() : m_position + end + 1;
            } else if (rest.startsWith(u"/*")) {
                const qsizetype end = rest.indexOf(u"*/", 2);
                if (end < 0) {
                    fail(u"unterminated comment"_s);
                    // Leaves nothing to read, so atEnd() turns true and parse() stops.
                    m_position = m_source.size();
                    return;
                }
                m_position += end + 2;
            } else {
                return;
            }
        }
    }

    void fail(const QString &problem) { note(problem); }

    int line() const { return int(m_source.first(std::min(m_position, m_source.size())).count(u'\n')) + 1; }

    QStringView m_source;
    qsizetype m_position = 0;
    QStringList m_problems;
};

} // namespace

StringsTable StringsTable::parse(QStringView source, QStringList *problems)
{
    // The mark does not count as space, so left in place it would fail as the start of the first
    // key.
    if (source.startsWith(QChar::ByteOrderMark))
        source = source.sliced(1);
    StringsTable table;
    StringsParser parser(source);
    QStringList found;
    while (!parser.atEnd()) {
        std::optional<QString> key = parser.quoted();
        if (!key || !parser.expect(u'='))
            break;
        std::optional<QString> text = parser.quoted();
        if (!text || !parser.expect(u';'))
            break;
        table.insert(std::move(*key), std::move(*text), &found);
    }
    // Syntax problems and unknown escapes come first, repeated keys after them, whatever their
    // lines.
    if (problems)
        *problems += parser.takeProblems() + found;
    return table;
}

namespace {

std::u16string_view units(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

} // namespace

const QString *StringsTable::find(QStringView key) const
{
    const auto entry = m_texts.find(units(key));
    return entry == m_texts.cend() ? nullptr : &entry->second;
}

void StringsTable::insert(QString key, QString text, QStringList *problems)
{
    if (const auto entry = m_texts.find(units(key)); entry != m_texts.end()) {
        // The key keeps its single place in m_keys; only its text changes.
        problems->append(u"key \"%1\" given twice"_s.arg(key));
        entry->second = std::move(text);
        return;
    }
    // The key is stored before it is indexed, because the view must point at the list's own copy.
    // Growing the list moves the QString objects but not their characters, so earlier views stay
    // valid.
    m_keys.append(std::move(key));
    m_texts.emplace(units(m_keys.constLast()), std::move(text));
}
