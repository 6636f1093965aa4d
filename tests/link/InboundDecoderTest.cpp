/*
 * Feeds encrypted frames to an InboundDecoder and checks both what it reports to its sinks and
 * what it leaves in the shared LinkState. A plaintext block is encrypted and bracketed by frameOf,
 * then goes byte by byte into receive(), which finds the frame, decrypts it and acts on the code
 * in byte 1. What a block means also depends on receiveState: the same '$' block is an answer in
 * Idle, the second half of a status in StatusTail and event bytes in EventData. Memory blocks
 * follow their own order, a header and then six pieces, counted by subBlockIndex.
 */
#include "LinkTestSupport.h"

#include <BlockChecksum.h>
#include <CommandCatalogue.h>
#include <InboundDecoder.h>

#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <optional>

using namespace zalvo;
using namespace zalvo::test;

namespace {

using Block64 = std::array<std::uint8_t, 64>;

// The checksum straight from its definition, independent of BlockChecksum.
std::uint32_t referenceChecksum(const Block64& data) {
    // Each byte is XORed with its piece number, counted from 1, plus its position in the piece,
    // and the results are added up. Byte 0 is XORed with 1 + 0 = 1, byte 12 with 2 + 0 = 2 and
    // byte 63 with 6 + 3 = 9.
    std::uint32_t sum = 0;
    for (int k = 0; k < 64; ++k) {
        const int piece = k / 12 + 1;
        const int position = k % 12;
        sum += static_cast<std::uint32_t>((piece + position) ^ data[static_cast<std::size_t>(k)]);
    }
    return sum;
}

// The step 37 is odd, so no two of the 64 bytes are equal modulo 256, and a piece stored in the
// wrong place changes the result. Different seeds give different blocks.
Block64 patternBlock(std::uint8_t seed) {
    Block64 data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(seed + i * 37);
    return data;
}

// Rising values show where each byte of a 13-byte data block ended up: byte i is first + i.
std::array<std::uint8_t, 13> dataBytes(std::uint8_t first) {
    std::array<std::uint8_t, 13> d{};
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<std::uint8_t>(first + i);
    return d;
}

class DecoderTest : public ::testing::Test {
protected:
    // The decoder works on this same state, so a test can both prepare it and read it back. state,
    // decrypt and sinks must stand before decoder, which is built from them.
    LinkState state;
    LinkCipher encrypt{testKey(), LinkCipher::Direction::Encrypt};
    LinkCipher decrypt{testKey(), LinkCipher::Direction::Decrypt};
    RecordingSinks sinks;
    InboundDecoder decoder{state, decrypt, sinks.all()};

    void feedBytes(const std::vector<std::uint8_t>& bytes) {
        decoder.receive(bytes.data(), bytes.size());
    }
    // Encrypts with the key the decoder decrypts with, so tests can be written in plaintext.
    // feedBytes above passes raw bytes on unchanged.
    void feed(const Block16& plain) {
        const LinkFrame frame = frameOf(encrypt, plain);
        decoder.receive(frame.data(), frame.size());
    }

    void header(std::uint8_t blockNumber) { feed(block(cmd::BlockHeader, {{13, blockNumber}})); }
    // Piece `index` (0 to 5) of `data`; the last one carries `checksum`.
    Block16 piece(int index, const Block64& data, std::uint32_t checksum) {
        Block16 b = block(cmd::BlockPiece, {{2, static_cast<std::uint8_t>(index)}});
        // Five pieces of 12 bytes and one of 4 make the 64 bytes. A full piece fills bytes 3 to 14
        // and stops short of the closing bracket in byte 15.
        const int count = index < 5 ? 12 : 4;
        for (int i = 0; i < count; ++i)
            b[static_cast<std::size_t>(3 + i)] = data[static_cast<std::size_t>(index * 12 + i)];
        if (index == 5) {
            // The last piece has its four data bytes in bytes 3 to 6, so the checksum follows in
            // bytes 7 to 10, high byte first: 540 is sent as 00 00 02 1c.
            b[7] = static_cast<std::uint8_t>(checksum >> 24);
            b[8] = static_cast<std::uint8_t>(checksum >> 16);
            b[9] = static_cast<std::uint8_t>(checksum >> 8);
            b[10] = static_cast<std::uint8_t>(checksum);
        }
        return b;
    }
    // Without a checksum the right one is worked out from data; passing one lets a test send data
    // and checksum that do not belong together.
    void sendBlock(std::uint8_t blockNumber, const Block64& data,
                   std::optional<std::uint32_t> checksum = std::nullopt) {
        header(blockNumber);
        for (int i = 0; i < 6; ++i)
            feed(piece(i, data, checksum.value_or(referenceChecksum(data))));
    }

    // The event number stands in bytes 12 and 13, high byte first: 0x0102 is sent as 01 02 and
    // read back as 258.
    void eventHeader(int eventNumber) {
        feed(block(cmd::FullStatus, {{10, '#'},
                                     {11, cmd::AnsEventHeader},
                                     {12, static_cast<std::uint8_t>(eventNumber >> 8)},
                                     {13, static_cast<std::uint8_t>(eventNumber)}}));
    }
};

// --- finding frames in the byte stream --------------------------------------------------------

TEST_F(DecoderTest, FrameIsFoundAfterAnyGarbage) {
    const Block16 text = block(cmd::ShortComment, {{11, 'O'}, {12, 'K'}});
    const LinkFrame frame = frameOf(encrypt, text);
    // The decoder is not reset between the rows, so each prefix also follows what the frame before
    // it left behind.
    const std::vector<std::vector<std::uint8_t>> prefixes = {
        {},
        {0x00},
        {0x7B},                              // a lone '{' just before the real one
        {0x7D, 0x7D, 0x7B, 0x7B},            // brackets out of place
        std::vector<std::uint8_t>(17, 0x7B), // a window full of '{'
        std::vector<std::uint8_t>(frame.begin(), frame.begin() + 10), // a cut-off frame
        std::vector<std::uint8_t>(100, 0x55),
    };
    for (std::size_t n = 0; n < prefixes.size(); ++n) {
        SCOPED_TRACE(n);
        sinks.texts.clear();
        feedBytes(prefixes[n]);
        EXPECT_TRUE(sinks.texts.empty());
        // A frame is 18 bytes long, and the first 17 may not be enough, whatever garbage came
        // before them. Only the byte after that brings the text.
        feedBytes(std::vector<std::uint8_t>(frame.begin(), frame.end() - 1));
        EXPECT_TRUE(sinks.texts.empty()) << "nothing before the closing byte";
        feedBytes({frame.back()});
        ASSERT_EQ(sinks.texts.size(), 1u);
        EXPECT_EQ(sinks.texts[0].text, "OK");
    }
}

TEST_F(DecoderTest, BackToBackFramesAreAllFound) {
    std::vector<std::uint8_t> stream;
    for (char c : std::string("ABCDE")) {
        const LinkFrame f = frameOf(encrypt, block(cmd::ShortState, {{11, std::uint8_t(c)}}));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // All 90 bytes go in with one call, so receive() must go on looking after a frame it has
    // found, and report the texts in the order they came.
    feedBytes(stream);
    ASSERT_EQ(sinks.texts.size(), 5u);
    QByteArray all;
    for (const auto& t : sinks.texts)
        all += t.text;
    EXPECT_EQ(all, "ABCDE");
}

TEST_F(DecoderTest, FalseFramesAreDroppedWithoutStateChange) {
    struct Row {
        const char* name;
        Block16 plain;
    };
    // Each of these would open block 3 if it were accepted, which sets subBlockIndex to 1. The
    // index staying 0 therefore proves that the block was dropped.
    Block16 noClose = block(cmd::BlockHeader, {{13, 3}});
    noClose[15] = 'x';
    Block16 noOpen = block(cmd::BlockHeader, {{13, 3}});
    // '{' brackets the encrypted frame, while the plaintext inside needs '[' in byte 0; one does
    // not stand in for the other.
    noOpen[0] = '{';
    Block16 swapped = block(cmd::BlockHeader, {{13, 3}});
    std::swap(swapped[0], swapped[15]);
    const Row rows[] = {
        {"'[' without ']'", noClose}, {"']' without '['", noOpen}, {"brackets swapped", swapped}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        feed(row.plain);
        EXPECT_EQ(state.subBlockIndex, 0);
        EXPECT_EQ(state.readBlockAddress, 0);
    }
    // Under another key the frame decrypts to noise.
    const LinkCipher otherKey(QByteArray(16, '\x42'), LinkCipher::Direction::Encrypt);
    const LinkFrame foreign = frameOf(otherKey, block(cmd::BlockHeader, {{13, 3}}));
    decoder.receive(foreign.data(), foreign.size());
    EXPECT_EQ(state.subBlockIndex, 0);
    // A good frame whose last byte is not '}' is not a frame.
    LinkFrame unclosed = frameOf(encrypt, block(cmd::BlockHeader, {{13, 3}}));
    // 0x7C is one below '}', which is 0x7D. The encrypted content is still good, so the closing
    // byte alone decides here.
    unclosed[17] = 0x7C;
    decoder.receive(unclosed.data(), unclosed.size());
    EXPECT_EQ(state.subBlockIndex, 0);
    EXPECT_TRUE(sinks.nothingReported());
}

// --- module texts -----------------------------------------------------------------------------

struct TextRow {
    const char* name;
    Block16 plain;
    // When this is empty, the loop expects no report at all and does not look at text.
    std::optional<ModuleTextKind> kind; // nullopt: nothing written
    QByteArray text;
};

TEST_F(DecoderTest, TextDispatch) {
    using K = ModuleTextKind;
    // Long forms carry text in bytes 2 to 14, 13 characters at most; short forms carry it in bytes
    // 11 to 14 only.
    const std::array<std::uint8_t, 13> hello{'H', 'e', 'l', 'l', 'o', ',', ' ',
                                             'w', 'o', 'r', 'l', 'd', '!'};
    // Zero bytes are left out wherever they stand and do not end the text, so these 13 bytes give
    // "ABCD". A text with nothing left is not reported.
    const std::array<std::uint8_t, 13> gappy{0, 'A', 0, 0, 'B', 0, 0, 0, 'C', 0, 0, 0, 'D'};
    const std::array<std::uint8_t, 13> zeros{};
    // Some codes are matched on their low six bits: 0x61 and 0xA1 both reduce to 0x21 and are
    // comments. The long AT and long DTMF codes are matched on the whole byte, so 0x73 is not
    // taken for 0x33, nor 0x75 for 0x35.
    const std::vector<TextRow> rows = {
        {"short comment OK", block(0x21, {{11, 'O'}, {12, 0}, {13, 'K'}, {14, 0}}), K::Comment,
         "OK"},
        {"short comment ignores bytes 2-10",
         block(0x21, {{2, 'x'}, {10, 'y'}, {11, 'W'}, {12, 'X'}, {13, 'Y'}, {14, 'Z'}}), K::Comment,
         "WXYZ"},
        {"short comment empty", block(0x21, {{2, 'x'}, {10, 'y'}}), std::nullopt, ""},
        {"0x61 is a comment", block(0x61, {{11, 'h'}, {12, 'i'}}), K::Comment, "hi"},
        {"0xA1 is a comment", block(0xA1, {{11, 'h'}}), K::Comment, "h"},
        {"long comment", blockWithData(0x31, hello), K::Comment, "Hello, world!"},
        {"long comment with gaps", blockWithData(0x31, gappy), K::Comment, "ABCD"},
        {"long comment all zero", blockWithData(0x31, zeros), std::nullopt, ""},
        {"short state", block(0x22, {{11, 'S'}, {14, 'T'}}), K::State, "ST"},
        {"0x62 is a state", block(0x62, {{11, 'S'}}), K::State, "S"},
        {"long state", blockWithData(0x32, hello), K::State, "Hello, world!"},
        {"short AT", block(0x23, {{11, 'A'}, {12, 'T'}}), K::AtCommand, "AT"},
        {"0xE3 is a short AT", block(0xE3, {{11, 'A'}}), K::AtCommand, "A"},
        {"long AT", blockWithData(0x33, hello), K::AtCommand, "Hello, world!"},
        {"0x73 is not a long AT", blockWithData(0x73, hello), std::nullopt, ""},
        {"0xB3 is not a long AT", blockWithData(0xB3, hello), std::nullopt, ""},
        {"short DTMF", block(0x25, {{11, '1'}, {12, '#'}}), K::Dtmf, "1#"},
        {"long DTMF", blockWithData(0x35, hello), K::Dtmf, "Hello, world!"},
        {"0x75 is not a long DTMF", blockWithData(0x75, hello), std::nullopt, ""},
        {"raw single-byte characters", block(0x21, {{11, 0xE1}, {12, 0x8A}}), K::Comment,
         QByteArray("\xE1\x8A")},
        {"unknown code 0x20", blockWithData(0x20, hello), std::nullopt, ""},
        {"unknown code 0x00", blockWithData(0x00, hello), std::nullopt, ""},
        {"unknown code 0x3F", blockWithData(0x3F, hello), std::nullopt, ""},
        {"unknown code 0x26", blockWithData(0x26, hello), std::nullopt, ""},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        sinks.texts.clear();
        feed(row.plain);
        if (!row.kind) {
            EXPECT_TRUE(sinks.nothingReported());
            continue;
        }
        ASSERT_EQ(sinks.texts.size(), 1u);
        EXPECT_EQ(sinks.texts[0].kind, *row.kind);
        EXPECT_EQ(sinks.texts[0].text, row.text);
        EXPECT_EQ(sinks.texts[0].text.size(), row.text.size());
    }
    // Neither the texts nor the unknown codes may move the decoder out of Idle, or the next answer
    // would be read as something else.
    EXPECT_EQ(state.receiveState, ReceiveState::Idle);
}

TEST_F(DecoderTest, TextWithoutSinkIsHarmless) {
    // Takes all the sinks away, so each report below has to be skipped while its effect on the
    // state still happens. The recording sinks are no longer attached and must stay empty.
    decoder.setSinks({});
    feed(block(0x21, {{11, 'O'}, {12, 'K'}}));
    feed(block(0x24, {{10, '#'}, {11, 1}}));
    feed(block(0x24, {{10, '#'}, {11, 4}}));
    feed(block(cmd::ResetAnswer, {{11, 0}}));
    sendBlock(1, patternBlock(1));
    EXPECT_TRUE(state.readBlockReady);
    EXPECT_TRUE(state.passwordAccepted);
    EXPECT_TRUE(sinks.nothingReported());
}

// --- status answers ('$' and '4') ---------------------------------------------------------------

TEST_F(DecoderTest, ShortStatusShowsOnce) {
    // Byte 2 of the block below holds 0x77. That is where the tail of a full status carries the
    // arming mode, so a short status must not read it: the 9 set here has to survive.
    state.moduleStatus.armingMode = 9;
    for (const std::uint8_t code : {std::uint8_t{0x24}, std::uint8_t{0x64}}) {
        SCOPED_TRACE(int(code));
        // 0x64 has the same low six bits as 0x24 and must behave in the same way.
        sinks.statuses.clear();
        feed(block(code, {{2, 0x77}, {10, '#'}, {11, 1}, {12, 0x81}, {13, 0x42}, {14, 0x13}}));
        ASSERT_EQ(sinks.statuses.size(), 1u);
        const ModuleStatus& s = sinks.statuses[0];
        EXPECT_EQ(s.marker, '#');
        EXPECT_EQ(s.kind, 1);
        EXPECT_EQ(s.flags, 0x81);
        EXPECT_EQ(s.aux1, 0x42);
        EXPECT_EQ(s.aux2, 0x13);
        EXPECT_EQ(s.armingMode, 9) << "a short status keeps the arming mode";
        EXPECT_EQ(state.receiveState, ReceiveState::Idle);
    }
}

TEST_F(DecoderTest, AnswersThatChangeNothing) {
    struct Row {
        const char* name;
        Block16 plain;
    };
    // A '$' or '4' block counts as an answer only with '#' in byte 10 and an answer number that
    // its code knows: 7 starts a full status under '4' and does nothing under '$'. '4' is matched
    // on the whole byte, so 0x74 and 0xB4 are not taken.
    const Row rows[] = {
        {"'$' without marker", block(0x24, {{10, '!'}, {11, 1}})},
        {"'$' marker, answer 0", block(0x24, {{10, '#'}, {11, 0}})},
        {"'$' marker, answer 2", block(0x24, {{10, '#'}, {11, 2}, {12, 0}, {13, 5}})},
        {"'$' marker, answer 7", block(0x24, {{10, '#'}, {11, 7}})},
        {"'$' marker, answer 8", block(0x24, {{10, '#'}, {11, 8}})},
        {"'$' marker, answer 0xFF", block(0x24, {{10, '#'}, {11, 0xFF}})},
        {"'4' without marker", block(0x34, {{10, '$'}, {11, 7}})},
        {"'4' marker, answer 1", block(0x34, {{10, '#'}, {11, 1}})},
        {"'4' marker, answer 4", block(0x34, {{10, '#'}, {11, 4}})},
        {"0x74 is not '4'", block(0x74, {{10, '#'}, {11, 7}})},
        {"0xB4 is not '4'", block(0xB4, {{10, '#'}, {11, 2}, {13, 1}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one decoder, so each must leave it in Idle for the next row to be tested
        // as an answer.
        feed(row.plain);
        EXPECT_EQ(state.receiveState, ReceiveState::Idle);
        EXPECT_TRUE(sinks.nothingReported());
        EXPECT_EQ(state.moduleStatus.kind, 0);
        EXPECT_FALSE(state.passwordAccepted);
    }
}

TEST_F(DecoderTest, FullStatusThenTailShowsOnceWithArmingMode) {
    // A full status comes in two blocks. This first half is kept in moduleStatus, and the report
    // waits for the '$' block that brings the arming mode.
    feed(block(0x34, {{10, '#'}, {11, 7}, {12, 0x05}, {13, 0x06}, {14, 0x07}}));
    EXPECT_TRUE(sinks.statuses.empty()) << "nothing drawn on the first half";
    EXPECT_EQ(state.receiveState, ReceiveState::StatusTail);
    EXPECT_EQ(state.moduleStatus.kind, 7);
    // '4' blocks of any kind wait for the tail.
    feed(block(0x34, {{10, '#'}, {11, 2}, {13, 1}}));
    // This one is ignored as well: the flags stay 0x05 and are not replaced by 0xEE.
    feed(block(0x34, {{10, '#'}, {11, 7}, {12, 0xEE}}));
    EXPECT_EQ(state.receiveState, ReceiveState::StatusTail);
    EXPECT_EQ(state.moduleStatus.flags, 0x05);
    // Any '$' is the tail, even one that looks like a password answer.
    feed(block(0x24, {{2, 4}, {10, '#'}, {11, 3}}));
    ASSERT_EQ(sinks.statuses.size(), 1u);
    const ModuleStatus& s = sinks.statuses[0];
    EXPECT_EQ(s.marker, '#');
    EXPECT_EQ(s.kind, 7);
    EXPECT_EQ(s.flags, 0x05);
    EXPECT_EQ(s.aux1, 0x06);
    EXPECT_EQ(s.aux2, 0x07);
    EXPECT_EQ(s.armingMode, 4);
    EXPECT_EQ(sinks.passwordNeededCount, 0);
    EXPECT_EQ(state.receiveState, ReceiveState::Idle);
    // Back to normal: the next '$' is an answer again.
    feed(block(0x24, {{10, '#'}, {11, 3}}));
    EXPECT_EQ(sinks.passwordNeededCount, 1);
    EXPECT_EQ(sinks.statuses.size(), 1u);
}

TEST_F(DecoderTest, PasswordAnswers) {
    feed(block(0x24, {{10, '#'}, {11, 3}}));
    EXPECT_EQ(sinks.passwordNeededCount, 1);
    feed(block(0x24, {{10, '#'}, {11, 3}}));
    EXPECT_EQ(sinks.passwordNeededCount, 2) << "every 'needed' answer is reported";

    feed(block(0x24, {{10, '#'}, {11, 4}}));
    // The second acceptance is silent because passwordAccepted is already set; the flag is what
    // keeps the report to one until it is cleared.
    feed(block(0x64, {{10, '#'}, {11, 4}}));
    EXPECT_EQ(sinks.passwordAcceptedCount, 1) << "accepted is reported once";
    EXPECT_TRUE(state.passwordAccepted);
    state.passwordAccepted = false; // a password change clears it
    feed(block(0x24, {{10, '#'}, {11, 4}}));
    EXPECT_EQ(sinks.passwordAcceptedCount, 2);

    feed(block(0x24, {{10, '#'}, {11, 5}}));
    feed(block(0x24, {{10, '#'}, {11, 5}}));
    // Like "needed", and unlike "accepted", this answer is reported each time it comes.
    EXPECT_EQ(sinks.newPasswordTakenCount, 2);
    EXPECT_EQ(state.receiveState, ReceiveState::Idle);
}

TEST_F(DecoderTest, EventLogErased) {
    feed(block(0x24, {{10, '#'}, {11, 6}}));
    EXPECT_EQ(sinks.eventLogErasedCount, 1);
    EXPECT_TRUE(sinks.records.empty());
}

// --- event download ----------------------------------------------------------------------------

TEST_F(DecoderTest, EventHeaderStartsACleanRecord) {
    // Leaves of an earlier event: without a full reset the old bytes and the count of 17 would put
    // the new data in the wrong place.
    state.eventDownload.record.fill(0xAA);
    state.eventDownload.fillCount = 17;
    state.eventDownload.eventRowWriting = true;
    eventHeader(0x0102);
    EXPECT_EQ(state.receiveState, ReceiveState::EventData);
    EXPECT_EQ(state.eventDownload.eventNumber, 258);
    EXPECT_EQ(state.eventDownload.fillCount, 0);
    EXPECT_FALSE(state.eventDownload.eventRowWriting);
    for (std::uint8_t b : state.eventDownload.record)
        EXPECT_EQ(b, 0);
}

TEST_F(DecoderTest, EventRecordCompletesInsideTheThirdBlock) {
    // The same record through '$' blocks only, and with a '4' block in the middle.
    for (const std::uint8_t middle : {std::uint8_t{0x24}, std::uint8_t{0x34}}) {
        SCOPED_TRACE(int(middle));
        sinks.records.clear();
        // A number with the top bit set, 32769, which must come through as a positive value.
        eventHeader(0x8001);
        feed(blockWithData(0x24, dataBytes(0x10)));
        // Each block adds the 13 bytes from its bytes 2 to 14, so the count runs 13, 26 and then
        // reaches 36 within the third block.
        EXPECT_EQ(state.eventDownload.fillCount, 13);
        feed(blockWithData(middle, dataBytes(0x40)));
        EXPECT_EQ(state.eventDownload.fillCount, 26);
        EXPECT_EQ(state.receiveState, ReceiveState::EventData);
        // Third block: its content is data, even with a status marker in it, as long as it
        // carries a possible time stamp (2024/03/07. 14:05:09).
        auto third = dataBytes(0x70);
        const std::uint8_t time[] = {24, 3, 7, 14, 5, 9};
        std::copy(std::begin(time), std::end(time), third.begin());
        // These are bytes 10 and 11 of the block, where an answer has its '#' and its number. It
        // looks like a short status, and only the time stamp at the start of the block tells that
        // it is data.
        third[8] = '#';
        third[9] = 1;
        feed(blockWithData(0x24, third));
        ASSERT_EQ(sinks.records.size(), 1u);
        EXPECT_EQ(sinks.records[0].eventNumber, 0x8001);
        std::array<std::uint8_t, 36> expected{};
        for (int i = 0; i < 13; ++i) {
            expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x10 + i);
            expected[static_cast<std::size_t>(13 + i)] = static_cast<std::uint8_t>(0x40 + i);
        }
        // 26 + 10 = 36: the record takes ten bytes of the third block and drops the last three.
        for (int i = 0; i < 10; ++i)
            expected[static_cast<std::size_t>(26 + i)] = third[static_cast<std::size_t>(i)];
        EXPECT_EQ(hex(sinks.records[0].bytes.data(), 36), hex(expected.data(), 36));
        EXPECT_EQ(state.receiveState, ReceiveState::Idle);
        // Completing a record also clears the count and the number, so a stray block afterwards
        // cannot be added to it.
        EXPECT_EQ(state.eventDownload.fillCount, 0);
        EXPECT_EQ(state.eventDownload.eventNumber, 0);
        EXPECT_TRUE(sinks.statuses.empty());
    }
}

TEST_F(DecoderTest, DollarBlockInEventDataByFillCount) {
    struct Row {
        int fillCount;
        int eventNumber;
        ReceiveState after;
        int fillAfter;
        bool stored;
    };
    // With 21 bytes in, 13 more make 34 and the record stays open; with 23 they make 36 and it is
    // complete. The 22 between them would give 35.
    const Row rows[] = {
        {0, 5, ReceiveState::EventData, 13, false},
        {9, 5, ReceiveState::EventData, 22, false},
        {21, 5, ReceiveState::EventData, 34, false},
        {22, 5, ReceiveState::Idle, 0, false}, // neither rule takes exactly 22: dropped
        {23, 5, ReceiveState::Idle, 0, true},  // 13 more bytes make exactly 36
        {35, 5, ReceiveState::Idle, 0, true},
        {0, 0, ReceiveState::Idle, 0, false}, // no event: back to Idle, nothing taken
        {30, 0, ReceiveState::Idle, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "fill " << row.fillCount << " event " << row.eventNumber);
        sinks.records.clear();
        // The state is set by hand, because 13-byte blocks after a header only give counts such as
        // 0, 13 and 26 and would never reach 21, 22 or 23.
        state.receiveState = ReceiveState::EventData;
        state.eventDownload.fillCount = row.fillCount;
        state.eventDownload.eventNumber = row.eventNumber;
        feed(blockWithData(0x24, dataBytes(1)));
        EXPECT_EQ(state.receiveState, row.after);
        EXPECT_EQ(state.eventDownload.fillCount, row.fillAfter);
        EXPECT_EQ(sinks.records.size(), row.stored ? 1u : 0u);
        if (row.stored) {
            EXPECT_EQ(sinks.records[0].eventNumber, row.eventNumber);
            EXPECT_EQ(state.eventDownload.eventNumber, 0);
            // The record ends with the first bytes of this block.
            EXPECT_EQ(sinks.records[0].bytes[35], 1 + (35 - row.fillCount));
        }
    }
}

// What a lost block of an event lets in, and how each case is kept out of the record.
TEST_F(DecoderTest, ALostEventBlockLetsNothingElseIntoTheRecord) {
    VirtualScheduler clock;
    decoder.setClock(&clock);
    std::vector<int> incomplete;
    sinks.onIncomplete = [&](int n) { incomplete.push_back(n); };
    // Starts with a possible date and time. As the third block it lands at record bytes 26 to 31,
    // where the decoder looks for the time stamp.
    auto plausible = dataBytes(0x70);
    const std::uint8_t time[] = {24, 3, 7, 14, 5, 9};
    std::copy(std::begin(time), std::end(time), plausible.begin());

    // The next event's header, sent again by the module, starts that event afresh.
    eventHeader(4);
    feed(blockWithData(0x24, dataBytes(0x10)));
    feed(blockWithData(0x24, dataBytes(0x20))); // the third block is lost
    // The header comes with 26 of 36 bytes stored. The old part is reported as incomplete under
    // its number and dropped, even though the new header has the same number.
    eventHeader(4);
    EXPECT_EQ(incomplete, std::vector<int>{4});
    EXPECT_EQ(state.eventDownload.eventNumber, 4);
    EXPECT_EQ(state.eventDownload.fillCount, 0);
    feed(blockWithData(0x24, dataBytes(0x10)));
    feed(blockWithData(0x24, dataBytes(0x20)));
    feed(blockWithData(0x24, plausible));
    ASSERT_EQ(sinks.records.size(), 1u);
    // Bytes 0 and 26 show that the record is built from the second sending alone, with the year 24
    // in its proper place.
    EXPECT_EQ(sinks.records[0].bytes[0], 0x10);
    EXPECT_EQ(sinks.records[0].bytes[26], 24);

    // A status push after a partial event: its empty time stamp shows it is no event data.
    sinks.records.clear();
    incomplete.clear();
    eventHeader(5);
    feed(blockWithData(0x24, dataBytes(0x10)));
    feed(blockWithData(0x24, dataBytes(0x20)));
    // With 26 bytes stored, bytes 2 to 7 of this block would be the time stamp. They are all zero,
    // which is no date, so the block is treated as the status it is.
    Block16 status = block(cmd::Answer, {{10, '#'}, {11, cmd::AnsShortStatus}, {12, 0x55}});
    feed(status);
    EXPECT_TRUE(sinks.records.empty());
    EXPECT_EQ(incomplete, std::vector<int>{5});
    ASSERT_EQ(sinks.statuses.size(), 1u);
    EXPECT_EQ(sinks.statuses[0].flags, 0x55);
    EXPECT_EQ(state.receiveState, ReceiveState::Idle);

    // A full status pushed after a partial event is a status, not data.
    incomplete.clear();
    eventHeader(6);
    feed(blockWithData(0x24, dataBytes(0x10)));
    // Here the code and the '#' with the full status number decide, after 13 stored bytes, before
    // any time stamp is due.
    feed(block(cmd::FullStatus, {{10, '#'}, {11, cmd::AnsFullStatus}, {12, 0x66}}));
    EXPECT_EQ(incomplete, std::vector<int>{6});
    EXPECT_EQ(state.receiveState, ReceiveState::StatusTail);
    // The tail is handled as after any full status, so the arming mode comes from byte 2.
    feed(block(cmd::Answer, {{2, 3}}));
    EXPECT_EQ(sinks.statuses.back().armingMode, 3);

    // Blocks that come long after the event's last one belong to a later sending (the header
    // of which was lost): the old part is dropped instead of being completed by them.
    sinks.records.clear();
    incomplete.clear();
    eventHeader(7);
    feed(blockWithData(0x24, dataBytes(0x20)));
    feed(blockWithData(0x24, plausible)); // the first block was lost: 26 bytes now
    // The wait is 500 ms longer than the gap allowed between two blocks. By count alone the next
    // block would fit, since 26 + 13 is more than 36.
    clock.advance(InboundDecoder::kEventBlockGapMs + 500);
    feed(blockWithData(0x24, dataBytes(0x10)));
    EXPECT_TRUE(sinks.records.empty());
    // The late block itself is then event data without a header.
    EXPECT_EQ(incomplete, (std::vector<int>{7, 0}));
    EXPECT_EQ(state.receiveState, ReceiveState::Idle);
}

TEST_F(DecoderTest, EventNumberZeroTakesNoData) {
    // Number 0 means that there is no event, so the header is accepted but the data after it has
    // nowhere to go.
    eventHeader(0);
    EXPECT_EQ(state.receiveState, ReceiveState::EventData);
    feed(blockWithData(0x34, dataBytes(1)));
    // A '4' block leaves the decoder waiting in EventData; the '$' block below takes it back to
    // Idle. Neither adds to fillCount.
    EXPECT_EQ(state.receiveState, ReceiveState::EventData);
    EXPECT_EQ(state.eventDownload.fillCount, 0);
    feed(blockWithData(0x24, dataBytes(1)));
    EXPECT_EQ(state.receiveState, ReceiveState::Idle);
    EXPECT_EQ(state.eventDownload.fillCount, 0);
    EXPECT_TRUE(sinks.records.empty());
}

TEST_F(DecoderTest, BytesPastTheRecordAreDropped) {
    eventHeader(7);
    // The '4' blocks add their bytes but do not complete a record, not even the third one, which
    // brings the count to 39.
    feed(blockWithData(0x34, dataBytes(0x01)));
    feed(blockWithData(0x34, dataBytes(0x21)));
    feed(blockWithData(0x34, dataBytes(0x41)));
    feed(blockWithData(0x34, dataBytes(0x61)));
    EXPECT_EQ(state.receiveState, ReceiveState::EventData);
    EXPECT_EQ(state.eventDownload.fillCount, 52) << "dropped bytes still count";
    // The third block starts at record byte 26, so byte 35 is its tenth, 0x41 + 9 = 0x4A. The
    // three bytes after that are not stored.
    EXPECT_EQ(state.eventDownload.record[35], 0x41 + 9);
    EXPECT_EQ(state.eventDownload.record[36], 0) << "the spare byte is never written";
    // Past 36 a '$' block cannot complete the record any more.
    feed(blockWithData(0x24, dataBytes(0x81)));
    EXPECT_TRUE(sinks.records.empty());
    EXPECT_EQ(state.receiveState, ReceiveState::Idle);
    EXPECT_EQ(state.eventDownload.record[36], 0);
}

// --- memory-block answers ------------------------------------------------------------------------

TEST_F(DecoderTest, CompleteBlockWithGoodChecksum) {
    // Number 0 is the lowest, and 0xFE gives the address 254 * 64 = 16256, which does not fit in a
    // byte.
    for (const std::uint8_t number : {std::uint8_t{0}, std::uint8_t{41}, std::uint8_t{0xFE}}) {
        SCOPED_TRACE(int(number));
        const Block64 data = patternBlock(number);
        // Cleared for each number, because the block before it left the flag set and the check
        // after five pieces would fail.
        state.readBlockReady = false;
        sinks.blockCompletedCount = 0;
        header(number);
        // The index counts from 1 while a block is open, naming the piece expected next, and is 0
        // when no block is open.
        EXPECT_EQ(state.subBlockIndex, 1);
        for (int i = 0; i < 5; ++i)
            feed(piece(i, data, 0));
        EXPECT_FALSE(state.readBlockReady);
        EXPECT_EQ(sinks.blockCompletedCount, 0);
        feed(piece(5, data, referenceChecksum(data)));
        EXPECT_TRUE(state.readBlockReady);
        EXPECT_EQ(sinks.blockCompletedCount, 1);
        EXPECT_EQ(state.lastReadBlock, data);
        EXPECT_EQ(state.readBlockAddress, number * 64);
        EXPECT_EQ(state.subBlockIndex, 0);
        // The sum is still there after the block is closed; the next header starts it again from
        // zero.
        EXPECT_EQ(state.checksumAccumulator, referenceChecksum(data));
    }
}

TEST_F(DecoderTest, OneChangedByteSpoilsTheBlock) {
    const Block64 previous = patternBlock(99);
    // Puts known content into lastReadBlock, so the checks below can tell that a spoiled block did
    // not overwrite it.
    sendBlock(2, previous);
    ASSERT_TRUE(state.readBlockReady);
    const Block64 good = patternBlock(5);
    // These lie on the edges of the pieces: 0 and 11 in the first, 12 at the start of the second,
    // 35 and 59 at the ends of the third and fifth, 60 and 63 in the short last one.
    for (const int position : {0, 11, 12, 35, 59, 60, 63}) {
        for (const bool readyBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << "byte " << position << " ready " << readyBefore);
            Block64 spoiled = good;
            // Changing the lowest bit moves one term of the sum, and so the whole sum, by exactly
            // 1, the smallest error there can be.
            spoiled[static_cast<std::size_t>(position)] ^= 0x01;
            state.readBlockReady = readyBefore;
            sinks.blockCompletedCount = 0;
            sendBlock(3, spoiled, referenceChecksum(good));
            // A failed block leaves the flag as it was, true or false; it does not clear it.
            EXPECT_EQ(state.readBlockReady, readyBefore);
            EXPECT_EQ(state.lastReadBlock, previous);
            EXPECT_EQ(sinks.blockCompletedCount, 0);
            EXPECT_EQ(state.subBlockIndex, 0);
        }
    }
    // A spoiled checksum field is the same.
    state.readBlockReady = false;
    // Only the highest of the four checksum bytes is wrong here, so all 32 bits have to be
    // compared.
    sendBlock(3, good, referenceChecksum(good) ^ 0x01000000);
    EXPECT_FALSE(state.readBlockReady);
}

TEST_F(DecoderTest, PieceOutOfOrderAbandonsTheBlock) {
    const Block64 data = patternBlock(3);
    const std::uint32_t checksum = referenceChecksum(data);
    header(4);
    // After pieces 0 to 2 the decoder expects piece 3. Getting 4 drops the whole block and sets
    // the index back to 0.
    for (const int index : {0, 1, 2, 4})
        feed(piece(index, data, checksum));
    EXPECT_EQ(state.subBlockIndex, 0);
    // The pieces that were still due come too late: with no block open, even the right order is
    // ignored until a header arrives.
    for (const int index : {3, 4, 5})
        feed(piece(index, data, checksum));
    EXPECT_FALSE(state.readBlockReady);
    EXPECT_EQ(sinks.blockCompletedCount, 0);
    // Pieces without a header are dropped as well.
    for (int index = 0; index < 6; ++index)
        feed(piece(index, data, checksum));
    EXPECT_FALSE(state.readBlockReady);
    // The next header starts afresh.
    sendBlock(4, data);
    EXPECT_TRUE(state.readBlockReady);
    EXPECT_EQ(state.lastReadBlock, data);
}

TEST_F(DecoderTest, RepeatedPieceOrNewHeaderRestarts) {
    const Block64 data = patternBlock(8);
    const std::uint32_t checksum = referenceChecksum(data);
    header(1);
    feed(piece(0, data, checksum));
    // Piece 1 is due here, so a second piece 0 is treated like any other piece out of order and is
    // not skipped as a duplicate.
    feed(piece(0, data, checksum)); // repeated
    EXPECT_EQ(state.subBlockIndex, 0);
    // A header in the middle of a block restarts the count and the checksum.
    header(1);
    feed(piece(0, patternBlock(200), 0));
    feed(piece(1, patternBlock(200), 0));
    // The two pieces of the other block are in the sum by now. Had the header not cleared it, this
    // block would fail its checksum.
    sendBlock(6, data);
    EXPECT_TRUE(state.readBlockReady);
    EXPECT_EQ(state.readBlockAddress, 6 * 64);
    EXPECT_EQ(state.lastReadBlock, data);
    // Piece index 255 never matches.
    header(1);
    Block16 wild = piece(0, data, checksum);
    wild[2] = 0xFF;
    feed(wild);
    EXPECT_EQ(state.subBlockIndex, 0);
}

TEST_F(DecoderTest, BlockCodesMatchOnTheLowSixBits) {
    const Block64 data = patternBlock(17);
    const std::uint32_t checksum = referenceChecksum(data);
    // 0xEC and, further down, 0x7C reduce to 0x2C and 0x3C when the top two bits are dropped.
    feed(block(0xEC, {{13, 9}})); // 0x2C with top bits
    for (int i = 0; i < 6; ++i) {
        Block16 p = piece(i, data, checksum);
        p[1] = 0x7C;
        feed(p);
    }
    EXPECT_TRUE(state.readBlockReady);
    EXPECT_EQ(state.readBlockAddress, 9 * 64);
}

// --- write acknowledgements
// ------------------------------------------------------------------------

TEST_F(DecoderTest, ResetAnswerSetsOrClearsWriteAcknowledged) {
    struct Row {
        std::uint8_t byte11;
        bool before;
        bool after;
        const char* line;
    };
    // Byte 11 alone decides: 0 sets the flag and anything else clears it, whatever it was before.
    // Both ways write a line with the byte in decimal.
    const Row rows[] = {
        {0, false, true, "Receive $2F | Byte11: 0"},
        {0, true, true, "Receive $2F | Byte11: 0"},
        {5, true, false, "Receive $2F | Byte11: 5"},
        {5, false, false, "Receive $2F | Byte11: 5"},
        {255, true, false, "Receive $2F | Byte11: 255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        sinks.texts.clear();
        state.writeAcknowledged = row.before;
        feed(block(cmd::ResetAnswer, {{11, row.byte11}}));
        EXPECT_EQ(state.writeAcknowledged, row.after);
        ASSERT_EQ(sinks.texts.size(), 1u);
        // The line goes out under the Dtmf kind, although no DTMF block was received.
        EXPECT_EQ(sinks.texts[0].kind, ModuleTextKind::Dtmf);
        EXPECT_EQ(sinks.texts[0].text, row.line);
    }
}

TEST_F(DecoderTest, WriteAcknowledgement) {
    struct Row {
        std::uint8_t code;
        std::uint8_t byte14;
        bool before;
        bool after;
    };
    // Byte 14 must equal 0x40; having that bit set is not enough, as 0x41 does not set the flag.
    // Any other value leaves the flag alone, unlike the reset answer, which can clear it. 0x5D and
    // 0x9D reduce to 0x1D.
    const Row rows[] = {
        {0x1D, 0x40, false, true}, {0x1D, 0x40, true, true},   {0x1D, 0x00, false, false},
        {0x1D, 0x00, true, true},  {0x1D, 0x41, false, false}, {0x1D, 0xC0, true, true},
        {0x5D, 0x40, false, true}, {0x9D, 0x40, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(row.code) << " byte14 " << int(row.byte14)
                                        << " before " << row.before);
        state.writeAcknowledged = row.before;
        feed(block(row.code, {{14, row.byte14}}));
        EXPECT_EQ(state.writeAcknowledged, row.after);
    }
    EXPECT_TRUE(sinks.nothingReported());
}

// --- BlockChecksum -------------------------------------------------------------------------------

TEST(BlockChecksumTest, KnownAnswers) {
    Block64 zeros{};
    Block64 ones{};
    ones.fill(255);
    // With zero data only the piece and position numbers add up: five full pieces give 12 * p + 66
    // each, 510 together, and the last adds 6 + 7 + 8 + 9 = 30.
    EXPECT_EQ(BlockChecksum::ofBlock(zeros.data()), 540u);
    // XOR with 255 turns each number x into 255 - x, so the sum is 64 * 255 - 540 = 15780.
    EXPECT_EQ(BlockChecksum::ofBlock(ones.data()), 15780u);
    for (const std::uint8_t seed : {1, 77, 200}) {
        const Block64 data = patternBlock(seed);
        EXPECT_EQ(BlockChecksum::ofBlock(data.data()), referenceChecksum(data));
        BlockChecksum pieces;
        // Pieces are numbered from 1 here, while the piece index in a block starts at 0; the
        // offset (p - 1) * 12 makes up for it. Adding piece by piece must give the same sum as
        // ofBlock.
        for (int p = 1; p <= 5; ++p)
            pieces.addPiece(p, data.data() + (p - 1) * 12, 12);
        pieces.addPiece(6, data.data() + 60, 4);
        EXPECT_EQ(pieces.value(), referenceChecksum(data));
        pieces.reset();
        EXPECT_EQ(pieces.value(), 0u);
    }
}

} // namespace
