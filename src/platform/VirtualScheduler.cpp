/*
 * Runs timer callbacks in due order on a clock that moves only while processUntil or advance runs.
 * Starting a timer queues a raw pointer to it, and stopping, firing or destroying it takes that
 * out, so the scheduler must outlive its timers. Callbacks run on the caller's stack and may wait
 * themselves.
 */
#include "VirtualScheduler.h"

#include <cstdio>
#include <cstdlib>

namespace zalvo {

class VirtualTimer final : public Timer {
public:
    VirtualTimer(VirtualScheduler& owner, Millis interval, std::function<void()> callback,
                 bool singleShot)
        : owner_(owner), interval_(interval), singleShot_(singleShot),
          callback_(std::move(callback)) {}
    ~VirtualTimer() override { stop(); }

    // An active timer starts over: armed at 0 for 100 and set to 50 at time 60, it is due at 110.
    void setInterval(Millis ms) override {
        interval_ = ms;
        if (active_)
            start();
    }
    Millis interval() const override { return interval_; }
    void setSingleShot(bool singleShot) override { singleShot_ = singleShot; }
    void start() override {
        stop();
        key_ = owner_.arm(this, owner_.now() + (interval_ > 0 ? interval_ : 0));
        active_ = true;
    }
    void stop() override {
        if (active_)
            owner_.disarm(key_);
        active_ = false;
    }
    bool isActive() const override { return active_; }
    void setCallback(std::function<void()> callback) override { callback_ = std::move(callback); }

    // Called by the scheduler after it removed the timer from its queue.
    void fire() {
        active_ = false;
        // A repeating timer waits at least 1; with 0 it would be due again at once and advance(0)
        // would never end.
        if (!singleShot_) {
            // Re-arm before the callback so that a callback may stop or restart it.
            key_ = owner_.arm(this, owner_.now() + (interval_ > 0 ? interval_ : 1));
            active_ = true;
        }
        auto callback = callback_; // the callback may replace itself or delete the timer
        if (callback)
            callback();
    }

private:
    VirtualScheduler& owner_;
    Millis interval_;
    bool singleShot_;
    bool active_ = false;
    VirtualScheduler::Key key_{};
    std::function<void()> callback_;
};

std::unique_ptr<Timer>
VirtualScheduler::createTimer(Millis interval, std::function<void()> callback, bool singleShot) {
    return std::make_unique<VirtualTimer>(*this, interval, std::move(callback), singleShot);
}

// The counter keeps keys unique and fires timers due at the same time in the order they were
// armed.
VirtualScheduler::Key VirtualScheduler::arm(VirtualTimer* timer, Millis due) {
    Key key{due, order_++};
    queue_.emplace(key, timer);
    return key;
}

void VirtualScheduler::disarm(const Key& key) {
    queue_.erase(key);
}

bool VirtualScheduler::fireNext(Millis limit) {
    if (queue_.empty())
        return false;
    auto it = queue_.begin();
    if (limit >= 0 && it->first.first > limit)
        return false;
    // After endWaits, processUntil can move the clock past a queued timer; firing that one late
    // must not turn the clock back.
    if (it->first.first > now_)
        now_ = it->first.first;
    VirtualTimer* timer = it->second;
    // Removed before fire, which may queue the timer under a new key or let the callback delete
    // it.
    queue_.erase(it);
    timer->fire();
    return true;
}

namespace {

void abortOnStall(const char* what) {
    std::fprintf(stderr, "VirtualScheduler: %s\n", what);
    std::abort();
}

VirtualScheduler::StallReporter stallReporter = abortOnStall;

} // namespace

void VirtualScheduler::setStallReporter(StallReporter reporter) {
    stallReporter = reporter ? reporter : abortOnStall;
}

bool VirtualScheduler::processUntil(const std::function<bool()>& done, Millis deadline) {
    while (!done() && !waitsEnded_) {
        if (!fireNext(deadline)) {
            if (deadline < 0)
                stallReporter("a wait without a deadline can never end: no timer is armed");
            break;
        }
    }
    if (deadline >= 0 && now_ < deadline && !done())
        now_ = deadline;
    return done();
}

void VirtualScheduler::advance(Millis ms) {
    const Millis target = now_ + ms;
    while (fireNext(target)) {
    }
    // A callback that waits may already have moved the clock beyond the target.
    if (now_ < target)
        now_ = target;
}

} // namespace zalvo
