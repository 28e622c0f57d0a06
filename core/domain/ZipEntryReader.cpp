/*
 * Extracts one named member from a ZIP archive held in memory. It works from the back:
 * endOfDirectory finds the closing record, extract walks the central directory it points to, and
 * the matching entry leads to the local header and the data. Sizes, method and checksum are taken
 * from the central directory; the local header only supplies its signature and the lengths needed
 * to find the data. Reads of the archive go through Bytes, which turns an offset outside it into a
 * ZipError.
 */
#include "ZipEntryReader.h"

#include <QtEndian>

#include <zlib.h>

#include <optional>

namespace {

// Signatures are compared as little-endian numbers: 0x06054b50 is the byte sequence 50 4b 05 06,
// which begins with "PK".
constexpr quint32 endOfDirectorySignature = 0x06054b50;
constexpr quint32 directoryEntrySignature = 0x02014b50;
constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint16 stored = 0;
constexpr quint16 deflated = 8;
constexpr quint16 encryptedFlag = 0x1;

[[noreturn]] void fail(const char *why)
{
    throw ZipError(std::string("the archive cannot be read: ") + why);
}

// Keeps a reference, not a copy, so the array must outlive this object and the pointers span()
// returns.
class Bytes
{
public:
    explicit Bytes(const QByteArray &data) : m_data(data) {}

    quint16 u16(qint64 at) const { return qFromLittleEndian<quint16>(span(at, 2)); }
    quint32 u32(qint64 at) const { return qFromLittleEndian<quint32>(span(at, 4)); }
    const char *span(qint64 at, qint64 length) const
    {
        // Subtracting instead of adding at + length rules out overflow. With 100 bytes, at 98 and
        // length 4, 4 exceeds the remaining 2 and the read fails.
        if (at < 0 || length < 0 || at > m_data.size() || length > m_data.size() - at)
            fail("it is cut short");
        return m_data.constData() + at;
    }
    qint64 size() const { return m_data.size(); }

private:
    const QByteArray &m_data;
};

// Searches backwards, so the signature nearest the end wins. In a 1000-byte archive without a
// comment it matches at 978; below 22 bytes the loop never runs and the search fails.
qint64 endOfDirectory(const Bytes &bytes)
{
    // The record is 22 bytes, followed by a comment of at most 65535.
    for (qint64 at = bytes.size() - 22; at >= 0 && at >= bytes.size() - 22 - 65535; --at) {
        if (bytes.u32(at) == endOfDirectorySignature)
            return at;
    }
    fail("it has no central directory");
}

QByteArray inflated(const char *data, qint64 compressedSize, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits select raw deflate data, since ZIP members carry no zlib header or
    // trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        fail("the decompressor cannot start");
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(compressedSize);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(size);
    const int result = inflate(&stream, Z_FINISH);
    // Both tests are needed: a stream longer than `size` never reaches its end in this buffer, and
    // a shorter one ends with total_out too small.
    const bool whole = result == Z_STREAM_END && stream.total_out == uLong(size);
    // Released before the check, because fail() throws and would skip it.
    inflateEnd(&stream);
    if (!whole)
        fail("a member does not decompress to its announced size");
    return out;
}

} // namespace

QByteArray ZipEntryReader::extract(const QByteArray &archive, const QString &name)
{
    const Bytes bytes(archive);
    const qint64 end = endOfDirectory(bytes);
    const quint16 count = bytes.u16(end + 10);
    qint64 at = bytes.u32(end + 16);
    const QByteArray wanted = name.toUtf8();
    for (quint16 index = 0; index < count; ++index) {
        if (bytes.u32(at) != directoryEntrySignature)
            fail("its central directory is damaged");
        const quint16 flags = bytes.u16(at + 8);
        const quint16 method = bytes.u16(at + 10);
        const quint32 crc = bytes.u32(at + 16);
        const quint32 compressedSize = bytes.u32(at + 20);
        const quint32 size = bytes.u32(at + 24);
        const quint16 nameLength = bytes.u16(at + 28);
        // An entry is 46 fixed bytes plus name, extra field and comment: at 1000 with lengths 8,
        // 24 and 0, the next one starts at 1078.
        const qint64 next = at + 46 + nameLength + bytes.u16(at + 30) + bytes.u16(at + 32);
        const quint32 localOffset = bytes.u32(at + 42);
        // Names must match byte for byte, including case and any folder path; the first match is
        // used.
        if (QByteArray(bytes.span(at + 46, nameLength), nameLength) != wanted) {
            at = next;
            continue;
        }
        if (flags & encryptedFlag)
            fail("the member is encrypted");
        // In these fields all ones means the real value sits in a ZIP64 extra field, which is not
        // read here.
        if (compressedSize == 0xffffffffu || size == 0xffffffffu || localOffset == 0xffffffffu)
            fail("it needs ZIP64");
        // Checked before a buffer of the announced size is allocated.
        if (qint64(size) > maximumSize)
            fail("the member is too large");
        if (bytes.u32(localOffset) != localHeaderSignature)
            fail("a local header is damaged");
        // The local header's own name and extra lengths are read because its extra field may
        // differ from the directory's. Offset 0 with lengths 8 and 0 puts the data at 38.
        const qint64 dataAt = qint64(localOffset) + 30 + bytes.u16(localOffset + 26) + bytes.u16(localOffset + 28);
        const char *data = bytes.span(dataAt, compressedSize);
        QByteArray contents;
        // A stored member whose two sizes differ falls through to the failure below.
        if (method == stored && compressedSize == size)
            contents = QByteArray(data, size);
        else if (method == deflated)
            contents = inflated(data, compressedSize, size);
        else
            fail("the member uses an unknown compression");
        // The checksum covers the uncompressed contents, so stored and deflated members share this
        // test.
        if (crc32(0, reinterpret_cast<const Bytef *>(contents.constData()), uInt(contents.size())) != crc)
            fail("a member's checksum does not match");
        return contents;
    }
    throw ZipError("the archive has no member named " + wanted.toStdString());
}
