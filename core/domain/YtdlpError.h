#pragma once

#include <QString>

#include <stdexcept>

// A bounded yt-dlp command that failed: it exited non-zero (with the failure message built
// from its error output), or it ran past its time limit.
class YtdlpError final : public std::runtime_error
{
public:
    enum class Kind { processFailed, timedOut };

    static YtdlpError processFailed(const QString &message) { return {Kind::processFailed, message}; }
    static YtdlpError timedOut() { return {Kind::timedOut, {}}; }

    Kind kind() const { return m_kind; }
    // The failure message of processFailed; empty for timedOut.
    QString message() const { return m_message; }

    friend bool operator==(const YtdlpError &a, const YtdlpError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    YtdlpError(Kind kind, const QString &message)
        : std::runtime_error(kind == Kind::timedOut ? std::string("yt-dlp did not finish in time")
                                                    : message.toStdString()),
          m_kind(kind), m_message(message)
    {
    }

    Kind m_kind;
    QString m_message;
};
