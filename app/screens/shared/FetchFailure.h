#pragma once

#include "domain/YtdlpFailure.h"

#include <QString>

#include <exception>

// A failed information fetch told in the interface language: a short sentence chosen from the
// kind of trouble, with yt-dlp's own words kept for the details (a tooltip, a screen reader's
// description), since a raw "ERROR: [generic] ... URLError(...)" line tells most people nothing.
// A failure of no known kind is told in yt-dlp's own reason, stripped of its prefixes: a
// sentence that only says something went wrong leaves the person nothing to go on.
struct FetchFailure
{
    QString summary;
    QString details; // empty when there is nothing more to say than the summary
    YtdlpFailure::Kind kind = YtdlpFailure::Kind::other;
    YtdlpFailure::Remedy remedy = YtdlpFailure::Remedy::none;

    static FetchFailure of(std::exception_ptr error);
    // Of yt-dlp's own failure line, as a download's record keeps it.
    static FetchFailure ofYtdlpLine(const QString &line);

    // The name of the button that applies the remedy; empty for none.
    static QString remedyLabel(YtdlpFailure::Remedy remedy);

    friend bool operator==(const FetchFailure &, const FetchFailure &) = default;
};
