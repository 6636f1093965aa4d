// Read, write and compare of the parameter image against the emulated module, in virtual time.

#include "TransferFixture.h"

#include <BlockChecksum.h>
#include <CommandCatalogue.h>

#include <gtest/gtest.h>

#include <memory>

using namespace zalvo;
using namespace zalvo::test;
using Outcome = ModuleTransfer::Outcome;

namespace {

// Blocks 0 to 40, which is 2624 bytes. Block 41, bytes 2624 to 2687, travels over the link too but
// is not kept by a read.
constexpr int kKept = 41 * 64;

// Passes the program's frames to the module through `edit`, which may change a block or
// drop it (false). Frames are whole and in order on the instant line.
void filterToModule(TransferFixture& f, std::function<bool(CommandBlock&)> edit) {
    // Buffer and cipher are shared pointers because the receiver outlives this function and has to
    // carry both from one call to the next. The fixture is captured by reference, so it must live
    // as long as its line is used.
    auto pending = std::make_shared<std::vector<std::uint8_t>>();
    auto encrypt =
        std::make_shared<LinkCipher>(sim::test::testLinkKey(), LinkCipher::Direction::Encrypt);
    f.bench.line.setModuleReceiver(
        [&f, pending, encrypt, edit](const std::uint8_t* b, std::size_t n) {
            pending->insert(pending->end(), b, b + n);
            // Works through whole 18-byte frames however the bytes arrive: 40 bytes give two
            // frames and leave 4 waiting for the next call.
            while (pending->size() >= 18) {
                CommandBlock block;
                // The enciphered block starts at the second byte of the frame. A frame is
                // decrypted and taken off the buffer before `edit` decides, so a dropped one does
                // not hold up those behind it.
                f.decrypt.transform(pending->data() + 1, block.bytes.data());
                pending->erase(pending->begin(), pending->begin() + 18);
                if (!edit(block))
                    continue;
                // The block is enciphered and framed anew, since `edit` may have changed its plain
                // bytes. Dropped blocks never pass through `encrypt`, so its stream consists of
                // just the frames the module receives.
                const LinkFrame out = frameBlock(*encrypt, block);
                f.bench.module.receiveFromHost(out.data(), out.size());
            }
        });
}

// Works on a copy, so the image passed in stays as it was. The offset is not range-checked.
sim::ModuleImage withByte(sim::ModuleImage image, int offset, std::uint8_t value) {
    image[static_cast<std::size_t>(offset)] = value;
    return image;
}

} // namespace

TEST(ModuleTransfer, ReadFillsTheEditorWithTheModulesImageAndEndsFullAndGreen) {
    TransferFixture f;
    const sim::ModuleImage module = f.bench.module.image();
    // Filled from the block observer, to see the transfer reported as active at each block and not
    // only at its start.
    std::vector<bool> activeDuring;
    f.transfer.setBlockObserver([&](int) { activeDuring.push_back(f.transfer.transferActive()); });

    const auto result = f.transfer.readFromModule();

    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(f.editor.fills, 1);
    EXPECT_TRUE(sameImage(f.editor.values, module, kKept));
    EXPECT_TRUE(sameImage(f.image, module, kKept));
    // What lies behind the kept part must still be zero, which shows that block 41 was not copied
    // into the image.
    for (int i = kKept; i < ParameterImage::kBuffer; ++i)
        ASSERT_EQ(f.image.at(i), 0) << "block 41 is read but not kept, offset " << i;
    // While a read waits for block n the bar stands at n + 2, and once the block is in, at n + 3.
    // The last block, 41, therefore ends at 44, the maximum.
    EXPECT_EQ(f.view.maximum, 44);
    EXPECT_EQ(f.view.position, 44);
    EXPECT_EQ(f.view.color, ProgressColor::Green);
    EXPECT_EQ(f.view.disables, 1);
    EXPECT_TRUE(f.view.buttonsEnabled);
    EXPECT_TRUE(f.view.messages.isEmpty());
    // Exactly 42 calls, one for each of blocks 0 to 41, with the transfer active in each.
    EXPECT_EQ(activeDuring, std::vector<bool>(42, true));
    EXPECT_FALSE(f.transfer.transferActive());
}

TEST(ModuleTransfer, WriteOfAChangedImageReadsBackEqualAndSendsSixPiecesPerBlock) {
    TransferFixture f;
    const int alarmTime = sim::findRecordData(f.bench.module.image(), "ALARMTIME");
    ASSERT_GT(alarmTime, 0);
    // One more than the module's present value, so the write has something to change and the
    // module's image can match only if the new byte arrived.
    const sim::ModuleImage changed = withByte(
        f.bench.module.image(), alarmTime,
        static_cast<std::uint8_t>(f.bench.module.image()[static_cast<std::size_t>(alarmTime)] + 1));
    f.editor.values = imageFrom(changed);
    // Recording starts before the write, so the first request is captured too.
    f.recordSent();

    const auto result = f.transfer.writeToModule();

    ASSERT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(f.view.position, 44);
    EXPECT_EQ(f.view.color, ProgressColor::Green);
    // Compares the whole image, block 41 included: a write sends all 42 blocks although a read
    // keeps only 41.
    EXPECT_EQ(f.bench.module.image(), changed);
    EXPECT_EQ(f.bench.module.blocksWritten(), 42);

    // After the 0x1C of block 0: per block one announcement and pieces 0..5.
    int announcements = 0, pieces = 0;
    // -1 means that no block has been announced yet, so the first announcement expects no pieces
    // before it.
    int block = -1, expectedPiece = 0;
    for (const CommandBlock& b : f.sent) {
        if (b.code() == cmd::WriteBlock) {
            ++announcements;
            // Each later announcement must find the previous block finished, with pieces 0 to 5
            // seen and the counter at 6. The last block has no announcement after it; the total of
            // 42 * 6 = 252 covers that one.
            EXPECT_EQ(expectedPiece, block < 0 ? 0 : 6);
            block = b.bytes[13];
            EXPECT_EQ(block, announcements - 1);
            EXPECT_EQ(b.bytes[14], 0x40);
            expectedPiece = 0;
        } else if (b.code() == cmd::WriteData) {
            ++pieces;
            EXPECT_EQ(b.bytes[2], expectedPiece++);
        }
    }
    // 42 announcements and 252 pieces: 294 command blocks for the whole image.
    EXPECT_EQ(announcements, 42);
    EXPECT_EQ(pieces, 252);

    // Emptied first, so the values compared below can only have come from the module.
    f.editor.values = ParameterImage{};
    ASSERT_EQ(f.transfer.readFromModule().outcome, Outcome::Done);
    EXPECT_TRUE(sameImage(f.editor.values, changed, kKept));
}

// The first half pins checksums as literal bytes; the second uses a patterned block to pin where
// each byte goes.
TEST(ModuleTransfer, LastWritePieceCarriesTheBlockChecksumHighByteFirst) {
    struct Case {
        std::uint8_t fill;
        std::array<std::uint8_t, 4> checksum;
    };
    // The sums are written out instead of computed, so a change in BlockChecksum shows up here. As
    // 32-bit numbers they are 0x0000021C for a block of zeros and 0x00003DA4 for a block of 0xFF.
    for (const Case& c :
         {Case{0x00, {0x00, 0x00, 0x02, 0x1C}}, Case{0xFF, {0x00, 0x00, 0x3D, 0xA4}}}) {
        std::array<std::uint8_t, 64> block;
        block.fill(c.fill);
        const auto pieces = blockWritePieces(block);
        // The first byte of a piece is its index. In the last one, four block bytes follow at 1 to
        // 4, which puts the sum at 5 to 8.
        EXPECT_EQ(pieces[5][0], 5);
        EXPECT_EQ(
            (std::array<std::uint8_t, 4>{pieces[5][5], pieces[5][6], pieces[5][7], pieces[5][8]}),
            c.checksum);
    }
    // Layout: piece j holds bytes 12j..12j+11; the last holds 60..63, the sum, three zeros and
    // block byte 59 left from the fifth piece.
    std::array<std::uint8_t, 64> block;
    // Multiplying by the odd number 7 gives 64 different bytes even after wrapping at 256, so a
    // byte in the wrong place is noticed. Byte 59, for instance, is 416 - 256 = 160.
    for (int i = 0; i < 64; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
    const auto pieces = blockWritePieces(block);
    // Five pieces of 12 carry bytes 0 to 59, which leaves 4 for the sixth.
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(pieces[static_cast<std::size_t>(j)][0], j);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(pieces[static_cast<std::size_t>(j)][static_cast<std::size_t>(1 + i)],
                      block[static_cast<std::size_t>(j * 12 + i)]);
    }
    // The sum comes from the same class the code under test has at hand, so this half checks the
    // layout and relies on the literals above for the value.
    const std::uint32_t sum = BlockChecksum::ofBlock(block.data());
    const CommandBlock::Payload last{5,
                                     block[60],
                                     block[61],
                                     block[62],
                                     block[63],
                                     std::uint8_t(sum >> 24),
                                     std::uint8_t(sum >> 16),
                                     std::uint8_t(sum >> 8),
                                     std::uint8_t(sum),
                                     0,
                                     0,
                                     0,
                                     block[59]};
    EXPECT_EQ(pieces[5], last);
}

TEST(ModuleTransfer, CompareIsGreenWhenEqualAndRedAtTheBlockThatDiffers) {
    TransferFixture f;
    f.editor.values = imageFrom(f.bench.module.image());
    auto equal = f.transfer.compareWithModule();
    EXPECT_EQ(equal.outcome, Outcome::Done);
    EXPECT_EQ(f.view.position, 44);
    EXPECT_EQ(f.view.color, ProgressColor::Green);
    // The editor's values are built into an image once for the whole compare, not once per block.
    EXPECT_EQ(f.editor.builds, 1);

    // One byte changed in the module, in each of a few blocks (41: after the record chain).
    for (const int offset : {64 + 5, 7 * 64 + 63, 40 * 64 + 1, 41 * 64 + 10}) {
        // A fresh fixture for each offset, so that bar, messages and buttons are those of this
        // compare alone.
        TransferFixture g;
        g.editor.values = imageFrom(g.bench.module.image());
        // The editor took its copy before this line, so the two sides differ in this one byte. The
        // XOR flips a single bit and so changes the byte whatever it held.
        g.bench.module.setImage(withByte(g.bench.module.image(), offset,
                                         g.bench.module.image()[std::size_t(offset)] ^ 0x20));
        const auto r = g.transfer.compareWithModule();
        EXPECT_EQ(r.outcome, Outcome::Different) << offset;
        EXPECT_EQ(r.block, offset / 64);
        // The offset counts from the start of the image, not of the block: byte 63 of block 7 is
        // 511.
        EXPECT_EQ(r.offset, offset);
        // The block has arrived before it can be found different, hence + 3: block 7 leaves the
        // bar at 10. No message appears, so the red bar and the result are what tell of the
        // difference.
        EXPECT_EQ(g.view.position, offset / 64 + 3);
        EXPECT_EQ(g.view.color, ProgressColor::Red);
        EXPECT_TRUE(g.view.messages.isEmpty());
        EXPECT_TRUE(g.view.buttonsEnabled);
        EXPECT_FALSE(g.transfer.transferActive());
    }
}

TEST(ModuleTransfer, StopWhileAReadWaitsLeavesEditorAndImageUntouchedAndTheBarRed) {
    TransferFixture f;
    // Differs from the module in byte 100, so that even a partial fill of the editor or the image
    // would be noticed.
    const ParameterImage before = imageFrom(withByte(f.bench.module.image(), 100, 0x5A));
    f.editor.values = before;
    f.image = before;
    // Created ahead of the observer, which starts it by reference. Stop then comes 500 ms into the
    // wait for block 5, in virtual time.
    auto stopLater = f.bench.scheduler.createTimer(
        500, [&] { f.transfer.requestStop(); }, true);
    f.transfer.setBlockObserver([&](int n) {
        // The observer runs once block 4 is in, so silencing the line here lets five blocks
        // through and leaves the sixth unanswered.
        if (n == 4) { // block 5 will not come: the user gives up while waiting for it
            f.bench.line.setSilent(true);
            stopLater->start();
        }
    });
    const Millis start = f.bench.scheduler.now();

    const auto result = f.transfer.readFromModule();

    EXPECT_EQ(result.outcome, Outcome::Stopped);
    EXPECT_EQ(result.block, 5);
    // Well above the 500 ms of the timer and far below the ten seconds a silent module is
    // otherwise given.
    EXPECT_LT(f.bench.scheduler.now() - start, 1500) << "Stop ends the wait at once";
    // Block 5 was awaited but never arrived, so the bar stays at 5 + 2.
    EXPECT_EQ(f.view.position, 7);
    EXPECT_EQ(f.view.color, ProgressColor::Red);
    EXPECT_TRUE(f.view.messages.isEmpty());
    EXPECT_EQ(f.editor.fills, 0);
    // The five blocks already received must not show: editor and image are filled only by a
    // complete read.
    EXPECT_EQ(f.editor.values.image(), before.image());
    EXPECT_EQ(f.image.image(), before.image());
    EXPECT_TRUE(f.view.buttonsEnabled);
    EXPECT_FALSE(f.transfer.transferActive());
}

TEST(ModuleTransfer, SilentModuleGivesNoConnectionAfterTheTenSecondHeaderWait) {
    struct Case {
        const char* name;
        std::function<ModuleTransfer::Result(ModuleTransfer&)> run;
        // Where the bar stands while block 0 is awaited: 2 for read and compare, 1 for write.
        int position;
    };
    const Case cases[] = {
        {"read", [](ModuleTransfer& t) { return t.readFromModule(); }, 2},
        {"write", [](ModuleTransfer& t) { return t.writeToModule(); }, 1},
        {"compare", [](ModuleTransfer& t) { return t.compareWithModule(); }, 2},
    };
    for (const Case& c : cases) {
        TransferFixture f;
        // Needed for the write case, which refuses an invalid image before it sends anything.
        f.editor.values = imageFrom(f.bench.module.image());
        f.bench.line.setSilent(true);
        const Millis start = f.bench.scheduler.now();
        const auto r = c.run(f.transfer);
        const Millis waited = f.bench.scheduler.now() - start;
        EXPECT_EQ(r.outcome, Outcome::NoConnection) << c.name;
        // Bounds around ten seconds, with some room for the steps of the scheduler. The wait is
        // virtual, so the test itself does not take that long.
        EXPECT_GE(waited, 9900) << c.name;
        EXPECT_LE(waited, 10200) << c.name;
        EXPECT_EQ(f.view.messages, QStringList{QStringLiteral("lbTXT_NO_CONNECTION")}) << c.name;
        EXPECT_EQ(f.view.position, c.position) << c.name;
        EXPECT_EQ(f.view.color, ProgressColor::Red) << c.name;
        EXPECT_TRUE(f.view.buttonsEnabled) << c.name;
        EXPECT_FALSE(f.transfer.transferActive()) << c.name;
        EXPECT_EQ(f.editor.fills, 0) << c.name;
    }
}

// Bit errors alone, lost bytes alone and both together, each over 40 seeds, make 120 runs. A run
// may succeed or fail, but the data must be right in either case.
TEST(ModuleTransfer, NoisyLineEndsWithTheRightDataOrARedBarNeverWithWrongData) {
    struct Rates {
        double bitErrors;
        double drops;
    };
    int done = 0, failed = 0;
    for (const Rates rates : {Rates{2e-3, 0}, Rates{0, 2e-3}, Rates{1e-2, 5e-3}}) {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            sim::LineOptions line = sim::LineOptions::instant();
            // The seed fixes the line's random choices, so a failing run can be repeated from the
            // number in the message.
            line.seed = seed;
            TransferFixture f(line);
            const sim::ModuleImage module = f.bench.module.image();
            // Differs from the module in byte 200, so a failed read that leaked data into the
            // editor would show.
            const ParameterImage before = imageFrom(withByte(module, 200, 0x11));
            f.editor.values = before;
            // The noise is switched on only after the fixture has been built.
            f.bench.line.setBitErrorRate(rates.bitErrors);
            f.bench.line.setDropRate(rates.drops);

            const auto read = f.transfer.readFromModule();
            if (read.ok()) {
                ++done;
                ASSERT_TRUE(sameImage(f.editor.values, module, kKept)) << "seed " << seed;
                ASSERT_EQ(f.view.color, ProgressColor::Green);
            } else {
                ++failed;
                // A failed read must leave the editor exactly as it was, with no fill at all.
                ASSERT_EQ(f.editor.values.image(), before.image()) << "seed " << seed;
                ASSERT_EQ(f.editor.fills, 0);
                ASSERT_EQ(f.view.color, ProgressColor::Red);
            }

            // A write under the same noise: acknowledged blocks are in the module as sent.
            ParameterImage next = imageFrom(module);
            // Flips the lowest bit, so the image to write differs from what the module holds.
            next[sim::findRecordData(module, "ALARMTIME")] ^= 1;
            f.editor.values = next;
            const auto write = f.transfer.writeToModule();
            const sim::ModuleImage now = f.bench.module.image();
            // On failure `block` names the block that was not acknowledged, so those before it
            // must be in place: stopping at block 5 compares the first 320 bytes. A negative block
            // is raised to 0, since it would otherwise turn into a huge length for memcmp.
            const int written = write.ok() ? 42 : std::max(write.block, 0);
            ASSERT_EQ(std::memcmp(now.data(), next.data(), std::size_t(written) * 64), 0)
                << "seed " << seed;
            // Only Failed is tied to the red bar here; the other unsuccessful outcomes pass
            // without a look at the colour.
            if (!write.ok() && write.outcome == Outcome::Failed) {
                ASSERT_EQ(f.view.color, ProgressColor::Red);
            }

            // A compare under noise is green only when the module holds what the editor does.
            const auto compare = f.transfer.compareWithModule();
            // The write before may have stopped halfway, so equality is not a given. A failed
            // compare is accepted; a green one must be true.
            if (compare.ok()) {
                ASSERT_TRUE(sameImage(next, f.bench.module.image(), ParameterImage::kSize));
            }
        }
    }
    // Both counts must be above zero, or one of the branches above was never exercised and the
    // rates no longer suit the test.
    EXPECT_GT(done, 0);
    EXPECT_GT(failed, 0);
}

TEST(ModuleTransfer, BlockAnsweredUnderAnotherAddressStopsTheReadAtOnce) {
    TransferFixture f;
    const ParameterImage before = imageFrom(withByte(f.bench.module.image(), 70, 0x33));
    f.editor.values = before;
    f.image = before;
    // The request for block 2 reaches the module as one for block 3, so the answer is well formed
    // but carries the wrong address.
    filterToModule(f, [](CommandBlock& b) {
        if (b.code() == cmd::ReadBlock && b.bytes[13] == 2)
            b.bytes[13] = 3;
        return true;
    });
    const auto r = f.transfer.readFromModule();
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.block, 2);
    // Block 2 was still awaited, hence 2 + 2.
    EXPECT_EQ(f.view.position, 4);
    EXPECT_EQ(f.view.color, ProgressColor::Red);
    EXPECT_EQ(f.editor.values.image(), before.image());
    EXPECT_EQ(f.image.image(), before.image());
}

TEST(ModuleTransfer, UnacknowledgedWriteTriesBlockZeroThreeTimesThenStopsRed) {
    TransferFixture f;
    f.editor.values = imageFrom(f.bench.module.image());
    int announcements = 0;
    // Announcements are counted and passed on while the data pieces are dropped, so the module
    // knows of the block but never has anything to acknowledge. The comparison adds 1 or 0.
    filterToModule(f, [&](CommandBlock& b) {
        announcements += b.code() == cmd::WriteBlock;
        return b.code() != cmd::WriteData; // the module never gets the data
    });
    const Millis start = f.bench.scheduler.now();
    const auto r = f.transfer.writeToModule();
    const Millis waited = f.bench.scheduler.now() - start;
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.block, 0);
    EXPECT_EQ(announcements, 3);
    // Three tries of 16 seconds each make 48000 ms, accepted from 47700 to 48500. Each try
    // announces the block again, hence the count of three.
    EXPECT_GE(waited, 3 * 16000 - 300);
    EXPECT_LE(waited, 3 * 16000 + 500);
    // One step beyond the 1 at which a write without any answer stops: block 0 had been answered
    // before its data went out.
    EXPECT_EQ(f.view.position, 2);
    EXPECT_EQ(f.view.color, ProgressColor::Red);
    EXPECT_TRUE(f.view.messages.isEmpty());
}

TEST(ModuleTransfer, ForeignDataStructIdAsksOnReadAndIsRefusedByWriteAndCompare) {
    // Changes one character of the identification text at the start of the image. In
    // "KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.20" index 40 is the 2 after the dot. The changed
    // image is returned for later comparison.
    const auto foreignModule = [](TransferFixture& f) {
        sim::ModuleImage image = f.bench.module.image();
        image[40] = '2'; // "...PGMv1.10" becomes "...PGMv1.20"
        f.bench.module.setImage(image);
        return image;
    };
    // The program's own text comes first, then the module's; the <lbTXT_...> parts stand for the
    // translated phrases.
    const QString mismatch = QStringLiteral("<lbTXT_INCOMPATIBLE_MODULE> :  ") +
                             QString::fromLatin1(ParameterImage::dataStructId()) +
                             QStringLiteral("  <-->  KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.20");
    // The question appears with either answer, which decides only whether the read goes on.
    for (const bool yes : {false, true}) {
        TransferFixture f;
        const sim::ModuleImage module = foreignModule(f);
        const ParameterImage before = imageFrom(withByte(module, 300, 1));
        f.editor.values = before;
        f.view.answerYes = yes;
        const auto r = f.transfer.readFromModule();
        EXPECT_EQ(f.view.questions,
                  QStringList{mismatch + QStringLiteral("   <lbTXT_READ_DATA_ANYHOW>")});
        EXPECT_TRUE(f.view.messages.isEmpty());
        if (yes) {
            EXPECT_EQ(r.outcome, Outcome::Done);
            EXPECT_EQ(f.view.color, ProgressColor::Green);
            // The module's image is taken over as it is, foreign identification included.
            EXPECT_TRUE(sameImage(f.editor.values, module, kKept));
        } else {
            EXPECT_EQ(r.outcome, Outcome::Declined);
            EXPECT_EQ(f.view.color, ProgressColor::Red);
            EXPECT_EQ(f.editor.values.image(), before.image());
        }
    }
    for (const bool write : {true, false}) {
        TransferFixture f;
        // Copied before the module becomes foreign, so the editor keeps the identification the
        // program expects.
        f.editor.values = imageFrom(f.bench.module.image());
        foreignModule(f);
        f.recordSent();
        const auto r = write ? f.transfer.writeToModule() : f.transfer.compareWithModule();
        EXPECT_EQ(r.outcome, Outcome::Mismatch);
        // Write and compare only state the mismatch and leave no choice, hence the empty list of
        // questions.
        EXPECT_EQ(f.view.composed, QStringList{mismatch});
        EXPECT_TRUE(f.view.questions.isEmpty());
        EXPECT_EQ(f.view.position, write ? 1 : 2);
        EXPECT_EQ(f.view.color, ProgressColor::Red);
        EXPECT_EQ(f.sent.size(), 1u) << "nothing after the request for block 0";
        EXPECT_EQ(f.bench.module.blocksWritten(), 0);
    }
}

TEST(ModuleTransfer, MissingLinkOrInvalidImageSendsNothing) {
    struct Case {
        const char* name;
        bool usb;
        // When false, the editor keeps the image it has in a new fixture, which a write refuses to
        // send.
        bool validImage;
        std::function<ModuleTransfer::Result(ModuleTransfer&)> run;
        const char* message;
        // An invalid image is turned down without the bar going red; a missing link does turn it
        // red.
        ProgressColor color;
    };
    const auto read = [](ModuleTransfer& t) { return t.readFromModule(); };
    const auto write = [](ModuleTransfer& t) { return t.writeToModule(); };
    const auto compare = [](ModuleTransfer& t) { return t.compareWithModule(); };
    const Case cases[] = {
        {"read, no USB", false, true, read, "lbTXT_NO_SERIAL_CONN", ProgressColor::Red},
        {"write, no USB", false, true, write, "lbTXT_NO_SERIAL_CONN", ProgressColor::Red},
        {"compare, no USB", false, true, compare, "lbTXT_NO_SERIAL_CONN", ProgressColor::Red},
        {"write, invalid image", true, false, write, "lbTXT_CANNOT_SEND_DATA",
         ProgressColor::Green},
    };
    for (const Case& c : cases) {
        TransferFixture f;
        f.linkStatus.usb = c.usb;
        if (c.validImage)
            f.editor.values = imageFrom(f.bench.module.image());
        // Attached before the run, so an empty list afterwards proves that not one frame left the
        // program.
        f.recordSent();
        const auto r = c.run(f.transfer);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(f.view.messages, QStringList{QString::fromLatin1(c.message)}) << c.name;
        EXPECT_EQ(f.view.color, c.color) << c.name;
        EXPECT_TRUE(f.sent.empty()) << c.name;
        EXPECT_TRUE(f.view.buttonsEnabled) << c.name;
        EXPECT_FALSE(f.transfer.transferActive()) << c.name;
    }
}

TEST(ModuleTransfer, IpModeAnnouncesTheViewModeAndReportsAnUnconfirmedOne) {
    // Confirmed: view mode 3 first, the current mode at the end, probes on the way.
    for (const int which : {0, 1, 2}) {
        // Both relay and fixture are new for each operation, so the announcements and probes
        // counted belong to one transfer.
        TransferFixture f;
        FakeRelay relay;
        f.linkStatus.ip = true;
        f.linkStatus.relayLink = &relay;
        f.editor.values = imageFrom(f.bench.module.image());
        const auto r = which == 0   ? f.transfer.readFromModule()
                       : which == 1 ? f.transfer.writeToModule()
                                    : f.transfer.compareWithModule();
        EXPECT_EQ(r.outcome, Outcome::Done) << which;
        // Exactly two announcements, 3 before the transfer and 1 after it, the same for all three
        // operations.
        EXPECT_EQ(relay.announced, (std::vector<int>{3, 1})) << which;
        EXPECT_EQ(relay.probes, 1 + 8) << which; // before block 0, at blocks 4, 9, ..., 39
    }
    // Not confirmed: read and write say "no connection", compare "no serial connection".
    const char* expected[] = {"lbTXT_NO_CONNECTION", "lbTXT_NO_CONNECTION", "lbTXT_NO_SERIAL_CONN"};
    for (const int which : {0, 1, 2}) {
        TransferFixture f;
        FakeRelay relay;
        // The relay is there but does not confirm the view mode, which ends the operation before
        // any frame is sent.
        relay.confirm = false;
        f.linkStatus.ip = true;
        f.linkStatus.relayLink = &relay;
        f.editor.values = imageFrom(f.bench.module.image());
        f.recordSent();
        const auto r = which == 0   ? f.transfer.readFromModule()
                       : which == 1 ? f.transfer.writeToModule()
                                    : f.transfer.compareWithModule();
        EXPECT_EQ(r.outcome, Outcome::NoConnection) << which;
        EXPECT_EQ(f.view.messages, QStringList{QString::fromLatin1(expected[which])}) << which;
        EXPECT_EQ(f.view.color, ProgressColor::Red) << which;
        EXPECT_TRUE(f.sent.empty()) << which;
        EXPECT_FALSE(f.transfer.transferActive()) << which;
    }
    // IP mode without a connected relay session is a missing link.
    TransferFixture f;
    FakeRelay relay;
    // Unlike an unconfirmed mode, which gives NoConnection, a relay without a session gives
    // NoLink, and this is found before any view mode is announced.
    relay.connected = false;
    f.linkStatus.ip = true;
    f.linkStatus.relayLink = &relay;
    EXPECT_EQ(f.transfer.readFromModule().outcome, Outcome::NoLink);
    EXPECT_TRUE(relay.announced.empty());
}
