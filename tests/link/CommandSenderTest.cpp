/*
 * Checks the frames that leave the link when commands are sent, and the cipher that encrypts them.
 * The sender tests send through a CommandSender into a RecordingTransport, take the frames back
 * out and decrypt them with the same key, so what is expected is written as plaintext blocks. The
 * sender and the test share one LinkState, whose sequenceNumber moves on with short-form commands
 * and stands still for payload commands. The cipher tests need no sender: they use a known answer,
 * round trips and keys of refused lengths.
 */
#include "LinkTestSupport.h"

#include <CommandCatalogue.h>
#include <CommandSender.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// A text of the wrong length fails the test but does not stop it, so the copy is capped at 16
// bytes. A shorter text leaves zeros at the end of the block.
Block16 fromHex(const char* text) {
    const QByteArray bytes = QByteArray::fromHex(text);
    Block16 b{};
    EXPECT_EQ(bytes.size(), 16) << text;
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), 16), b.begin());
    return b;
}

class SenderTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so state and encrypt must stand before
    // sender, which takes both in its constructor.
    LinkState state;
    LinkCipher encrypt{testKey(), LinkCipher::Direction::Encrypt};
    LinkCipher decrypt{testKey(), LinkCipher::Direction::Decrypt};
    RecordingTransport transport;
    CommandSender sender{state, encrypt, [this] { return &transport; }};

    // The plaintext of the n-th frame written, checking the frame's brackets on the way.
    Block16 sentPlaintext(std::size_t n) {
        // at() throws when fewer than n + 1 frames were written, so a missing frame fails the test
        // instead of reading past the vector.
        const LinkFrame& frame = transport.frames.at(n);
        EXPECT_EQ(frame.front(), '{');
        EXPECT_EQ(frame.back(), '}');
        Block16 plain{};
        // The 16 encrypted bytes start at offset 1, after the opening '{'; the brackets of the
        // frame are not encrypted themselves.
        decrypt.transform(frame.data() + 1, plain.data());
        return plain;
    }
};

// --- every command of the catalogue, as the module must see it -----------------------------

struct ShortCommand {
    std::uint8_t code;
    // The five arguments land in plaintext bytes 10 to 14, behind the sequence number in byte 2: a
    // read of block 41 has 0x29 in byte 13 and 0x40 in byte 14.
    CommandBlock::Arguments args;
};
struct PayloadCommand {
    std::uint8_t code;
    // Thirteen bytes fill plaintext bytes 2 to 14, which leaves no room for a sequence number:
    // data piece 3 has its 03 where a short command has 2a.
    CommandBlock::Payload payload;
};
struct CatalogueRow {
    const char* name;
    std::variant<ShortCommand, PayloadCommand> command;
    const char* plaintext; // with sequence number 0x2a for short-form commands
};

// Numbers wider than a byte go high byte first: 300 events is 0x012c, sent as 01 then 2c, and
// event 258 is 0x0102, sent as 01 then 02. The plaintexts are literals, so a changed cmd constant
// or block layout shows up here.
const CatalogueRow kCatalogue[] = {
    {"read block 41", ShortCommand{cmd::ReadBlock, {0, 0, 0, 41, cmd::BlockLengthArgument}},
     "5b1c2a00ffff00ffff0000000029405d"},
    {"read identity block",
     ShortCommand{cmd::ReadBlock, {0, 0, 0, cmd::IdentityBlock, cmd::BlockLengthArgument}},
     "5b1c2a00ffff00ffff00000000fe405d"},
    {"announce block write", ShortCommand{cmd::WriteBlock, {0, 0, 0, 7, cmd::BlockLengthArgument}},
     "5b2d2a00ffff00ffff0000000007405d"},
    {"block data piece 3",
     PayloadCommand{cmd::WriteData,
                    {3, 0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xdb}},
     "5b3d03d0d1d2d3d4d5d6d7d8d9dadb5d"},
    {"block data last piece",
     PayloadCommand{cmd::WriteData,
                    {5, 0xa0, 0xa1, 0xa2, 0xa3, 0x00, 0x00, 0x3c, 0x5e, 0, 0, 0, 0x77}},
     "5b3d05a0a1a2a300003c5e000000775d"},
    {"send 8 events", ShortCommand{cmd::Control, {cmd::FnSendEvents, 0x00, 0x08, 0, 0}},
     "5b242a00ffff00ffff0002000800005d"},
    {"send 300 events", ShortCommand{cmd::Control, {cmd::FnSendEvents, 0x01, 0x2c, 0, 0}},
     "5b242a00ffff00ffff0002012c00005d"},
    {"relay 1 on", ShortCommand{cmd::Control, {cmd::FnRelay, cmd::Relay1On, 0, 0, 0}},
     "5b242a00ffff00ffff0003010000005d"},
    {"relay 1 off", ShortCommand{cmd::Control, {cmd::FnRelay, cmd::Relay1Off, 0, 0, 0}},
     "5b242a00ffff00ffff0003000000005d"},
    {"relay 2 on", ShortCommand{cmd::Control, {cmd::FnRelay, cmd::Relay2On, 0, 0, 0}},
     "5b242a00ffff00ffff0003030000005d"},
    {"relay 2 off", ShortCommand{cmd::Control, {cmd::FnRelay, cmd::Relay2Off, 0, 0, 0}},
     "5b242a00ffff00ffff0003020000005d"},
    {"acknowledge event 258",
     ShortCommand{cmd::Control, {cmd::FnAcknowledgeEvent, 0x01, 0x02, 0, 0}},
     "5b242a00ffff00ffff0004010200005d"},
    {"test report now", ShortCommand{cmd::Control, {cmd::FnTestReport, 0x01, 0x11, 0x22, 0x33}},
     "5b242a00ffff00ffff0005011122335d"},
    {"stop alarm", ShortCommand{cmd::Control, {cmd::FnStopAlarm, 0x01, 0, 0, 0}},
     "5b242a00ffff00ffff0006010000005d"},
    {"announce login",
     ShortCommand{cmd::AnnouncePassword, {cmd::PasswordLogin, 0xff, 0xff, 0xff, 0xff}},
     "5b642a00ffff00ffff0001ffffffff5d"},
    {"announce password change",
     ShortCommand{cmd::AnnouncePassword, {cmd::PasswordChange, 0xff, 0xff, 0xff, 0xff}},
     "5b642a00ffff00ffff0000ffffffff5d"},
    {"password block",
     PayloadCommand{cmd::PasswordBlock,
                    {'1', '2', '3', '4', 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
     "5b243132333400ffffffffffffffff5d"},
};

TEST_F(SenderTest, EveryCatalogueCommandHasItsPlaintext) {
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.name);
        // Without this, sentPlaintext(0) would go on returning the frame of the first row.
        transport.frames.clear();
        // Set again for each row, because a short-form row leaves 0x2b behind.
        state.sequenceNumber = 0x2a;
        Block16 direct{};
        if (const auto* s = std::get_if<ShortCommand>(&row.command)) {
            sender.sendCommand(s->code, s->args);
            // Takes the literal 0x2a, since sendCommand has already moved state.sequenceNumber on.
            direct = CommandBlock::shortForm(s->code, 0x2a, s->args).bytes;
            EXPECT_EQ(state.sequenceNumber, 0x2b);
        } else {
            const auto& p = std::get<PayloadCommand>(row.command);
            sender.sendPayloadCommand(p.code, p.payload);
            direct = CommandBlock::payloadForm(p.code, p.payload).bytes;
            EXPECT_EQ(state.sequenceNumber, 0x2a) << "payload commands carry no number";
        }
        ASSERT_EQ(transport.frames.size(), 1u);
        const Block16 expected = fromHex(row.plaintext);
        EXPECT_EQ(hex(sentPlaintext(0)), hex(expected));
        EXPECT_EQ(hex(direct), hex(expected));
    }
}

TEST_F(SenderTest, SequenceNumberWrapsAndIgnoresPayloadCommands) {
    const CommandBlock::Payload payload{};
    std::vector<int> expectedSequence; // -1: payload frame
    // 300 short commands run past the 256 values of a byte, so n = 255 carries 255, n = 256
    // carries 0 and the last one, n = 299, carries 43.
    for (int n = 0; n < 300; ++n) {
        sender.sendCommand(cmd::Control, {cmd::FnTestReport, 1, 0, 0, 0});
        expectedSequence.push_back(n % 256);
        // The n == 255 case puts a payload frame exactly between number 255 and the wrap to 0. As
        // 255 is no multiple of 7, the first condition would miss that place.
        if (n % 7 == 0 || n == 255) {
            sender.sendPayloadCommand(cmd::PasswordBlock, payload);
            expectedSequence.push_back(-1);
        }
    }
    ASSERT_EQ(transport.frames.size(), expectedSequence.size());
    int shortIndex = 0;
    for (std::size_t i = 0; i < expectedSequence.size(); ++i) {
        const Block16 plain = sentPlaintext(i);
        if (expectedSequence[i] < 0) {
            EXPECT_EQ(plain[2], 0) << "payload byte 0, not a sequence number";
            continue;
        }
        ++shortIndex;
        EXPECT_EQ(plain[2], expectedSequence[i]) << "short command number " << shortIndex;
        if (shortIndex == 1) {
            EXPECT_EQ(plain[2], 0);
        } else if (shortIndex == 256) {
            EXPECT_EQ(plain[2], 255);
        } else if (shortIndex == 257) {
            EXPECT_EQ(plain[2], 0);
        }
    }
}

TEST_F(SenderTest, IdenticalPlaintextsEncryptIdentically) {
    sender.sendPayloadCommand(cmd::WriteData, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    sender.sendPayloadCommand(cmd::WriteData, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // Setting the number back to 9 makes the third read the same plaintext as the first, while the
    // second goes out with 10 and differs in byte 2 alone. Equal plaintexts must give equal frames
    // wherever they stand in the stream, so the cipher may not chain one block to the next.
    state.sequenceNumber = 9;
    sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 3, 0x40});
    sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 3, 0x40}); // number 10
    state.sequenceNumber = 9;
    sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 3, 0x40});
    ASSERT_EQ(transport.frames.size(), 5u);
    EXPECT_EQ(transport.frames[0], transport.frames[1]);
    EXPECT_NE(transport.frames[2], transport.frames[3]) << "only the sequence number differs";
    EXPECT_EQ(transport.frames[2], transport.frames[4]);
    // The sent frame is exactly the block encrypted on its own.
    EXPECT_EQ(
        transport.frames[2],
        frameOf(encrypt, CommandBlock::shortForm(cmd::ReadBlock, 9, {0, 0, 0, 3, 0x40}).bytes));
}

TEST_F(SenderTest, NoTransportOrNotConnectedWritesNothing) {
    int observed = 0;
    sender.setFrameObserver([&](const LinkFrame&) { ++observed; });

    transport.connected = false;
    sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 0, 0x40});
    sender.sendPayloadCommand(cmd::PasswordBlock, {});
    EXPECT_TRUE(transport.frames.empty());

    // A selector that returns null and an empty selector both count as having no transport; the
    // empty one must be tested for before it is called.
    sender.setTransportSelector([]() -> Transport* { return nullptr; });
    sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 0, 0x40});
    sender.setTransportSelector({});
    sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 0, 0x40});
    sender.sendPayloadCommand(cmd::PasswordBlock, {});
    EXPECT_TRUE(transport.frames.empty());
    // The observer is told of written frames only, so none of the five dropped commands reached
    // it.
    EXPECT_EQ(observed, 0);
    // A dropped command still used its number: numbers are never reused.
    EXPECT_EQ(state.sequenceNumber, 3);

    transport.connected = true;
    sender.setTransportSelector([this] { return &transport; });
    sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 0, 0x40});
    ASSERT_EQ(transport.frames.size(), 1u);
    EXPECT_EQ(observed, 1);
    // Three short commands were dropped and took the numbers 0, 1 and 2, so the first frame
    // written carries 3. The two dropped payload commands took none.
    EXPECT_EQ(sentPlaintext(0)[2], 3);
}

// --- the cipher ------------------------------------------------------------------------------

TEST(LinkCipherTest, Fips197KnownAnswer) {
    // Key, plaintext and ciphertext are the AES-128 example of FIPS 197. A round trip alone would
    // also pass with a cipher that is wrong in the same way in both directions.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const Block16 plain = fromHex("00112233445566778899aabbccddeeff");
    const Block16 cipher = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    const LinkCipher encrypt(key, LinkCipher::Direction::Encrypt);
    const LinkCipher decrypt(key, LinkCipher::Direction::Decrypt);
    EXPECT_EQ(hex(encrypt.transform(plain)), hex(cipher));
    EXPECT_EQ(hex(decrypt.transform(cipher)), hex(plain));
    // Each block stands alone: a second use gives the same answer.
    EXPECT_EQ(hex(encrypt.transform(plain)), hex(cipher));
}

TEST(LinkCipherTest, RoundTripAndInPlace) {
    const LinkCipher encrypt(testKey(), LinkCipher::Direction::Encrypt);
    const LinkCipher decrypt(testKey(), LinkCipher::Direction::Decrypt);
    // A fixed seed makes the 200 blocks the same in each run, so a failure can be repeated. The
    // bytes come from bits 16 to 23, because the low bits of such a generator repeat after a short
    // period.
    std::uint32_t seed = 12345;
    for (int n = 0; n < 200; ++n) {
        Block16 plain{};
        for (auto& b : plain) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        const Block16 cipher = encrypt.transform(plain);
        EXPECT_NE(cipher, plain);
        EXPECT_EQ(decrypt.transform(cipher), plain);
        Block16 inPlace = plain;
        // Input and output are the same buffer here, so transform may not depend on the input
        // after it has begun to write.
        encrypt.transform(inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, cipher);
    }
}

TEST(LinkCipherTest, RefusesKeysOfOtherLengths) {
    // 15 and 17 lie on either side of the 16 bytes required. 32 is a valid AES-256 key length and
    // is refused all the same, as the link uses AES-128.
    for (int length : {0, 15, 17, 32}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(LinkCipher(QByteArray(length, 'k'), LinkCipher::Direction::Encrypt),
                     std::invalid_argument);
    }
}

} // namespace
