#pragma once

#include "RecordCatalogue.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zalvo {

// How an element of a catalogue record is written: the stored bytes as they are, a PhoneEntry
// (length byte and dial characters) or an SmsTextEntry (length byte and accent-folded text).
enum class ElementKind { Bytes, Phone, Text };
ElementKind elementKind(const RecordShape& shape);

// One element as the image builder takes it. For Bytes elements `bytes` are the element's bytes
// (element size, a shorter value is zero-filled). For Phone elements they are the dial
// characters and for Text elements the Windows-1250 text, unless `verbatim` says they are the
// element exactly as stored, which keeps an entry no editor would produce.
struct ElementValue {
    QByteArray bytes;
    bool verbatim = false;
};

// The values of one catalogue record, one entry per element.
struct RecordValues {
    std::vector<ElementValue> elements;
};

// Every catalogue record's values, in catalogue order.
using ImageValues = std::array<RecordValues, kRecordCatalogue.size()>;

// The module's parameter memory as one byte image: a 64-byte identity header (DataStructId)
// and a chain of named records from offset 64. Bytes 0..2687 (42 blocks of 64) are what is
// saved, sent and compared; the rest of the 4096-byte buffer only takes the tail of a longer
// file.
class ParameterImage {
public:
    static constexpr int kSize = ParameterLayout::kImageSize;    // 2688
    static constexpr int kBuffer = ParameterLayout::kBufferSize; // 4096
    static constexpr int kBlockSize = 64;
    static constexpr int kBlockCount = 42;

    static QByteArray dataStructId() { return QByteArray(ParameterLayout::kDataStructId); }

    // Building (append at WritePosition).
    void beginImage();
    void clearImage();
    void putByte(std::uint8_t b);
    void putWord(std::uint16_t w);
    void putRecordHeader(const QString& name, RecordType type, std::uint8_t count,
                         std::uint16_t size);
    int addBlock(const QString& name, RecordType type, std::uint8_t count, std::uint16_t size);
    void addByteRecord(const QString& name, std::uint8_t value);
    void addFlagRecord(const QString& name, bool value);
    void addWordRecord(const QString& name, std::uint16_t value);
    // Length byte, then `width` bytes: accent-folded Windows-1250 text, zero-filled.
    void putText(const QByteArray& windows1250Text, int width);
    void padImage();

    // Reading.
    int findRecord(const QString& name) const; // data offset or -1
    std::uint8_t getRecordByte(const QString& name) const;
    std::uint8_t getRecordByteAt(const QString& name, int index) const;
    bool getRecordFlag(const QString& name) const;
    bool validateImage() const;

    static std::uint8_t foldAccent(std::uint8_t c);

    // Offset at which the record chain from 64 stops (its first byte 0x00 or 0xFF), or -1 when
    // the chain is broken by a record of size 0 or runs to the end of the buffer.
    int chainEnd() const;

    // The whole image from values: BeginImage, every catalogue record in order, PadImage.
    void buildImage(const ImageValues& values);
    // The stored elements of a catalogue record (verbatim, element size each, read by the
    // catalogue's count and size), or nothing when the record is absent.
    std::optional<RecordValues> readRecord(const RecordShape& shape) const;

    // Bytes from offset 0, as an opened file fills the image: at most the buffer's 4096, the
    // rest of the buffer is left as it was.
    void loadBytes(const QByteArray& bytes);

    // Raw access.
    int writePosition() const { return writePosition_; }
    // Bytes outside the buffer read as zero, which ends any record chain, so no walk over an
    // image from a file or a module can leave the buffer.
    std::uint8_t at(int offset) const {
        return offset >= 0 && offset < kBuffer ? buffer_[static_cast<std::size_t>(offset)] : 0;
    }
    std::uint8_t& operator[](int offset) { return buffer_[static_cast<std::size_t>(offset)]; }
    const std::uint8_t* data() const { return buffer_.data(); }
    std::uint8_t* data() { return buffer_.data(); }
    QByteArray image() const; // bytes 0..2687
    std::array<std::uint8_t, 64> block(int n) const;
    void setBlock(int n, const std::array<std::uint8_t, 64>& bytes);

private:
    std::array<std::uint8_t, kBuffer> buffer_{};
    int writePosition_ = 0;
};

} // namespace zalvo
