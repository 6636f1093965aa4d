#pragma once

#include "Scheduler.h"

#include <QElapsedTimer>

namespace zalvo {

// Scheduler bound to QTimer and the Qt event loop of the calling thread.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    Millis now() const override;
    std::unique_ptr<Timer> createTimer(Millis interval, std::function<void()> callback,
                                       bool singleShot = false) override;
    bool processUntil(const std::function<bool()>& done, Millis deadline = -1) override;
    void endWaits() override;
    bool waitsEnded() const override { return waitsEnded_; }

private:
    QElapsedTimer clock_;
    bool waitsEnded_ = false;
};

} // namespace zalvo
