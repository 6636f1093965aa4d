// libFuzzer harness for InboundDecoder::receiveLinkByte.
//
// The input is a little program that writes the byte stream the decoder sees: raw bytes
// mixed with well-formed frames under the configured link key, so that random input gets
// past the '[' ... ']' check and into the dispatch code. Every sink checks what it is told.

#include "FuzzCheck.h"

#include <BlockChecksum.h>
#include <CommandCatalogue.h>
#include <InboundDecoder.h>
#include <LinkCore.h>

#include <Configuration.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zalvo;

namespace {

using fuzz::fail;

// Works the key out once and keeps it for the run. The fail() call must not return, because the
// next statement dereferences the optional.
const QByteArray& linkKey() {
    static const QByteArray key = [] {
        const auto configured = linkKeyFrom(Configuration::defaults());
        if (!configured)
            fail("the shipped configuration has a link key");
        return *configured;
    }();
    return key;
}

using fuzz::Input;

// One object plays every sink the decoder reports to. It holds a reference to the LinkState the
// decoder works on, so each callback can compare what it is told with the state at that very
// moment. It must therefore be given the same state as the decoder.
class CheckingSinks final : public ModuleTextSink,
                            public StatusSink,
                            public PasswordAnswerSink,
                            public EventLogSink,
                            public BlockAnswerSink {
public:
    explicit CheckingSinks(const LinkState& state) : state_(state) {}

    void moduleText(ModuleTextKind kind, const QByteArray& text) override {
        FUZZ_CHECK(!text.isEmpty());
        FUZZ_CHECK(kind == ModuleTextKind::Comment || kind == ModuleTextKind::State ||
                   kind == ModuleTextKind::AtCommand || kind == ModuleTextKind::Dtmf);
        // Text with this prefix leaves before the length and NUL checks below, which hold only for
        // text taken straight from a block.
        if (text.startsWith("Receive $2F | Byte11: ")) {
            FUZZ_CHECK(kind == ModuleTextKind::Dtmf);
            return;
        }
        // 13 is the room in a 16-byte block between the code byte and the closing bracket, bytes 2
        // to 14.
        FUZZ_CHECK(text.size() <= 13);
        FUZZ_CHECK(!text.contains('\0'));
    }
    void showModuleStatus(const ModuleStatus& status) override {
        FUZZ_CHECK(status.marker == cmd::StatusMarker);
        FUZZ_CHECK(state_.receiveState == ReceiveState::Idle);
    }
    void passwordNeeded() override {}
    void passwordAccepted() override {
        // Nothing in this harness clears PasswordAccepted, so it is reported at most once.
        FUZZ_CHECK(state_.passwordAccepted);
        // The count is raised inside the check itself, so FUZZ_CHECK has to evaluate its argument
        // exactly once.
        FUZZ_CHECK(++accepted_ == 1);
    }
    void newPasswordTaken() override {}
    void storeEventRecord(int eventNumber, const std::uint8_t* record) override {
        FUZZ_CHECK(eventNumber > 0 && eventNumber <= 0xFFFF);
        FUZZ_CHECK(state_.eventDownload.fillCount == EventDownload::kRecordSize);
        // The sink must be handed the state's own buffer, already full, and not a copy of it.
        FUZZ_CHECK(record == state_.eventDownload.record.data());
    }
    void eventLogErased() override {}
    // Fixes the order of work in the decoder: the flag, the copy in lastReadBlock and the checksum
    // must all be in place before this call.
    void blockCompleted() override {
        FUZZ_CHECK(state_.readBlockReady);
        FUZZ_CHECK(state_.lastReadBlock == state_.readBlockData);
        FUZZ_CHECK(BlockChecksum::ofBlock(state_.lastReadBlock.data()) ==
                   state_.checksumAccumulator);
        ++blocks;
    }

    int blocks = 0;

private:
    const LinkState& state_;
    int accepted_ = 0;
};

// Collects the byte stream for one input. The cipher is kept by reference and must outlive the
// writer.
class StreamWriter {
public:
    explicit StreamWriter(const LinkCipher& encrypt) : encrypt_(encrypt) {}

    void raw(std::uint8_t b) { bytes.push_back(b); }
    void frame(const Block16& plain) {
        const LinkFrame f = frameBlock(encrypt_, CommandBlock{plain});
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    // Draws 13 bytes of input for positions 2 to 14; the brackets and the code stay fixed.
    void frame(std::uint8_t code, Input& in) {
        Block16 b = bracketed(code);
        for (int i = 2; i <= 14; ++i)
            b[static_cast<std::size_t>(i)] = in.next();
        frame(b);
    }
    // Bytes 2 to 14 start as zero, so a caller sets only the fields it needs.
    static Block16 bracketed(std::uint8_t code) {
        Block16 b{};
        b[0] = CommandBlock::kOpen;
        b[1] = code;
        b[15] = CommandBlock::kClose;
        return b;
    }

    std::vector<std::uint8_t> bytes;

private:
    const LinkCipher& encrypt_;
};

// Codes the decoder knows, with and without their top bits.
constexpr std::uint8_t kCodes[16] = {0x21, 0x31, 0x22, 0x32, 0x23, 0x33, 0x25, 0x35,
                                     0x24, 0x34, 0x2C, 0x2F, 0x3C, 0x1D, 0x64, 0x73};

// Writes a 64-byte block as a header and six pieces. Bit 0 of flags flips one checksum bit, so
// that the mismatch path is reached too; bit 1 misnumbers a piece.
void memoryBlock(StreamWriter& out, Input& in, std::uint8_t flags) {
    std::array<std::uint8_t, 64> data{};
    for (auto& b : data)
        b = in.next();
    std::uint32_t checksum = BlockChecksum::ofBlock(data.data());
    if (flags & 0x01)
        checksum ^= 1u << (in.next() & 31);
    Block16 header = StreamWriter::bracketed(cmd::BlockHeader);
    header[13] = in.next();
    out.frame(header);
    for (int piece = 0; piece < 6; ++piece) {
        Block16 b = StreamWriter::bracketed(cmd::BlockPiece);
        // Now and then a piece out of order.
        b[2] = static_cast<std::uint8_t>((flags & 0x02) && piece == 3 ? 4 : piece);
        // Five pieces of 12 bytes and one of 4 make up the 64. The last piece holds data in bytes
        // 3 to 6, which leaves bytes 7 to 10 for the checksum, high byte first.
        const int count = piece < 5 ? 12 : 4;
        std::memcpy(b.data() + 3, data.data() + piece * 12, static_cast<std::size_t>(count));
        if (piece == 5) {
            b[7] = static_cast<std::uint8_t>(checksum >> 24);
            b[8] = static_cast<std::uint8_t>(checksum >> 16);
            b[9] = static_cast<std::uint8_t>(checksum >> 8);
            b[10] = static_cast<std::uint8_t>(checksum);
        }
        out.frame(b);
    }
}

// Writes an event header with two random bytes, then one to four blocks of random content, so that
// a record can be filled across several frames.
void eventDownload(StreamWriter& out, Input& in, std::uint8_t flags) {
    Block16 header = StreamWriter::bracketed(cmd::FullStatus);
    header[10] = cmd::StatusMarker;
    header[11] = cmd::AnsEventHeader;
    header[12] = in.next();
    header[13] = in.next();
    out.frame(header);
    const int blocks = 1 + (flags & 0x03);
    const std::uint8_t kinds = in.next(); // bit n set: block n is a '4', else a '$'
    for (int n = 0; n < blocks; ++n)
        out.frame(((kinds >> n) & 1) ? cmd::FullStatus : cmd::Answer, in);
}

void statusAnswer(StreamWriter& out, Input& in, std::uint8_t flags) {
    Block16 b = StreamWriter::bracketed((flags & 1) ? cmd::FullStatus : cmd::Answer);
    for (int i = 2; i <= 14; ++i)
        b[static_cast<std::size_t>(i)] = in.next();
    // Set after the random fill, which would otherwise overwrite the marker and the answer number
    // from 0 to 7.
    b[10] = cmd::StatusMarker;
    b[11] = static_cast<std::uint8_t>((flags >> 1) & 7);
    out.frame(b);
}

// The top two bits of each op byte pick the kind of traffic and the low bits are its parameters.
// For example, 0xC5 is a structured answer, its low bits 01 pick memoryBlock, and flags become
// 0x31, whose bit 0 spoils the checksum.
std::vector<std::uint8_t> buildStream(const LinkCipher& encrypt, Input& in) {
    StreamWriter out(encrypt);
    // Both limits are tested only between operations. The last one may run past 64 KiB, and the
    // helpers count on next() still giving a byte when the input has run out.
    while (!in.empty() && out.bytes.size() < 64 * 1024) {
        const std::uint8_t op = in.next();
        switch (op >> 6) {
        case 0: // raw bytes
            for (int n = (op & 0x3F) + 1; n > 0 && !in.empty(); --n)
                out.raw(in.next());
            break;
        case 1: // a known code with random content
            out.frame(kCodes[op & 0x0F], in);
            break;
        case 2: // any code byte with random content
            out.frame(in.next(), in);
            break;
        default: // a structured answer
            switch (op & 0x03) {
            case 0:
                statusAnswer(out, in, static_cast<std::uint8_t>(op >> 2));
                break;
            case 1:
                memoryBlock(out, in, static_cast<std::uint8_t>(op >> 2));
                break;
            case 2:
                eventDownload(out, in, static_cast<std::uint8_t>(op >> 2));
                break;
            default: { // a frame that must be dropped: bad brackets or a spoiled ciphertext
                Block16 b = StreamWriter::bracketed(in.next());
                // The mask is never zero, so the closing byte is always wrong: op 0xC3 gives 0x30
                // | 1 = 0x31. The block is encrypted afterwards, so the fault shows only once it
                // is decrypted.
                b[15] = static_cast<std::uint8_t>(CommandBlock::kClose ^ ((op >> 2) | 1));
                out.frame(b);
                break;
            }
            }
            break;
        }
    }
    return out.bytes;
}

// Holds after every single byte, in the middle of a frame as well. A new ReceiveState must be
// added to the list here.
void checkState(const LinkState& state) {
    // Pieces are numbered 0 to 5, so 6 is one past the last.
    FUZZ_CHECK(state.subBlockIndex <= 6);
    FUZZ_CHECK(state.eventDownload.fillCount >= 0);
    FUZZ_CHECK(state.eventDownload.eventNumber >= 0 && state.eventDownload.eventNumber <= 0xFFFF);
    // The element just behind the record must stay zero; a fill that runs one byte too far would
    // show here.
    FUZZ_CHECK(state.eventDownload.record[EventDownload::kRecordSize] == 0);
    FUZZ_CHECK(state.receiveState == ReceiveState::Idle ||
               state.receiveState == ReceiveState::EventData ||
               state.receiveState == ReceiveState::StatusTail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The ciphers are built once from the same key, one for each direction. State, sinks and
    // decoder are new for each input, so no input depends on an earlier one.
    static const LinkCipher encrypt(linkKey(), LinkCipher::Direction::Encrypt);
    static const LinkCipher decrypt(linkKey(), LinkCipher::Direction::Decrypt);

    Input in(data, size);
    const std::vector<std::uint8_t> stream = buildStream(encrypt, in);

    LinkState state;
    CheckingSinks sinks(state);
    InboundDecoder decoder(state, decrypt, {&sinks, &sinks, &sinks, &sinks, &sinks});
    bool readyBefore = false;
    // Bytes go in one at a time so that a broken rule is caught at the byte that caused it.
    for (const std::uint8_t b : stream) {
        const int blocksBefore = sinks.blocks;
        decoder.receiveLinkByte(b);
        checkState(state);
        // ReadBlockReady is only ever set, and only together with a completed block.
        FUZZ_CHECK(!readyBefore || state.readBlockReady);
        // Applies to the byte that turns the flag on: exactly one block must have completed during
        // that call. Once the flag is set, the first term lets later blocks pass.
        FUZZ_CHECK(readyBefore || !state.readBlockReady || sinks.blocks == blocksBefore + 1);
        readyBefore = state.readBlockReady;
    }
    return 0;
}
