/*
 * Unpacks a zip archive held in memory into a map from member name to content. It finds the end
 * record from the back, walks the central directory from there, and follows each entry to its
 * local header and data. The first mismatch gives up the whole archive, so no partial map is
 * returned.
 */
#include "ZipReader.h"

#include <zlib.h>

namespace zalvo::test {
namespace {

std::uint32_t le16(const QByteArray& a, qsizetype at) {
    // The casts stop bytes from 0x80 up being sign-extended where char is signed. The caller must
    // ensure that both bytes exist.
    return static_cast<std::uint8_t>(a[at]) | static_cast<std::uint8_t>(a[at + 1]) << 8;
}
std::uint32_t le32(const QByteArray& a, qsizetype at) {
    return le16(a, at) | le16(a, at + 2) << 16;
}

std::optional<QByteArray> inflateRaw(const QByteArray& data, std::uint32_t size) {
    QByteArray out(static_cast<qsizetype>(size), '\0');
    z_stream stream{};
    // Negative window bits select raw deflate, since zip members carry no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // Both conditions are needed: a stream may end early, or still have data when the buffer is
    // full.
    const bool whole = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QMap<QString, QByteArray>> readZip(const QByteArray& a) {
    // End of central directory: at least 22 bytes from the end, before any comment.
    qsizetype end = -1;
    // The comment length is a 16-bit field, hence 65535. Input under 22 bytes skips the loop.
    for (qsizetype at = a.size() - 22; at >= 0 && at >= a.size() - 22 - 65535; --at) {
        if (le32(a, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return std::nullopt;
    const std::uint32_t entries = le16(a, end + 10);
    qsizetype at = le32(a, end + 16);
    QMap<QString, QByteArray> members;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at + 46 > a.size() || le32(a, at) != 0x02014b50)
            return std::nullopt;
        const std::uint32_t method = le16(a, at + 10);
        const std::uint32_t packed = le32(a, at + 20);
        const std::uint32_t size = le32(a, at + 24);
        const std::uint32_t nameLength = le16(a, at + 28);
        const std::uint32_t extra = le16(a, at + 30);
        const std::uint32_t comment = le16(a, at + 32);
        const qsizetype local = le32(a, at + 42);
        const QString name = QString::fromUtf8(a.mid(at + 46, nameLength));
        at += 46 + nameLength + extra + comment;
        if (local + 30 > a.size() || le32(a, local) != 0x04034b50)
            return std::nullopt;
        // The name and extra lengths are read again here because the local extra field may differ
        // from the central one.
        const qsizetype data = local + 30 + le16(a, local + 26) + le16(a, local + 28);
        // Without this check mid() would quietly return a shortened member.
        if (data + packed > a.size())
            return std::nullopt;
        const QByteArray raw = a.mid(data, packed);
        if (method == 0 && packed == size) {
            members.insert(name, raw);
        } else if (method == 8) {
            const auto inflated = inflateRaw(raw, size);
            if (!inflated)
                return std::nullopt;
            members.insert(name, *inflated);
        } else {
            return std::nullopt;
        }
    }
    return members;
}

} // namespace zalvo::test
