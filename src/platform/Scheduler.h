#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zalvo {

// Milliseconds on the scheduler's own clock; only differences are meaningful.
using Millis = std::int64_t;

// A timer created by a Scheduler. Fires its callback on the thread that drives the scheduler.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(Millis ms) = 0;
    virtual Millis interval() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    // (Re)starts the timer: the first shot is one interval from now.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setCallback(std::function<void()> callback) = 0;
};

// The one seam for time. The program binds it to Qt's event loop; tests bind it to a virtual
// clock that jumps to the next due timer, so time-outs run in microseconds.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual Millis now() const = 0;

    // A stopped timer; start() arms it.
    virtual std::unique_ptr<Timer> createTimer(Millis interval, std::function<void()> callback,
                                               bool singleShot = false) = 0;

    // The one nested wait of the program: keeps timers and received data flowing until
    // done() holds or `deadline` (absolute, on now()'s clock; negative = none) has passed.
    // Returns done() at the end.
    virtual bool processUntil(const std::function<bool()>& done, Millis deadline = -1) = 0;

    // The program is closing: the wait in progress returns as soon as control comes back to it,
    // and every later wait returns at once, so that nothing holds the exit up.
    virtual void endWaits() = 0;
    virtual bool waitsEnded() const = 0;

    bool waitFor(Millis ms, const std::function<bool()>& done) {
        return processUntil(done, now() + ms);
    }
    void sleepFor(Millis ms) {
        processUntil([] { return false; }, now() + ms);
    }
};

} // namespace zalvo
