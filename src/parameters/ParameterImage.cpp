/*
 * Builds the module's parameter image byte by byte and reads records back out of it. Building runs
 * in a fixed order: beginImage writes the identity header and sets the write position to the chain
 * start, the records are appended one after another, and padImage ends the chain and zero-fills
 * the rest. Reading keeps no index: each lookup walks the chain from its start and steps over a
 * record by the count and size in its header. Both sides therefore depend on the same 19-byte
 * header layout.
 */
#include "ParameterImage.h"

#include <algorithm>
#include <cstring>

namespace zalvo {
namespace {

constexpr int kNameSize = ParameterLayout::kNameSize;
constexpr int kHeaderSize = ParameterLayout::kHeaderSize;
constexpr int kChainStart = ParameterLayout::kChainStart;

// The chain of a valid image ends in block 40, so its end position lies in 2561..2624.
constexpr int kFirstValidEnd = 40 * 64 + 1;
constexpr int kLastValidEnd = 41 * 64;

// A record name cannot start with either of these bytes, since a walk would take it for the end of
// the chain.
bool endsChain(std::uint8_t b) {
    return b == 0x00 || b == 0xFF;
}

// A record name as stored: 15 ASCII bytes, cut or padded with spaces.
std::array<std::uint8_t, kNameSize> nameKey(const QString& name) {
    // "ZONE_24H" becomes its 8 characters and 7 spaces; findRecord compares all 15 bytes, so the
    // padding has to match as well.
    std::array<std::uint8_t, kNameSize> key;
    key.fill(' ');
    const QByteArray latin = name.left(kNameSize).toLatin1();
    std::copy(latin.begin(), latin.end(), key.begin());
    return key;
}

} // namespace

// Text is recognised by element size alone, so a new record that is not a phone record but has
// kSmsEntrySize elements would be written as text.
ElementKind elementKind(const RecordShape& shape) {
    if (shape.type == RecordType::Phone)
        return ElementKind::Phone;
    if (shape.elementSize == ParameterLayout::kSmsEntrySize)
        return ElementKind::Text;
    return ElementKind::Bytes;
}

void ParameterImage::beginImage() {
    const QByteArray id = dataStructId();
    // Just the header is cleared here. Later bytes keep their old content until the records and
    // padImage overwrite them.
    std::fill(buffer_.begin(), buffer_.begin() + kChainStart, std::uint8_t{0});
    std::copy(id.begin(), id.end(), buffer_.begin());
    writePosition_ = kChainStart;
}

void ParameterImage::clearImage() {
    buffer_.fill(0);
    writePosition_ = 0;
}

// Bytes past the buffer are dropped and the position stays at kBuffer, so an oversized chain is
// cut there and then fails validateImage.
void ParameterImage::putByte(std::uint8_t b) {
    if (writePosition_ < 0 || writePosition_ >= kBuffer)
        return;
    buffer_[static_cast<std::size_t>(writePosition_)] = b;
    ++writePosition_;
}

void ParameterImage::putWord(std::uint16_t w) {
    if (writePosition_ >= kBuffer)
        return;
    // High byte first: 300 is stored as 0x01 0x2C, which the chain walks read back as 1 * 256 +
    // 44.
    putByte(static_cast<std::uint8_t>(w >> 8));
    putByte(static_cast<std::uint8_t>(w & 0xFF));
}

void ParameterImage::putRecordHeader(const QString& name, RecordType type, std::uint8_t count,
                                     std::uint16_t size) {
    for (const std::uint8_t b : nameKey(name))
        putByte(b);
    putByte(static_cast<std::uint8_t>(type));
    putByte(count);
    putWord(size);
}

int ParameterImage::addBlock(const QString& name, RecordType type, std::uint8_t count,
                             std::uint16_t size) {
    putRecordHeader(name, type, count, size);
    // Offset of the zeroed data, which buildImage fills in afterwards. The write position is
    // already behind the data by then, so the next record can be appended.
    const int data = writePosition_;
    for (int i = 0; i < count * size; ++i)
        putByte(0);
    return data;
}

void ParameterImage::addByteRecord(const QString& name, std::uint8_t value) {
    putRecordHeader(name, RecordType::Bytes, 1, 1);
    putByte(value);
}

void ParameterImage::addFlagRecord(const QString& name, bool value) {
    putRecordHeader(name, RecordType::Flag, 1, 1);
    putByte(value ? 1 : 0);
}

void ParameterImage::addWordRecord(const QString& name, std::uint16_t value) {
    putRecordHeader(name, RecordType::Bytes, 1, 2);
    putWord(value);
}

void ParameterImage::putText(const QByteArray& windows1250Text, int width) {
    if (width < 0)
        width = 0;
    // Folding replaces one byte by one byte, so the length taken before it stays right. "abc" with
    // width 5 is stored as 3, 'a', 'b', 'c', 0, 0.
    const int length = std::min<int>(width, static_cast<int>(windows1250Text.size()));
    putByte(static_cast<std::uint8_t>(length));
    for (int p = 0; p < width; ++p)
        putByte(p < length ? foldAccent(static_cast<std::uint8_t>(windows1250Text[p])) : 0);
}

void ParameterImage::padImage() {
    // This zero is the chain's end mark and is written even when the records already reach kSize;
    // without it a leftover byte could be read as another record.
    putByte(0);
    while (writePosition_ >= 0 && writePosition_ < kSize)
        putByte(0);
}

int ParameterImage::findRecord(const QString& name) const {
    const auto key = nameKey(name);
    int pos = kChainStart;
    while (pos < kBuffer) {
        if (endsChain(at(pos)))
            return -1;
        bool same = true;
        for (int i = 0; i < kNameSize && same; ++i)
            same = at(pos + i) == key[static_cast<std::size_t>(i)];
        // The first record of that name wins. The name is compared before the size, so a matching
        // record is found even if its size is 0.
        if (same)
            return pos + kHeaderSize;
        // Count times element size: 3 elements with size bytes 0x01 0x02 give 3 * 258 = 774, and
        // the next record starts 19 + 774 bytes further on.
        const int size = at(pos + 16) * (at(pos + 17) * 256 + at(pos + 18));
        if (size == 0)
            return -1;
        pos += kHeaderSize + size;
    }
    return -1;
}

std::uint8_t ParameterImage::getRecordByte(const QString& name) const {
    return getRecordByteAt(name, 0);
}

// A missing record and an offset outside the buffer both give 0, the same as a stored zero; use
// findRecord to tell them apart. The index is held against the buffer, not against the record's
// size.
std::uint8_t ParameterImage::getRecordByteAt(const QString& name, int index) const {
    const int data = findRecord(name);
    if (data < 0)
        return 0;
    const long long offset = static_cast<long long>(data) + index;
    return offset >= 0 && offset < kBuffer ? at(static_cast<int>(offset)) : 0;
}

bool ParameterImage::getRecordFlag(const QString& name) const {
    return getRecordByte(name) != 0;
}

int ParameterImage::chainEnd() const {
    int pos = kChainStart;
    while (pos < kBuffer) {
        if (endsChain(at(pos)))
            return pos;
        const int size = at(pos + 16) * (at(pos + 17) * 256 + at(pos + 18));
        if (size == 0)
            return -1;
        pos += kHeaderSize + size;
    }
    return -1;
}

bool ParameterImage::validateImage() const {
    int length = 0;
    while (length < kBlockSize && !endsChain(at(length)))
        ++length;
    const QByteArray id = dataStructId();
    // Comparing the length as well refuses a longer text that merely begins with the expected
    // identity.
    if (length != id.size() || std::memcmp(data(), id.constData(), id.size()) != 0)
        return false;
    const int end = chainEnd();
    return end >= kFirstValidEnd && end <= kLastValidEnd;
}

// Maps accented vowels of Windows-1250 to plain letters, so 0xE9 becomes 'e'. The results map to
// themselves, so folding twice changes nothing, which exactText relies on.
std::uint8_t ParameterImage::foldAccent(std::uint8_t c) {
    switch (c) {
    case 0xC1:
        return 'A';
    case 0xC9:
        return 'E';
    case 0xCD:
        return 'I';
    case 0xD3:
    case 0xD5:
    case 0xD6:
        return 'O';
    case 0xDA:
    case 0xDB:
    case 0xDC:
        return 'U';
    case 0xE1:
        return 'a';
    case 0xE9:
        return 'e';
    case 0xED:
        return 'i';
    case 0xF3:
    case 0xF5:
    case 0xF6:
        return 'o';
    case 0xFA:
    case 0xFB:
    case 0xFC:
        return 'u';
    default:
        return c;
    }
}

void ParameterImage::buildImage(const ImageValues& values) {
    beginImage();
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r) {
        const RecordShape& shape = kRecordCatalogue[r];
        const QString name = QString::fromLatin1(shape.name);
        const auto& elements = values[r].elements;
        const ElementKind kind = elementKind(shape);
        // Elements the caller left out count as empty and are stored as zeros.
        auto element = [&](int i) {
            return i < static_cast<int>(elements.size()) ? elements[static_cast<std::size_t>(i)]
                                                         : ElementValue{};
        };
        if (kind == ElementKind::Text) {
            // Texts go through PutText so that they are stored accent-folded.
            putRecordHeader(name, shape.type, shape.count, shape.elementSize);
            for (int i = 0; i < shape.count; ++i) {
                const ElementValue value = element(i);
                if (value.verbatim) {
                    for (int b = 0; b < shape.elementSize; ++b)
                        putByte(b < value.bytes.size() ? static_cast<std::uint8_t>(value.bytes[b])
                                                       : 0);
                } else {
                    putText(value.bytes, shape.elementSize - 1);
                }
            }
            continue;
        }
        const int data = addBlock(name, shape.type, shape.count, shape.elementSize);
        for (int i = 0; i < shape.count; ++i) {
            const ElementValue value = element(i);
            QByteArray stored = value.bytes;
            // Puts the length in front, so "12" is stored as 0x02 '1' '2' and zeros. A number that
            // is too long has its length capped here and its characters cut by the loop below.
            if (kind == ElementKind::Phone && !value.verbatim)
                stored = char(std::min<qsizetype>(value.bytes.size(), shape.elementSize - 1)) +
                         value.bytes;
            const int start = data + i * shape.elementSize;
            for (int b = 0; b < shape.elementSize && b < stored.size(); ++b) {
                if (start + b < kBuffer)
                    buffer_[static_cast<std::size_t>(start + b)] =
                        static_cast<std::uint8_t>(stored[b]);
            }
        }
    }
    padImage();
}

std::optional<RecordValues> ParameterImage::readRecord(const RecordShape& shape) const {
    const int data = findRecord(QString::fromLatin1(shape.name));
    if (data < 0)
        return std::nullopt;
    RecordValues values;
    for (int i = 0; i < shape.count; ++i) {
        // Marked verbatim so that buildImage writes the bytes back unchanged, without a new length
        // byte or folding. Bytes beyond the buffer stay zero.
        ElementValue element{QByteArray(shape.elementSize, '\0'), true};
        for (int b = 0; b < shape.elementSize; ++b) {
            const int offset = data + i * shape.elementSize + b;
            if (offset < kBuffer)
                element.bytes[b] = static_cast<char>(at(offset));
        }
        values.elements.push_back(std::move(element));
    }
    return values;
}

void ParameterImage::loadBytes(const QByteArray& bytes) {
    const auto n = std::min<qsizetype>(bytes.size(), kBuffer);
    std::memcpy(buffer_.data(), bytes.constData(), static_cast<std::size_t>(n));
}

QByteArray ParameterImage::image() const {
    return QByteArray(reinterpret_cast<const char*>(buffer_.data()), kSize);
}

std::array<std::uint8_t, 64> ParameterImage::block(int n) const {
    std::array<std::uint8_t, 64> out{};
    if (n >= 0 && n < kBlockCount)
        std::copy_n(buffer_.begin() + n * kBlockSize, kBlockSize, out.begin());
    return out;
}

void ParameterImage::setBlock(int n, const std::array<std::uint8_t, 64>& bytes) {
    if (n >= 0 && n < kBlockCount)
        std::copy(bytes.begin(), bytes.end(), buffer_.begin() + n * kBlockSize);
}

} // namespace zalvo
