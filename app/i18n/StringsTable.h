#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string_view>
#include <unordered_map>

// One language's texts, read from an Apple-style ".strings" file:
//     /* comment */  // comment
//     "key" = "text";
// Quoted texts take the escapes \" \\ \n \t \r and \uXXXX (also written \UXXXX).
class StringsTable final
{
public:
    // Reads every well-formed entry; reading stops at the first syntax error. Each problem
    // (syntax error, unknown escape, key given twice: the later text wins) is appended to
    // `problems` when given, so a test can insist on a clean file.
    static StringsTable parse(QStringView source, QStringList *problems = nullptr);

    // The text of a key, or null when the table has none. No allocation: lookups run at
    // every text the interface draws.
    const QString *find(QStringView key) const;
    QStringList keys() const { return m_keys; }
    qsizetype size() const { return qsizetype(m_texts.size()); }

private:
    void insert(QString key, QString text, QStringList *problems);

    // m_keys owns the key texts that the index's views point into; copies of the table share
    // those texts, so the views stay valid in every copy. A standard table rather than
    // QHash<QStringView>: on the machines we measured, a lookup in the latter cost several
    // hundred nanoseconds against a few tens here.
    QStringList m_keys;
    std::unordered_map<std::u16string_view, QString> m_texts;
};
