/*
 * Runs the scheduler on Qt: a clock that counts from construction, timers wrapping QTimer, and a
 * nested wait that handles events until its condition holds, its deadline passes or waits are
 * ended. Deadlines are absolute times on that clock. Once endWaits has set its flag nothing here
 * clears it, so later waits handle no events and just return their condition.
 */
#include "QtScheduler.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace zalvo {
namespace {

class QtTimer final : public Timer {
public:
    QtTimer(Millis interval, std::function<void()> callback, bool singleShot)
        : callback_(std::move(callback)) {
        timer_.setTimerType(Qt::PreciseTimer);
        // QTimer takes an int here, so an interval must stay below about 24.8 days in
        // milliseconds.
        timer_.setInterval(static_cast<int>(interval));
        timer_.setSingleShot(singleShot);
        // callback_ is looked up at each shot, so setCallback also takes effect on a running
        // timer, and an empty callback is skipped.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (callback_)
                callback_();
        });
    }
    void setInterval(Millis ms) override { timer_.setInterval(static_cast<int>(ms)); }
    Millis interval() const override { return timer_.interval(); }
    void setSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setCallback(std::function<void()> callback) override { callback_ = std::move(callback); }

private:
    QTimer timer_;
    std::function<void()> callback_;
};

} // namespace

QtScheduler::QtScheduler() {
    // elapsed() has no meaning before start(), so the clock must run before the first now().
    clock_.start();
}

Millis QtScheduler::now() const {
    return clock_.elapsed();
}

std::unique_ptr<Timer> QtScheduler::createTimer(Millis interval, std::function<void()> callback,
                                                bool singleShot) {
    return std::make_unique<QtTimer>(interval, std::move(callback), singleShot);
}

// The condition is tested before any event is handled, so a wait whose condition already holds
// returns without running other code.
bool QtScheduler::processUntil(const std::function<bool()>& done, Millis deadline) {
    // A wake-up at the deadline so that WaitForMoreEvents cannot sleep past it.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    QObject::connect(&wake, &QTimer::timeout, [] {});
    while (!done() && !waitsEnded_) {
        if (deadline >= 0) {
            const Millis left = deadline - now();
            if (left <= 0)
                break;
            // Set again each round to the time left: with a deadline of 500 and a clock at 480 it
            // fires in 20 ms.
            wake.start(static_cast<int>(left));
        }
        // Timer callbacks and other handlers run inside this call, so the caller's state may have
        // changed when the wait returns.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Asked once more because the last events may have met the condition just as the deadline
    // passed; done() must therefore bear repeated calls.
    return done();
}

// instance() gives the dispatcher of the calling thread, so the wake-up reaches a wait on that
// thread.
void QtScheduler::endWaits() {
    waitsEnded_ = true;
    // A wait sleeping in WaitForMoreEvents must come round to see the flag.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

} // namespace zalvo
