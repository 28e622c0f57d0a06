#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A zip archive that cannot be read, or lacks the wanted member.
class ZipError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads one member of a zip archive held in memory: stored or deflated, its CRC-32 checked,
// no ZIP64 and no encryption (release archives of single executables need neither). Members
// larger than `maximumSize` are refused, so a hostile archive cannot exhaust memory.
namespace ZipEntryReader {

inline constexpr qint64 maximumSize = qint64(512) * 1024 * 1024;

// The bytes of the member named exactly `name`. Throws ZipError.
QByteArray extract(const QByteArray &archive, const QString &name);

} // namespace ZipEntryReader
