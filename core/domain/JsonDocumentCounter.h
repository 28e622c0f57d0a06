#pragma once

#include <QStringView>

// Counts the top-level JSON values that begin in a text fed piece by piece, without parsing
// it: `yt-dlp -j` prints one document per video, so a playlist link shows itself as a second
// document as soon as it begins. Strings (with their escapes) are skipped, so braces inside
// titles do not count. Malformed text gives a count, not an error.
class JsonDocumentCounter final
{
public:
    void feed(QStringView text);
    int documentsBegun() const { return m_documents; }

private:
    int m_depth = 0;
    int m_documents = 0;
    bool m_inString = false;
    bool m_escaped = false;
};
