/*
 * Closes a loop between the program's link and an emulated module, all in virtual time. A command
 * goes from the link's sender through the transport and the line to the module; the answer returns
 * over the line to the link's decoder, which reports to the sinks. The parts share one scheduler,
 * and bytes on the line arrive as it advances, so the helpers that send a command let time pass
 * before they return. A test then looks at what the sinks have recorded.
 */
#pragma once

// The program's real link parts (LinkCore) on a virtual clock, wired through an emulated
// line to an emulated module, with sinks that record what the decoder reports.

#include <EmulatedLine.h>
#include <ModuleFirmware.h>

#include <CommandCatalogue.h>
#include <Configuration.h>
#include <LinkCore.h>
#include <Transport.h>
#include <VirtualScheduler.h>

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace zalvo::sim::test {

// One fixed key for both ends: link and module must be given the same one to understand each
// other.
inline QByteArray testLinkKey() {
    return QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
}
inline const QByteArray kTestPassword = QByteArrayLiteral("4711");

// The program's side of the wire: frames from the sender go onto the line.
class LineTransport final : public Transport {
public:
    explicit LineTransport(EmulatedLine& line) : line_(line) {}
    int writeFrame(const LinkFrame& frame) override {
        line_.sendFromHost(frame.data(), frame.size());
        return static_cast<int>(frame.size());
    }
    bool isConnected() const override { return true; }
    void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }

private:
    EmulatedLine& line_;
    Receiver receiver_;
};

struct RecordingSinks final : ModuleTextSink, StatusSink, PasswordAnswerSink, EventLogSink {
    explicit RecordingSinks(LinkCore& link) : link_(link) {}

    void moduleText(ModuleTextKind kind, const QByteArray& text) override {
        texts.emplace_back(kind, text);
    }
    void showModuleStatus(const ModuleStatus& status) override { statuses.push_back(status); }
    void passwordNeeded() override { ++needed; }
    void passwordAccepted() override { ++accepted; }
    void newPasswordTaken() override { ++taken; }
    void storeEventRecord(int eventNumber, const std::uint8_t* record) override {
        // Copied because the pointer belongs to the caller, which must supply as many bytes as an
        // EventRecord holds.
        EventRecord copy{};
        std::copy_n(record, copy.size(), copy.begin());
        events.emplace_back(eventNumber, copy);
        // The acknowledgement is sent from inside the decoder's callback, with the high byte of
        // the number first: event 300 is 012C in hex and goes out as 01 2C. Clear the flag to see
        // what the module does without it.
        if (acknowledgeEvents)
            link_.sender.sendCommand(
                cmd::Control, {cmd::FnAcknowledgeEvent, static_cast<std::uint8_t>(eventNumber >> 8),
                               static_cast<std::uint8_t>(eventNumber & 0xFF), 0, 0});
    }
    void eventLogErased() override {}

    std::vector<std::pair<ModuleTextKind, QByteArray>> texts;
    std::vector<ModuleStatus> statuses;
    int needed = 0, accepted = 0, taken = 0;
    std::vector<std::pair<int, EventRecord>> events;
    bool acknowledgeEvents = true;

private:
    LinkCore& link_;
};

struct SimBench {
    explicit SimBench(LineOptions lineOptions = LineOptions::instant(),
                      FirmwareOptions firmwareOptions = quietFirmware())
        : link(scheduler, testLinkKey()), line(scheduler, lineOptions), transport(line),
          module(scheduler, testLinkKey(), std::move(firmwareOptions),
                 [this](const std::uint8_t* b, std::size_t n) { line.sendFromModule(b, n); }),
          sinks(link) {
        // The lambdas here and above capture this, so a bench must not be moved or copied once
        // built.
        link.sender.setTransportSelector([this]() -> Transport* { return &transport; });
        // One object serves as four of the sinks; the fifth place stays empty.
        link.decoder.setSinks({&sinks, &sinks, &sinks, &sinks, nullptr});
        line.setModuleReceiver(
            [this](const std::uint8_t* b, std::size_t n) { module.receiveFromHost(b, n); });
        line.setHostReceiver(
            [this](const std::uint8_t* b, std::size_t n) { link.decoder.receive(b, n); });
    }

    // A module that speaks only when spoken to, so tests see their own answers alone.
    static FirmwareOptions quietFirmware() {
        // Static, so that it can be a default argument of the constructor and serve other tests
        // without a bench.
        FirmwareOptions options;
        options.password = kTestPassword;
        options.shortStatusPeriod = 0;
        options.fullStatusPeriod = 0;
        options.eventCount = 20;
        return options;
    }

    void announcePassword(std::uint8_t mode, const QByteArray& password) {
        // The mode goes first and the password follows in a block of its own; settle() then lets
        // the module handle both.
        link.sender.sendCommand(cmd::AnnouncePassword, {mode, 0xFF, 0xFF, 0xFF, 0xFF});
        CommandBlock::Payload payload;
        payload.fill(0xFF);
        // At most 12 characters are used and a longer password is cut. The end mark then falls on
        // index 12 at the latest. "4711" becomes 34 37 31 31 00, with FF in the rest.
        const qsizetype n = std::min<qsizetype>(password.size(), 12);
        std::copy_n(password.begin(), n, payload.begin());
        payload[static_cast<std::size_t>(n)] = 0x00;
        link.sender.sendPayloadCommand(cmd::PasswordBlock, payload);
        settle();
    }
    // Reports no result; the counters in sinks show whether the module accepted the password.
    void login(const QByteArray& password = kTestPassword) {
        announcePassword(cmd::PasswordLogin, password);
    }
    void control(std::uint8_t function, std::uint8_t a1 = 0, std::uint8_t a2 = 0) {
        link.sender.sendCommand(cmd::Control, {function, a1, a2, 0, 0});
        settle();
    }
    std::optional<std::array<std::uint8_t, 64>> read(int block) {
        // The block number is cut to eight bits, so keep it within 0 to 255. The result is empty
        // if the read fails.
        return readModuleBlock(link, static_cast<std::uint8_t>(block), 15, 3);
    }
    // Lets every byte in flight arrive and be answered.
    void settle(Millis ms = 500) { scheduler.advance(ms); }

    // The order of the members matters: each is built after those it refers to and destroyed
    // before them, with the scheduler first in and last out.
    VirtualScheduler scheduler;
    LinkCore link;
    EmulatedLine line;
    LineTransport transport;
    ModuleFirmware module;
    RecordingSinks sinks;
};

} // namespace zalvo::sim::test
