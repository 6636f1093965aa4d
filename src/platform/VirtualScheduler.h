#pragma once

#include "Scheduler.h"

#include <cstdint>
#include <map>
#include <utility>

namespace zalvo {

// Deterministic scheduler on a virtual clock: waiting jumps straight to the next due timer.
// Used by tests, benchmarks of the protocol logic and the emulators' own test runs.
class VirtualScheduler final : public Scheduler {
public:
    Millis now() const override { return now_; }
    std::unique_ptr<Timer> createTimer(Millis interval, std::function<void()> callback,
                                       bool singleShot = false) override;
    // A wait without a deadline and with no timer armed could never end in a real program: it
    // is reported to the stall reporter (a test failure) and then abandoned, so that a virtual
    // wait never hangs and never passes unnoticed.
    bool processUntil(const std::function<bool()>& done, Millis deadline = -1) override;
    void endWaits() override { waitsEnded_ = true; }
    bool waitsEnded() const override { return waitsEnded_; }

    using StallReporter = void (*)(const char* what);
    // Process-wide, for test mains; the default prints the report and aborts.
    static void setStallReporter(StallReporter reporter);

    // Runs everything that falls due within the next `ms` and leaves the clock there.
    void advance(Millis ms);
    // Runs what is due now (zero-delay work) without moving the clock.
    void runDue() { advance(0); }
    bool hasPendingTimers() const { return !queue_.empty(); }

private:
    friend class VirtualTimer;
    using Key = std::pair<Millis, std::uint64_t>; // due time, then arming order
    bool fireNext(Millis limit);
    Key arm(class VirtualTimer* timer, Millis due);
    void disarm(const Key& key);

    Millis now_ = 0;
    bool waitsEnded_ = false;
    std::uint64_t order_ = 0;
    std::map<Key, class VirtualTimer*> queue_;
};

} // namespace zalvo
