#pragma once

#include <HexText.h>

// Helpers of the live-module tests: a link key, a transport that records the plaintext of
// every frame with the virtual time it went out, and frames for feeding the decoder.

#include <CommandBlock.h>
#include <LinkCipher.h>
#include <LinkFrame.h>
#include <Scheduler.h>
#include <Transport.h>

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

namespace zalvo::live {

inline QByteArray liveKey() {
    return QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
}

struct SentBlock {
    Millis at;
    Block16 bytes;
    std::uint8_t code() const { return bytes[1]; }
};

inline std::string hexOf(const std::uint8_t* data, std::size_t count) {
    return test::hexText(data, count);
}

// Takes every frame the sender hands it and keeps its decrypted block.
class DecryptingTransport final : public Transport {
public:
    DecryptingTransport(const Scheduler& scheduler, const QByteArray& key)
        : scheduler_(scheduler), decrypt_(key, LinkCipher::Direction::Decrypt) {}

    int writeFrame(const LinkFrame& frame) override {
        SentBlock sent{scheduler_.now(), {}};
        decrypt_.transform(frame.data() + 1, sent.bytes.data());
        blocks.push_back(sent);
        return static_cast<int>(frame.size());
    }
    bool isConnected() const override { return connected; }
    void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }

    bool connected = true;
    std::vector<SentBlock> blocks;

private:
    const Scheduler& scheduler_;
    LinkCipher decrypt_;
    Receiver receiver_;
};

// An answer of the module as it arrives on the wire.
class ModuleVoice {
public:
    explicit ModuleVoice(const QByteArray& key) : encrypt_(key, LinkCipher::Direction::Encrypt) {}

    // A '$' status answer: '#' in byte 10, `kind` in byte 11, three value bytes.
    LinkFrame statusAnswer(std::uint8_t kind, std::uint8_t b12 = 0, std::uint8_t b13 = 0,
                           std::uint8_t b14 = 0) const {
        CommandBlock block;
        block.bytes[0] = CommandBlock::kOpen;
        block.bytes[1] = 0x24;
        block.bytes[10] = '#';
        block.bytes[11] = kind;
        block.bytes[12] = b12;
        block.bytes[13] = b13;
        block.bytes[14] = b14;
        block.bytes[15] = CommandBlock::kClose;
        return frameBlock(encrypt_, block);
    }

private:
    LinkCipher encrypt_;
};

} // namespace zalvo::live
