/*
 * Measures the processor cost of the link's parts one at a time: the cipher on a block, the
 * decoder on good frames and on noise, and the sender on one command. Keys, streams and objects
 * are prepared before each timed loop, so the loop holds only the call under test. The frame
 * stream is encrypted with the same key that the decoder decrypts with, which lets its frames
 * through to the sinks. No scheduler, serial line or emulated module takes part, so waiting times
 * do not enter the figures.
 */
#include <CommandCatalogue.h>
#include <CommandSender.h>
#include <InboundDecoder.h>
#include <LinkCipher.h>
#include <LinkFrame.h>
#include <Transport.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace zalvo;

namespace {

// Any 16 bytes: the cipher's speed does not depend on the key.
const QByteArray kKey(16, '\x5a');

// Takes every frame and throws it away, so that only the sender's own work is measured.
class NullTransport final : public Transport {
public:
    // Claims the full frame size as written, so the sender sees a complete write, and the compiler
    // must still produce the frame's bytes.
    int writeFrame(const LinkFrame& frame) override {
        benchmark::DoNotOptimize(frame.data());
        return static_cast<int>(frame.size());
    }
    bool isConnected() const override { return true; }
    void setReceiver(Receiver) override {}
};

// Counts what the decoder reports so the dispatch work cannot be optimised away.
class CountingSinks final : public ModuleTextSink, public StatusSink, public BlockAnswerSink {
public:
    void moduleText(ModuleTextKind, const QByteArray& text) override { chars += text.size(); }
    void showModuleStatus(const ModuleStatus& status) override { statuses += status.kind; }
    void blockCompleted() override { ++blocks; }
    qsizetype chars = 0;
    int statuses = 0;
    int blocks = 0;
};

// The body shared by both directions. The block is transformed in place, and its starting bytes
// are 0, 11, 22 up to 165, so each fits a byte.
void cipherBlock(benchmark::State& state, LinkCipher::Direction direction) {
    const LinkCipher cipher(kKey, direction);
    Block16 block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 11);
    for (auto _ : state) {
        cipher.transform(block.data(), block.data()); // chained so every round depends on the last
        benchmark::DoNotOptimize(block);
    }
    // One iteration handles one 16-byte block, so the item rate is blocks per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_LinkCipherEncryptBlock(benchmark::State& state) {
    cipherBlock(state, LinkCipher::Direction::Encrypt);
}
BENCHMARK(BM_LinkCipherEncryptBlock);

void BM_LinkCipherDecryptBlock(benchmark::State& state) {
    cipherBlock(state, LinkCipher::Direction::Decrypt);
}
BENCHMARK(BM_LinkCipherDecryptBlock);

// A stream of the frames a module sends most: texts, status answers and memory blocks.
std::vector<std::uint8_t> validFrameStream(const LinkCipher& encrypt, int frames) {
    std::vector<std::uint8_t> stream;
    // Takes the block by value and sets the first and last byte after the caller has filled the
    // rest, so the cases below only need to write bytes 1 to 14.
    const auto add = [&](Block16 b) {
        b[0] = '[';
        b[15] = ']';
        const LinkFrame f = frameBlock(encrypt, CommandBlock{b});
        stream.insert(stream.end(), f.begin(), f.end());
    };
    // The four kinds take turns, so 1024 frames hold 256 of each, and a BlockHeader frame is
    // always followed by one BlockPiece frame.
    for (int n = 0; n < frames; ++n) {
        Block16 b{};
        switch (n % 4) {
        case 0:
            b[1] = cmd::LongState;
            // Fills bytes 2 to 14 with the 13 letters 'c' to 'o'.
            for (int i = 2; i <= 14; ++i)
                b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('a' + i);
            break;
        case 1:
            b[1] = cmd::Answer;
            b[10] = cmd::StatusMarker;
            b[11] = cmd::AnsShortStatus;
            break;
        case 2:
            b[1] = cmd::BlockHeader;
            // Only the low byte of n is kept: frame 258 carries 2, the same as frame 2.
            b[13] = static_cast<std::uint8_t>(n);
            break;
        default:
            b[1] = cmd::BlockPiece;
            b[2] = 0;
            break;
        }
        add(b);
    }
    return stream;
}

void BM_DecoderValidFrames(benchmark::State& state) {
    const LinkCipher encrypt(kKey, LinkCipher::Direction::Encrypt);
    const LinkCipher decrypt(kKey, LinkCipher::Direction::Decrypt);
    constexpr int kFrames = 1024;
    const std::vector<std::uint8_t> stream = validFrameStream(encrypt, kFrames);
    LinkState link;
    CountingSinks sinks;
    // One counter object stands in three sink places and the other two stay null. The decoder and
    // its link state live across iterations, so each pass over the stream starts from the state
    // that the previous one left.
    InboundDecoder decoder(link, decrypt, {&sinks, &sinks, nullptr, nullptr, &sinks});
    for (auto _ : state)
        decoder.receive(stream.data(), stream.size());
    benchmark::DoNotOptimize(sinks.chars);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    // Counts frames, not passes: every iteration decodes all kFrames of them.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_DecoderValidFrames);

// Line noise: random bytes, with the odd false frame boundary that costs a decryption.
void BM_DecoderRandomGarbage(benchmark::State& state) {
    const LinkCipher decrypt(kKey, LinkCipher::Direction::Decrypt);
    // The fixed seed makes mt19937 give the same bytes in every run, so results can be compared.
    std::mt19937 random(20240601);
    std::vector<std::uint8_t> stream(64 * 1024);
    for (auto& b : stream)
        b = static_cast<std::uint8_t>(random());
    LinkState link;
    CountingSinks sinks;
    InboundDecoder decoder(link, decrypt, {&sinks, &sinks, nullptr, nullptr, &sinks});
    for (auto _ : state)
        decoder.receive(stream.data(), stream.size());
    benchmark::DoNotOptimize(sinks.chars);
    // Only a byte rate is reported, since the noise has no known number of frames.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecoderRandomGarbage);

void BM_SendCommandToNullTransport(benchmark::State& state) {
    const LinkCipher encrypt(kKey, LinkCipher::Direction::Encrypt);
    LinkState link;
    NullTransport transport;
    // The sender gets its transport through a callback, as in the real program, so that the call
    // is part of the measured cost.
    CommandSender sender(link, encrypt, [&transport] { return &transport; });
    for (auto _ : state)
        sender.sendCommand(cmd::ReadBlock, {0, 0, 0, 5, cmd::BlockLengthArgument});
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SendCommandToNullTransport);

} // namespace

BENCHMARK_MAIN();
