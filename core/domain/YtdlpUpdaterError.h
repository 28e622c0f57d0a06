#pragma once

#include <QHashFunctions>

#include <stdexcept>

// The downloaded yt-dlp build could not be verified against the release's checksum list.
class YtdlpUpdaterError final : public std::runtime_error
{
public:
    enum class Kind {
        // The checksum list is not valid UTF-8 text, or has no line for the build.
        checksumMissing,
        // The build's SHA-256 digest differs from the one in the list.
        checksumMismatch,
    };

    static YtdlpUpdaterError checksumMissing() { return YtdlpUpdaterError(Kind::checksumMissing); }
    static YtdlpUpdaterError checksumMismatch() { return YtdlpUpdaterError(Kind::checksumMismatch); }

    Kind kind() const { return m_kind; }

    friend bool operator==(const YtdlpUpdaterError &a, const YtdlpUpdaterError &b)
    {
        return a.m_kind == b.m_kind;
    }
    friend size_t qHash(const YtdlpUpdaterError &error, size_t seed = 0) noexcept
    {
        return qHash(static_cast<int>(error.m_kind), seed);
    }

private:
    explicit YtdlpUpdaterError(Kind kind)
        : std::runtime_error(kind == Kind::checksumMissing
                                 ? "the yt-dlp release has no readable checksum for this build"
                                 : "the downloaded yt-dlp build does not match its published checksum"),
          m_kind(kind)
    {
    }

    Kind m_kind = Kind::checksumMissing;
};
