/*
 * Scans text while keeping depth and string state in members, so a string or escape may be split
 * between two feed() calls.
 */
#include "JsonDocumentCounter.h"

void JsonDocumentCounter::feed(QStringView text)
{
    for (const QChar character : text) {
        const char16_t c = character.unicode();
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == u'\\')
                m_escaped = true;
            else if (c == u'"')
                m_inString = false;
            continue;
        }
        switch (c) {
        case u'"':
            m_inString = true;
            break;
        case u'{':
        case u'[':
            // Counted at the opening bracket: `{"a":[1]}{` already gives 2, while the inner array
            // adds nothing.
            if (m_depth == 0)
                ++m_documents;
            ++m_depth;
            break;
        case u'}':
        case u']':
            if (m_depth > 0)
                --m_depth;
            break;
        default:
            break;
        }
    }
}
