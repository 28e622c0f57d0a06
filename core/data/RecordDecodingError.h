#pragma once

#include <stdexcept>
#include <string>

// A row that cannot be turned into a record: a missing column, a NULL where a value is
// required, an unknown status text or an unreadable date.
class RecordDecodingError final : public std::runtime_error
{
public:
    explicit RecordDecodingError(const std::string &message)
        : std::runtime_error(message)
    {
    }
};
