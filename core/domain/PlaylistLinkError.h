#pragma once

#include <stdexcept>

// A link fetched as one video turned out to stand for many: yt-dlp printed several documents
// (one per entry), a playlist document, or nothing at all (a playlist without entries). The
// caller lists it as a playlist instead.
class PlaylistLinkError final : public std::runtime_error
{
public:
    PlaylistLinkError() : std::runtime_error("The link is a playlist, not a single video") {}
};
