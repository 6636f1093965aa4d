#pragma once

#include <Scheduler.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace zalvo::sim {

struct LineOptions {
    // Each byte takes 10 bit times on the wire and queues behind the one before it.
    bool pacing = true;
    std::uint32_t baud = 19200;
    // The FTDI chip on the module side of the USB cable holds received bytes until 62 are
    // waiting or its latency timer runs out after the first; 0 hands every byte on at once.
    Millis latencyMs = 16;
    int chipBufferSize = 62;
    // Time the module takes before its answer starts on the wire.
    Millis responseDelayMs = 0;
    // Line noise, per byte and in both directions.
    double bitErrorRate = 0.0;
    double dropRate = 0.0;
    std::uint32_t seed = 1;
    // The module's transmit line is dead: nothing it says reaches the host.
    bool silent = false;

    // No pacing, no latency: bytes arrive in the same instant (still from a timer, never
    // inside the sender's call).
    static LineOptions instant() {
        LineOptions options;
        options.pacing = false;
        options.latencyMs = 0;
        return options;
    }
};

// The serial wire between the program and the module, driven by the Scheduler. Delivery is
// always asynchronous: bytes come out of a timer callback, never out of the call that sent
// them, so a receiver may send again from inside its handler.
class EmulatedLine {
public:
    using Receiver = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    EmulatedLine(Scheduler& scheduler, LineOptions options = {});
    ~EmulatedLine();
    EmulatedLine(const EmulatedLine&) = delete;
    EmulatedLine& operator=(const EmulatedLine&) = delete;

    void setModuleReceiver(Receiver receiver) { toModule_.receiver = std::move(receiver); }
    void setHostReceiver(Receiver receiver) { toHost_.receiver = std::move(receiver); }

    void sendFromHost(const std::uint8_t* bytes, std::size_t count);
    void sendFromModule(const std::uint8_t* bytes, std::size_t count);

    // Drops everything on the wire and in the chip buffer (cable pulled).
    void clear();

    const LineOptions& options() const { return options_; }
    void setOptions(const LineOptions& options);
    void setSilent(bool silent) { options_.silent = silent; }
    void setPacing(bool pacing) { options_.pacing = pacing; }
    void setLatency(Millis ms) { options_.latencyMs = ms; }
    void setResponseDelay(Millis ms) { options_.responseDelayMs = ms; }
    void setBitErrorRate(double rate) { options_.bitErrorRate = rate; }
    void setDropRate(double rate) { options_.dropRate = rate; }

    // Bytes put on the wire, dropped ones included (they took their time too).
    std::uint64_t bytesFromHost() const { return toModule_.bytes; }
    std::uint64_t bytesFromModule() const { return toHost_.bytes; }
    // Time the counted bytes occupy at the configured rate: 10 bit times a byte.
    double wireTimeMs() const;
    void resetCounters() { toModule_.bytes = toHost_.bytes = 0; }

private:
    struct InFlight {
        std::int64_t dueNs;
        std::uint8_t byte;
        bool dropped;
    };
    struct Direction {
        std::deque<InFlight> wire;
        std::int64_t busyUntilNs = 0;
        std::uint64_t bytes = 0;
        std::unique_ptr<Timer> timer;
        Receiver receiver;
    };

    void put(Direction& d, const std::uint8_t* bytes, std::size_t count, Millis delayMs);
    void arm(Direction& d);
    std::vector<std::uint8_t> takeDue(Direction& d);
    void arrivedAtModule();
    void arrivedAtChip();
    void flushChip();
    std::int64_t nowNs() const;
    std::int64_t byteNs() const;

    Scheduler& scheduler_;
    LineOptions options_;
    std::mt19937 rng_;
    Direction toModule_;
    Direction toHost_;
    std::vector<std::uint8_t> chip_;
    std::unique_ptr<Timer> latencyTimer_;
};

} // namespace zalvo::sim
