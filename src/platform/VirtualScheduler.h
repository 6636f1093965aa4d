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
    // Without a deadline it also stops when no timer is armed, because nothing could ever
    // change done() then; a virtual wait never hangs.
    bool processUntil(const std::function<bool()>& done, Millis deadline = -1) override;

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
    std::uint64_t order_ = 0;
    std::map<Key, class VirtualTimer*> queue_;
};

} // namespace zalvo
