/*
 * Runs a bench round as a state machine driven by a poll timer, with the slot bookkeeping kept
 * apart in BenchSlots. poll() moves the state on as a module appears, stays long enough and goes
 * away; while one is worked on it does nothing, and the caller must report the end through
 * moduleEnded(). Only a verified module moves the slot on.
 */
#include "BenchLoop.h"

#include <algorithm>

namespace zalvo {

// With both limits set the smaller holds: 5 rows and a count of 3 give 3. With one at 0 the larger
// is the one that was set, and two zeros give 0.
int BenchSlots::total() const {
    if (rows_ > 0 && count_ > 0)
        return std::min(rows_, count_);
    return std::max(rows_, count_);
}

void BenchSlots::ended(bool verified) {
    if (!verified)
        return;
    ++verified_;
    tries_ = 0;
}

BenchLoop::BenchLoop(Scheduler& scheduler, BenchSlots slots, Hooks hooks)
    : scheduler_(scheduler), slots_(slots), hooks_(std::move(hooks)),
      poll_(scheduler.createTimer(kPollMs, [this] { poll(); })) {}

void BenchLoop::start() {
    if (slots_.full()) {
        state_ = State::Done;
        return;
    }
    waitForPlug();
    poll_->start();
    poll();
}

void BenchLoop::waitForPlug() {
    state_ = State::WaitingForPlug;
    if (hooks_.waitingForPlug)
        hooks_.waitingForPlug(slots_.slot(), slots_.tries() + 1);
}

void BenchLoop::poll() {
    switch (state_) {
    case State::WaitingForPlug:
        if (hooks_.present()) {
            state_ = State::Settling;
            seenSince_ = scheduler_.now();
        }
        break;
    case State::Settling:
        if (!hooks_.present()) {
            state_ = State::WaitingForPlug;
        } else if (scheduler_.now() - seenSince_ >= kSettleMs) {
            state_ = State::Working;
            slots_.plugged();
            hooks_.plugged(slots_.slot(), slots_.tries());
        }
        break;
    case State::WaitingForUnplug:
        if (!hooks_.present())
            waitForPlug();
        break;
    case State::Working:
    case State::Done:
        break;
    }
}

void BenchLoop::moduleEnded(bool verified) {
    if (state_ != State::Working)
        return;
    // Read before ended(), which moves slot() on when the module was verified.
    const int slot = slots_.slot();
    slots_.ended(verified);
    if (slots_.full()) {
        stop();
        return;
    }
    // Pulled out while it was worked on: nothing to wait for.
    if (!hooks_.present()) {
        waitForPlug();
        return;
    }
    state_ = State::WaitingForUnplug;
    if (hooks_.waitingForUnplug)
        hooks_.waitingForUnplug(slot);
}

void BenchLoop::stop() {
    state_ = State::Done;
    poll_->stop();
}

} // namespace zalvo
