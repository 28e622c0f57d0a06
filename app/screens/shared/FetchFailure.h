#pragma once

#include "domain/YtdlpFailure.h"

#include <QString>

#include <exception>

// A failed information fetch told in the interface language: a short sentence chosen from the
// kind of trouble, with yt-dlp's own words kept for the details (a tooltip, a screen reader's
// description), since a raw "ERROR: [generic] ... URLError(...)" line tells most people nothing.
struct FetchFailure
{
    QString summary;
    QString details; // empty when there is nothing more to say than the summary
    YtdlpFailure::Kind kind = YtdlpFailure::Kind::other;

    static FetchFailure of(std::exception_ptr error);
    // Of yt-dlp's own failure line, as a download's record keeps it.
    static FetchFailure ofYtdlpLine(const QString &line);

    friend bool operator==(const FetchFailure &, const FetchFailure &) = default;
};
