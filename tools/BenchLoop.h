#pragma once

#include <Scheduler.h>

#include <functional>
#include <memory>

namespace zalvo {

// Which row of the values file the module at the bench gets, and when the bench is done. A row
// goes to the next module until one is verified with it: a module that failed leaves its row
// to the one plugged in after it (the same module again, or another in its place), so that no
// row is skipped and none is given twice.
class BenchSlots {
public:
    // `rows`: the values file's rows (0: no file, no limit); `count`: --count (0: none).
    BenchSlots(int rows, int count) : rows_(rows), count_(count) {}

    // The slot (the values row, from 1) of the next or present module.
    int slot() const { return verified_ + 1; }
    // Modules plugged in for this slot so far.
    int tries() const { return tries_; }
    // How many slots the bench has; 0 when it runs until it is stopped.
    int total() const;
    int verified() const { return verified_; }
    bool full() const { return total() > 0 && verified_ >= total(); }

    void plugged() { ++tries_; }
    void ended(bool verified);

private:
    int rows_;
    int count_;
    int verified_ = 0;
    int tries_ = 0;
};

// The bench's round: wait for a module to be plugged in, have it worked on, wait for it to be
// unplugged, and again, until the slots are full or the bench is stopped. A module counts as
// plugged in once it has been seen for kSettleMs without a break (a connector's bounce, the
// device node before its permissions are set), as unplugged once it is gone.
class BenchLoop {
public:
    static constexpr Millis kPollMs = 200;
    static constexpr Millis kSettleMs = 600;

    struct Hooks {
        std::function<bool()> present; // a module is plugged in now
        std::function<void(int slot, int attempt)> waitingForPlug;
        // Work on the module; moduleEnded() says when that is done.
        std::function<void(int slot, int attempt)> plugged;
        std::function<void(int slot)> waitingForUnplug;
    };

    enum class State { WaitingForPlug, Settling, Working, WaitingForUnplug, Done };

    BenchLoop(Scheduler& scheduler, BenchSlots slots, Hooks hooks);
    void start();
    void moduleEnded(bool verified);
    // No more modules: the bench is done (a module being worked on is the caller's to stop).
    void stop();

    State state() const { return state_; }
    bool done() const { return state_ == State::Done; }
    const BenchSlots& benchSlots() const { return slots_; }

private:
    void poll();
    void waitForPlug();

    Scheduler& scheduler_;
    BenchSlots slots_;
    Hooks hooks_;
    std::unique_ptr<Timer> poll_;
    State state_ = State::WaitingForPlug;
    Millis seenSince_ = 0;
};

} // namespace zalvo
