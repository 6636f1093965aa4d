/*
 * Builds the plain 16-byte blocks and encrypted frames that link tests feed in or compare with,
 * and captures what the code under test sends and reports. A test lays out a block, passes it with
 * a cipher to frameOf(), and afterwards reads the public members of the two recorders. Entries
 * keep their arrival order within one list, but nothing records the order between different lists
 * or counters.
 */
#pragma once

#include <HexText.h>

// Helpers shared by the link tests: a test key, block builders, a recording transport and
// recording decoder sinks.

#include <CommandBlock.h>
#include <DecoderSinks.h>
#include <LinkCipher.h>
#include <LinkFrame.h>
#include <Transport.h>

#include <QByteArray>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zalvo::test {

// Any 16-byte key serves: both directions of a test use the same one.
inline QByteArray testKey() {
    return QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
}

// A bracketed block with `code` in byte 1 and the given (position, value) bytes set.
inline Block16 block(std::uint8_t code,
                     std::initializer_list<std::pair<int, std::uint8_t>> bytes = {}) {
    Block16 b{};
    b[0] = CommandBlock::kOpen;
    b[1] = code;
    b[15] = CommandBlock::kClose;
    // These bytes go in last, so they may replace the code or a bracket: {15, 0} overwrites the
    // closing one. Positions are not checked and must lie in 0 to 15.
    for (const auto& [position, value] : bytes)
        b[static_cast<std::size_t>(position)] = value;
    return b;
}

// A bracketed block with `code` and bytes 2 to 14 taken from `data`.
inline Block16 blockWithData(std::uint8_t code, const std::array<std::uint8_t, 13>& data) {
    Block16 b = block(code);
    // data[0] lands in byte 2 and data[12] in byte 14, so both brackets survive.
    for (std::size_t i = 0; i < data.size(); ++i)
        b[2 + i] = data[i];
    return b;
}

inline LinkFrame frameOf(const LinkCipher& encrypt, const Block16& plain) {
    return frameBlock(encrypt, CommandBlock{plain});
}

inline std::string hex(const std::uint8_t* data, std::size_t count) {
    return test::hexText(data, count);
}
inline std::string hex(const Block16& b) {
    return hex(b.data(), b.size());
}

class RecordingTransport final : public Transport {
public:
    int writeFrame(const LinkFrame& frame) override {
        frames.push_back(frame);
        // The whole frame counts as written even while `connected` is false, so this class cannot
        // play a failed write.
        return static_cast<int>(frame.size());
    }
    bool isConnected() const override { return connected; }
    void setReceiver(Receiver r) override { receiver = std::move(r); }

    bool connected = true;
    std::vector<LinkFrame> frames;
    Receiver receiver;
};

// One object behind every decoder sink, recording what it was told.
class RecordingSinks final : public ModuleTextSink,
                             public StatusSink,
                             public PasswordAnswerSink,
                             public EventLogSink,
                             public BlockAnswerSink {
public:
    struct Text {
        ModuleTextKind kind;
        QByteArray text;
    };
    struct Record {
        int eventNumber;
        std::array<std::uint8_t, 36> bytes;
    };

    void moduleText(ModuleTextKind kind, const QByteArray& text) override {
        texts.push_back({kind, text});
    }
    void showModuleStatus(const ModuleStatus& status) override { statuses.push_back(status); }
    void passwordNeeded() override { ++passwordNeededCount; }
    void passwordAccepted() override { ++passwordAcceptedCount; }
    void newPasswordTaken() override { ++newPasswordTakenCount; }
    void storeEventRecord(int eventNumber, const std::uint8_t* record) override {
        Record r{eventNumber, {}};
        // The bytes are copied, so the entry stays valid whatever the caller does with its buffer
        // later. The pointer must give at least 36 readable bytes.
        std::copy(record, record + r.bytes.size(), r.bytes.begin());
        records.push_back(r);
    }
    void eventLogErased() override { ++eventLogErasedCount; }
    // Goes to the optional hook alone and leaves no trace in the counters, so nothingReported()
    // can still be true after it.
    void eventIncomplete(int eventNumber) override {
        if (onIncomplete)
            onIncomplete(eventNumber);
    }
    std::function<void(int)> onIncomplete;
    void blockCompleted() override { ++blockCompletedCount; }

    // The same object fills all five roles, so it must outlive whatever holds the returned
    // pointers.
    DecoderSinks all() { return {this, this, this, this, this}; }
    bool nothingReported() const {
        return texts.empty() && statuses.empty() && records.empty() && passwordNeededCount == 0 &&
               passwordAcceptedCount == 0 && newPasswordTakenCount == 0 &&
               eventLogErasedCount == 0 && blockCompletedCount == 0;
    }

    std::vector<Text> texts;
    std::vector<ModuleStatus> statuses;
    std::vector<Record> records;
    int passwordNeededCount = 0;
    int passwordAcceptedCount = 0;
    int newPasswordTakenCount = 0;
    int eventLogErasedCount = 0;
    int blockCompletedCount = 0;
};

} // namespace zalvo::test
