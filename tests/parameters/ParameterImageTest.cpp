// The parameter image: byte layout of a built image, the append operations, the record search
// and the acceptance check.

#include "ImageFixtures.h"

#include <ParameterImage.h>
#include <ParameterText.h>
#include <Windows1250.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

namespace zalvo {
namespace {

using test::buildLikeEditor;
using test::defaultImage;

// The length is passed explicitly, so zero bytes inside the range are copied and compared like the
// others. The range is not checked here: offset + n has to stay within the ParameterImage::kBuffer
// bytes of the buffer.
QByteArray bytesAt(const ParameterImage& image, int offset, int n) {
    return QByteArray(reinterpret_cast<const char*>(image.data() + offset), n);
}

// Header and data offset of every record in the image the program builds.
struct Placement {
    const char* name;
    int header;
    // This is header + 19 in each row, because a header takes 15 name bytes, a type byte, a count
    // byte and two size bytes.
    int data;
    RecordType type;
    int count;
    // Bytes of one element, not of the whole record. For phones and texts it includes the leading
    // length byte, so 17 means at most 16 characters and 161 at most 160.
    int size;
};
// The records lie back to back from offset 64, so each header sits at the previous data offset
// plus count times size. For EVENT_SMS the data starts at 272 + 19 = 291 and takes 11 * 161 = 1771
// bytes, which puts the PHONE_NUMBERS header at 2062. Changing one count or size therefore moves
// all the rows below it.
constexpr Placement kPlacements[] = {
    {"ZONE_CIRCUIT", 64, 83, RecordType::Bytes, 4, 1},
    {"ZONE_SENSE_TIME", 87, 106, RecordType::Bytes, 4, 1},
    {"ZONE_DELAY_IN", 110, 129, RecordType::Bytes, 4, 1},
    {"ZONE_DELAY_OUT", 133, 152, RecordType::Bytes, 4, 1},
    {"ZONE_24H", 156, 175, RecordType::Bytes, 4, 1},
    {"EVENT_CTID", 179, 198, RecordType::Bytes, 11, 3},
    {"EVENT_MATRIX", 231, 250, RecordType::Bytes, 11, 2},
    {"EVENT_SMS", 272, 291, RecordType::Bytes, 11, 161},
    {"PHONE_NUMBERS", 2062, 2081, RecordType::Phone, 6, 17},
    {"SMSFW_NUMBER1", 2183, 2202, RecordType::Phone, 1, 17},
    {"SMSFW_NUMBER2", 2219, 2238, RecordType::Phone, 1, 17},
    {"CTID_ACCOUNT", 2255, 2274, RecordType::Bytes, 1, 4},
    {"INCALL_CLIP", 2278, 2297, RecordType::Bytes, 4, 1},
    {"CENTRAL_MODE", 2301, 2320, RecordType::Bytes, 1, 1},
    {"REL1_ACT", 2321, 2340, RecordType::Bytes, 1, 2},
    {"REL1_TIME", 2342, 2361, RecordType::Bytes, 1, 1},
    {"REL2_ACT", 2362, 2381, RecordType::Bytes, 1, 2},
    {"REL2_TIME", 2383, 2402, RecordType::Bytes, 1, 1},
    {"REL1_DEACTOFF", 2403, 2422, RecordType::Flag, 1, 1},
    {"REL2_DEACTOFF", 2423, 2442, RecordType::Flag, 1, 1},
    {"REL1_BEEP", 2443, 2462, RecordType::Flag, 1, 1},
    {"ALARMTIME", 2463, 2482, RecordType::Bytes, 1, 1},
    {"TESTHOURS", 2483, 2502, RecordType::Bytes, 1, 1},
    {"TEST_TIME_H", 2503, 2522, RecordType::Bytes, 1, 1},
    {"TEST_TIME_M", 2523, 2542, RecordType::Bytes, 1, 1},
    {"ONOFF_MODE", 2543, 2562, RecordType::Bytes, 1, 1},
    {"NOARM_IF_ACTIVE", 2563, 2582, RecordType::Flag, 1, 1},
    {"ALARM_MAX", 2583, 2602, RecordType::Bytes, 1, 1},
    {"REL2_GSMERR", 2603, 2622, RecordType::Flag, 1, 1},
};

TEST(ParameterImageLayout, EveryRecordSitsAtItsOffsetWithItsHeader) {
    ParameterImage image;
    buildLikeEditor(image);
    // Equal lengths make sure that a record added to the catalogue cannot go unnoticed here; the
    // loop below would otherwise visit only the rows of this table.
    ASSERT_EQ(std::size(kPlacements), kRecordCatalogue.size());
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        QByteArray name(p.name);
        // The stored name has no terminator and is filled with spaces to 15 bytes. leftJustified
        // does not cut, which is enough because the longest names in the table, such as
        // NOARM_IF_ACTIVE, have exactly 15 characters.
        name = name.leftJustified(15, ' ');
        EXPECT_EQ(bytesAt(image, p.header, 15), name);
        EXPECT_EQ(image.at(p.header + 15), static_cast<std::uint8_t>(p.type));
        EXPECT_EQ(image.at(p.header + 16), p.count);
        // The element size is stored high byte first. The 161 bytes of an EVENT_SMS entry become
        // 0x00 and 0xA1.
        EXPECT_EQ(image.at(p.header + 17), p.size >> 8);
        EXPECT_EQ(image.at(p.header + 18), p.size & 0xFF);
        EXPECT_EQ(image.findRecord(QString::fromLatin1(p.name)), p.data);
    }
}

// The regions checked here join up without gaps: 42 identity bytes and 22 zeros fill the first 64
// bytes, the chain runs from 64 to 2623, and 65 zeros reach 2688, which is 42 blocks of 64 bytes.
// The zero at 2623 is also what ends the chain, so the filler is part of the format and not just
// padding.
TEST(ParameterImageLayout, BuiltImageHasIdentityZeroFillerAndChainEndAt2623) {
    ParameterImage image;
    buildLikeEditor(image);
    EXPECT_EQ(image.writePosition(), ParameterImage::kSize);
    EXPECT_EQ(bytesAt(image, 0, 42), ParameterImage::dataStructId());
    EXPECT_EQ(bytesAt(image, 42, 22), QByteArray(22, '\0'));
    EXPECT_EQ(bytesAt(image, 2623, 65), QByteArray(65, '\0'));
    EXPECT_EQ(image.chainEnd(), 2623);
    EXPECT_TRUE(image.validateImage());
    EXPECT_EQ(image.image().size(), 2688);
}

TEST(ParameterImageLayout, TableDrivenBuilderMatchesTheOperationsAndTheEmulatorsImage) {
    ParameterImage byOperations;
    buildLikeEditor(byOperations);
    ParameterImage byValues;
    byValues.buildImage(test::startUpValues());
    EXPECT_EQ(byValues.image(), byOperations.image());
    EXPECT_EQ(byValues.writePosition(), ParameterImage::kSize);

    // The emulator's factory image has the same layout; read back and rebuilt it is identical.
    const ParameterImage emulator = defaultImage();
    ImageValues values;
    // ImageValues is indexed in catalogue order, the same order in which buildImage lays the
    // records out. Dereferencing the result relies on the emulator's image containing each
    // catalogue record, since readRecord returns an empty optional for a missing one.
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r)
        values[r] = *emulator.readRecord(kRecordCatalogue[r]);
    ParameterImage rebuilt;
    rebuilt.buildImage(values);
    EXPECT_EQ(rebuilt.image(), emulator.image());
}

// The flag beside the bytes selects how an element is stored. With false the bytes are characters,
// so the length byte, the accent folding and the zero fill are added; with true they are the
// complete entry and are copied unchanged. Records left without elements still take their full
// place, which is why the offsets of the standard layout hold.
TEST(ParameterImageBuild, ElementValuesAreStoredAsEntries) {
    ImageValues values;
    auto& phones = values[8].elements; // PHONE_NUMBERS
    phones.resize(6);
    phones[0] = {QByteArray("+36#1*"), false};
    QByteArray odd(17, '\0');
    odd[0] = 20; // a length no editor writes, kept as it is
    odd[16] = '9';
    phones[5] = {odd, true};
    auto& texts = values[7].elements; // EVENT_SMS
    texts.resize(11);
    texts[0] = {Windows1250::encode(QStringLiteral("\u00C1ll\u00F3")), false};
    ParameterImage image;
    image.buildImage(values);
    EXPECT_EQ(bytesAt(image, 2081, 17), QByteArray("\x06+36#1*", 7) + QByteArray(10, '\0'));
    // Entry 5 starts 5 * 17 = 85 bytes into the record, at 2166. Its length byte 20 exceeds the 16
    // characters an entry can hold and must come through unaltered.
    EXPECT_EQ(bytesAt(image, 2081 + 5 * 17, 17), odd);
    // The literal is split after \x04 because the A that follows is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_EQ(bytesAt(image, 291, 6), QByteArray("\x04"
                                                 "Allo\0",
                                                 6));
    EXPECT_TRUE(image.validateImage());
}

// One byte is left free before putWord, so the word is split at the boundary: 0xAB lands at offset
// 4095 and 0xCD is dropped. After that the write position stays at kBuffer, and neither further
// appends nor padding may move it or overwrite the last byte.
TEST(ParameterImageBuild, AppendingStopsAtTheEndOfTheBuffer) {
    ParameterImage image;
    image.clearImage();
    for (int i = 0; i < ParameterImage::kBuffer - 1; ++i)
        image.putByte(0x11);
    image.putWord(0xABCD); // only the high byte fits
    EXPECT_EQ(image.at(ParameterImage::kBuffer - 1), 0xAB);
    EXPECT_EQ(image.writePosition(), ParameterImage::kBuffer);
    image.putByte(0x22);
    image.putWord(0x3344);
    image.padImage();
    EXPECT_EQ(image.writePosition(), ParameterImage::kBuffer);
    EXPECT_EQ(image.at(ParameterImage::kBuffer - 1), 0xAB);
}

// beginImage rewrites only the first 64 bytes, the identity and its zero filler, and sets the
// write position to 64. Old chain bytes survive until something is appended over them, so a caller
// that needs an empty buffer has to use clearImage, which also returns the position to 0.
TEST(ParameterImageBuild, BeginKeepsTheChainAreaAndClearZeroesEverything) {
    ParameterImage image;
    image[10] = 0x55;
    image[50] = 0x55;
    image[64] = 0x77;
    image[3000] = 0x77;
    image.beginImage();
    EXPECT_EQ(image.writePosition(), 64);
    EXPECT_EQ(bytesAt(image, 0, 42), ParameterImage::dataStructId());
    EXPECT_EQ(image.at(50), 0);
    EXPECT_EQ(image.at(64), 0x77);
    EXPECT_EQ(image.at(3000), 0x77);
    image.clearImage();
    EXPECT_EQ(image.writePosition(), 0);
    EXPECT_EQ(bytesAt(image, 0, ParameterImage::kBuffer),
              QByteArray(ParameterImage::kBuffer, '\0'));
}

// The position 2700 is already past the 2688 bytes of an image, yet one zero is still appended,
// giving 2701. That zero ends the chain. Only a completely full buffer gets none, as
// AppendingStopsAtTheEndOfTheBuffer shows.
TEST(ParameterImageBuild, PadImageWritesOneZeroEvenWhenAlreadyFull) {
    ParameterImage image;
    image.clearImage();
    for (int i = 0; i < 2700; ++i)
        image.putByte(1);
    image.padImage();
    EXPECT_EQ(image.writePosition(), 2701);
    EXPECT_EQ(image.at(2700), 0);
}

TEST(ParameterImageBuild, RecordHeadersAndOneElementRecords) {
    ParameterImage image;
    image.clearImage();
    // The name is cut to its first 15 characters, here A_NAME_LONGER_T, so that the type byte
    // stays at offset 15 of the header.
    image.putRecordHeader(QStringLiteral("A_NAME_LONGER_THAN_15"), RecordType::Phone, 6, 17);
    EXPECT_EQ(bytesAt(image, 0, 19), QByteArray("A_NAME_LONGER_T\x05\x06\x00\x11", 19));
    image.clearImage();
    image.addWordRecord(QStringLiteral("REL1_ACT"), 0x0A05);
    EXPECT_EQ(bytesAt(image, 0, 21), QByteArray("REL1_ACT       \x02\x01\x00\x02\x0A\x05", 21));
    image.clearImage();
    image.addFlagRecord(QStringLiteral("REL1_BEEP"), true);
    // The second record follows directly on the first: each takes 19 header bytes and one data
    // byte, so ALARMTIME starts at 20 and both end at 40.
    image.addByteRecord(QStringLiteral("ALARMTIME"), 25);
    EXPECT_EQ(bytesAt(image, 0, 40), QByteArray("REL1_BEEP      \x01\x01\x00\x01\x01"
                                                "ALARMTIME      \x02\x01\x00\x01\x19",
                                                40));
    image.clearImage();
    // addBlock returns the offset of the data, 19, and moves the write position past the reserved
    // 3 * 2 = 6 bytes to 25. The caller can then fill the elements in by offset.
    EXPECT_EQ(image.addBlock(QStringLiteral("X"), RecordType::Bytes, 3, 2), 19);
    EXPECT_EQ(image.writePosition(), 25);
}

TEST(ParameterImageBuild, StoredElementSizesOfTextsAndPhones) {
    ParameterImage image;
    buildLikeEditor(image);
    EXPECT_EQ(bytesAt(image, 272 + 17, 2), QByteArray("\x00\xA1", 2));
    for (const int header : {2062, 2183, 2219})
        EXPECT_EQ(bytesAt(image, header + 17, 2), QByteArray("\x00\x11", 2)) << header;
}

// putText works on Windows-1250 bytes and writes width + 1 bytes whatever the text length, so
// entries keep a fixed size. The length byte counts the characters kept after the cut, which is
// why 161 characters give 0xA0, the same as 160.
TEST(ParameterImagePutText, FoldsAccentsAndZeroFills) {
    struct Case {
        const char* what;
        QString text;
        int width;
        QByteArray expected; // length byte and the width bytes
    };
    const QString longText = QString(160, u'x');
    const Case cases[] = {
        {"nine letters with accents", QStringLiteral("\u00C1rv\u00EDzt\u0171r\u0151"), 160,
         QByteArray("\x09"
                    "Arvizturo") +
             QByteArray(151, '\0')},
        {"160 characters fill the entry", longText, 160,
         QByteArray(1, '\xA0') + QByteArray(160, 'x')},
        {"161 characters are cut", longText + u'y', 160,
         QByteArray(1, '\xA0') + QByteArray(160, 'x')},
        {"empty", QString(), 160, QByteArray(161, '\0')},
        {"other letters stay", QStringLiteral("\u0160\u00E4"), 3, QByteArray("\x02\x8A\xE4\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterImage image;
        image.clearImage();
        image.putText(Windows1250::encode(c.text), c.width);
        EXPECT_EQ(image.writePosition(), c.width + 1);
        EXPECT_EQ(bytesAt(image, 0, c.width + 1), c.expected);
    }
}

// The map holds the accented vowels that are folded, by their Windows-1250 codes; each byte
// outside it must come back unchanged. For example 0xC1 becomes A, while 0xE4 stays as it is.
// Going through all 256 values also catches a folding added by mistake.
TEST(ParameterImageFoldAccent, EveryByte) {
    const std::map<int, char> folded{
        {0xC1, 'A'}, {0xC9, 'E'}, {0xCD, 'I'}, {0xD3, 'O'}, {0xD5, 'O'}, {0xD6, 'O'},
        {0xDA, 'U'}, {0xDB, 'U'}, {0xDC, 'U'}, {0xE1, 'a'}, {0xE9, 'e'}, {0xED, 'i'},
        {0xF3, 'o'}, {0xF5, 'o'}, {0xF6, 'o'}, {0xFA, 'u'}, {0xFB, 'u'}, {0xFC, 'u'}};
    for (int c = 0; c < 256; ++c) {
        const auto it = folded.find(c);
        const int expected = it == folded.end() ? c : it->second;
        EXPECT_EQ(ParameterImage::foldAccent(static_cast<std::uint8_t>(c)), expected) << c;
    }
}

// The searched name is brought to the stored form first, cut or filled with spaces to 15 bytes,
// and then compared as a whole. ZONE therefore does not match ZONE_CIRCUIT as a prefix, but a name
// longer than 15 characters matches the record that shares its first 15. A name that is not found
// gives -1.
TEST(ParameterImageFind, NamesAreMatchedOnAllFifteenBytesCaseSensitively) {
    ParameterImage image;
    buildLikeEditor(image);
    struct Case {
        QString name;
        int data;
    };
    const Case cases[] = {
        {QStringLiteral("ZONE_SENSE_TIME"), 106},      {QStringLiteral("NOARM_IF_ACTIVE"), 2582},
        {QStringLiteral("ZONE_SENSE_TIME_MORE"), 106}, // only the first 15 characters count
        {QStringLiteral("ZONE_CIRCUIT  "), 83},        // padding spaces are part of the key
        {QStringLiteral("zone_circuit"), -1},          {QStringLiteral("ZONE"), -1},
        {QStringLiteral("ZONE_SENSE_TIM"), -1},        {QString(), -1},
        {QStringLiteral("REL2_GSMERR"), 2622},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image.findRecord(c.name), c.data) << c.name.toStdString();
}

TEST(ParameterImageFind, IgnoresTheHeaderButStopsAtTheChainsEnd) {
    ParameterImage image;
    buildLikeEditor(image);
    image[41] = '9'; // another data version
    EXPECT_EQ(image.findRecord(QStringLiteral("ALARMTIME")), 2482);
    EXPECT_FALSE(image.validateImage());

    // A header whose first byte is 0xFF ends the chain just as a zero does. Records behind it are
    // still in the buffer but can no longer be reached, while TEST_TIME_M just before it still
    // can.
    image[2543] = 0xFF; // the chain now ends before ONOFF_MODE
    EXPECT_EQ(image.findRecord(QStringLiteral("ONOFF_MODE")), -1);
    EXPECT_EQ(image.findRecord(QStringLiteral("REL2_GSMERR")), -1);
    EXPECT_EQ(image.findRecord(QStringLiteral("TEST_TIME_M")), 2542);

    image.clearImage();
    for (const RecordShape& shape : kRecordCatalogue)
        EXPECT_EQ(image.findRecord(QString::fromLatin1(shape.name)), -1) << shape.name;
}

// A chain may put a record's header at the very end of the buffer (a file of another make, a
// damaged file): its size bytes, its data and the next header lie past the end and read as
// zero, and no walk leaves the buffer.
TEST(ParameterImageFind, ARecordAtTheBuffersEndIsReadWithinTheBuffer) {
    // The name and type take 16 bytes and the whole header 19. At 4077 the header ends exactly at
    // 4096, at 4081 only the 15 name bytes fit, and at 4082 the last name byte is cut off, so the
    // search cannot match.
    for (const int at : {4077, 4081, 4082}) {
        SCOPED_TRACE(at);
        ParameterImage image;
        image.loadBytes(ParameterImage::dataStructId());
        // One record from 64 whose data runs up to `at`, then ALARMTIME's header.
        image.beginImage();
        // The filler's element size is chosen so that 64 + 19 + size equals at. For 4077 that is
        // 3994 bytes.
        image.putRecordHeader(QStringLiteral("FILLER"), RecordType::Bytes, 1,
                              static_cast<std::uint16_t>(at - 64 - 19));
        const QByteArray name = QByteArrayLiteral("ALARMTIME       ");
        for (int i = 0; i < 16 && at + i < ParameterImage::kBuffer; ++i)
            image[at + i] = static_cast<std::uint8_t>(name[i]);
        for (int i = at + 16; i < ParameterImage::kBuffer; ++i)
            image[i] = 0x01;

        const int data = image.findRecord(QStringLiteral("ALARMTIME"));
        EXPECT_EQ(data, at <= 4081 ? at + 19 : -1);
        EXPECT_EQ(image.chainEnd(), -1) << "a header cut by the end breaks the chain";
        const QString shown = describeImage(image);
        if (data >= 0) {
            const auto shape = std::find_if(
                kRecordCatalogue.begin(), kRecordCatalogue.end(),
                [](const RecordShape& r) { return std::string_view(r.name) == "ALARMTIME"; });
            // readRecord takes count and size from the catalogue shape, not from the stored
            // header. Whether the header says 1 x 257 or 0 x 0, the first element is one byte, and
            // it reads as zero because it lies past the buffer.
            const auto values = image.readRecord(*shape);
            ASSERT_TRUE(values.has_value());
            EXPECT_EQ(values->elements[0].bytes, QByteArray(1, '\0'));
            // At 4077 the three 0x01 bytes fall on the count and the two size bytes, giving one
            // element of 0x0101 = 257 bytes. At 4081 those fields lie past the end and read as
            // zero.
            const QString stored = at == 4077 ? QStringLiteral("stored as 1 x 257 bytes")
                                              : QStringLiteral("stored as 0 x 0 bytes");
            EXPECT_TRUE(shown.contains(QStringLiteral("ALARMTIME:        ") + stored))
                << shown.toStdString();
        }
    }
}

TEST(ParameterImageRead, MissingRecordsReadAsZeroAndIndexesAreNotChecked) {
    ParameterImage image;
    ImageValues values;
    values[0].elements = {
        {QByteArray(1, 0)}, {QByteArray(1, 1)}, {QByteArray(1, 0)}, {QByteArray(1, 1)}};
    values[20].elements = {{QByteArray(1, 1)}}; // REL1_BEEP
    image.buildImage(values);
    EXPECT_EQ(image.getRecordByteAt(QStringLiteral("ZONE_CIRCUIT"), 3), 1);
    EXPECT_EQ(image.getRecordByteAt(QStringLiteral("ZONE_CIRCUIT"), 2), 0);
    EXPECT_TRUE(image.getRecordFlag(QStringLiteral("REL1_BEEP")));
    // Past the record's end the next header is read, as the module's program does.
    EXPECT_EQ(image.getRecordByteAt(QStringLiteral("ZONE_CIRCUIT"), 4), 'Z');
    // Far outside the buffer nothing is read.
    EXPECT_EQ(image.getRecordByteAt(QStringLiteral("ZONE_CIRCUIT"), 100000), 0);
    EXPECT_EQ(image.getRecordByteAt(QStringLiteral("ZONE_CIRCUIT"), -100000), 0);

    ParameterImage empty;
    EXPECT_EQ(empty.getRecordByteAt(QStringLiteral("ZONE_CIRCUIT"), 3), 0);
    EXPECT_EQ(empty.getRecordByte(QStringLiteral("ALARMTIME")), 0);
    EXPECT_FALSE(empty.getRecordFlag(QStringLiteral("REL1_BEEP")));
    EXPECT_FALSE(empty.readRecord(kRecordCatalogue[0]).has_value());
}

// An image is accepted when its identity matches and is ended by 0 or 0xFF, no record has size
// zero, and the last chain byte lies in block 40. The block is (end - 1) / 64, so ends from 2561
// to 2624 pass: 2560 gives 2559 / 64 = 39 and 2625 gives 2624 / 64 = 41.
TEST(ParameterImageValidate, AcceptsExactlyTheChainsEndingInBlock40) {
    using Change = std::function<void(ParameterImage&)>;
    // The count and size are changed in an otherwise built image, which moves the point where the
    // walk expects the next header. For header 2603 and size 2 the end is 2603 + 19 + 2 = 2624.
    auto setSize = [](int header, int count, int size) {
        return [=](ParameterImage& image) {
            image[header + 16] = static_cast<std::uint8_t>(count);
            image[header + 17] = static_cast<std::uint8_t>(size >> 8);
            image[header + 18] = static_cast<std::uint8_t>(size & 0xFF);
        };
    };
    struct Case {
        const char* what;
        Change change;
        bool valid;
    };
    const Case cases[] = {
        {"as built", [](ParameterImage&) {}, true},
        {"last identity digit changed", [](ParameterImage& i) { i[41] = '1'; }, false},
        {"trailing space after the identity", [](ParameterImage& i) { i[42] = ' '; }, false},
        {"identity ended by 0xFF", [](ParameterImage& i) { i[42] = 0xFF; }, true},
        {"identity cut short", [](ParameterImage& i) { i[41] = 0; }, false},
        {"first byte 0", [](ParameterImage& i) { i[0] = 0; }, false},
        {"cleared", [](ParameterImage& i) { i.clearImage(); }, false},
        {"identity of 64 characters",
         [](ParameterImage& i) {
             for (int b = 0; b < 64; ++b)
                 i[b] = 'K';
         },
         false},
        {"chain ends with 0xFF", [](ParameterImage& i) { i[2623] = 0xFF; }, true},
        {"chain ends in block 39", [](ParameterImage& i) { i[2543] = 0; }, false},
        {"chain ends at 2560 (block 39)", setSize(2523, 1, 18), false},
        {"chain ends at 2561 (block 40)",
         [&](ParameterImage& i) {
             setSize(2523, 1, 19)(i);
             // Offset 2561 lies inside the old ONOFF_MODE header, on its low size byte, which is
             // 1. It has to be zeroed to end the chain there; the case ending at 2560 needs no
             // such step because the high size byte is already 0.
             i[2561] = 0;
         },
         true},
        {"chain ends at 2624 (block 40)", setSize(2603, 1, 2), true},
        {"chain ends at 2625 (block 41)", setSize(2603, 1, 3), false},
        {"chain runs far into block 41", setSize(2603, 1, 40), false},
        {"record of size 0 (count 0)", setSize(64, 0, 1), false},
        {"record of size 0 (element size 0)", setSize(2603, 1, 0), false},
        {"walk reaches 4096", setSize(2603, 1, 0x0800), false},
        {"walk through a buffer full of names",
         [](ParameterImage& i) {
             for (int b = 64; b < ParameterImage::kBuffer; ++b)
                 i[b] = 'A';
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterImage image;
        buildLikeEditor(image);
        c.change(image);
        EXPECT_EQ(image.validateImage(), c.valid);
    }
}

// An image has blocks 0 to 41. Reading outside them gives 64 zeros and writing outside them
// changes nothing. Block 41 covers offsets 2624 to 2687, so setting it must leave the first 2624
// bytes alone.
TEST(ParameterImageRaw, BlocksAndLoadedBytes) {
    ParameterImage image = defaultImage();
    const auto block0 = image.block(0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block0.data()), 42),
              ParameterImage::dataStructId());
    EXPECT_EQ(image.block(42), (std::array<std::uint8_t, 64>{}));
    EXPECT_EQ(image.block(-1), (std::array<std::uint8_t, 64>{}));

    std::array<std::uint8_t, 64> ones;
    ones.fill(1);
    ParameterImage copy = image;
    copy.setBlock(42, ones); // outside the image: ignored
    copy.setBlock(-1, ones);
    EXPECT_EQ(bytesAt(copy, 0, ParameterImage::kBuffer),
              bytesAt(image, 0, ParameterImage::kBuffer));
    copy.setBlock(41, ones);
    EXPECT_EQ(copy.image().right(64), QByteArray(64, '\1'));
    EXPECT_EQ(copy.image().left(2624), image.image().left(2624));

    // A file longer than the buffer fills it up to 4096; a shorter one leaves the rest.
    ParameterImage loaded;
    loaded.loadBytes(QByteArray(5000, '\2'));
    EXPECT_EQ(bytesAt(loaded, 0, ParameterImage::kBuffer),
              QByteArray(ParameterImage::kBuffer, '\2'));
    loaded.loadBytes(QByteArray(100, '\3'));
    EXPECT_EQ(loaded.at(99), 3);
    EXPECT_EQ(loaded.at(100), 2);
}

} // namespace
} // namespace zalvo
