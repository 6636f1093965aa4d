#pragma once

#include "EventLogGenerator.h"

#include <CommandBlock.h>
#include <Scheduler.h>

#include <functional>
#include <memory>
#include <vector>

namespace zalvo::sim {

// "Send the last N events": event 1 (the newest) first, each one only after the program has
// acknowledged the one before. An event that is not acknowledged is sent again a few times,
// then the download is given up.
class EventDownloadSession {
public:
    using Send = std::function<void(const CommandBlock& block)>;
    static constexpr Millis kResendMs = 2000;
    static constexpr int kMaxSends = 3;

    EventDownloadSession(Scheduler& scheduler, const std::vector<EventRecord>& log, Send send);
    ~EventDownloadSession();

    void start(int count);
    // The program's acknowledgement; anything but the number in flight is ignored.
    void acknowledge(int number);
    void stop();
    bool isActive() const { return current_ > 0; }
    int currentNumber() const { return current_; }
    void setResendInterval(Millis ms) { resendMs_ = ms; }
    // Every event record sent since the module started, resends included.
    int recordsSent() const { return recordsSent_; }

private:
    void sendCurrent();
    void resend();

    const std::vector<EventRecord>& log_;
    Send send_;
    std::unique_ptr<Timer> resendTimer_;
    Millis resendMs_ = kResendMs;
    int current_ = 0; // event number in flight, 0 = idle
    int last_ = 0;    // last event number to send
    int sends_ = 0;
    int recordsSent_ = 0;
};

} // namespace zalvo::sim
