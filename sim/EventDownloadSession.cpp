/*
 * Sends a log one event at a time, event n being log entry n - 1. start() sets the range and sends
 * event 1, acknowledge() moves to the next, and the timer repeats an unanswered one. The log is
 * held by reference, so it must outlive the session; as it may change size meanwhile, the index is
 * checked before each access.
 */
#include "EventDownloadSession.h"

#include "ModuleReplies.h"

#include <algorithm>

namespace zalvo::sim {

EventDownloadSession::EventDownloadSession(Scheduler& scheduler,
                                           const std::vector<EventRecord>& log, Send send)
    : log_(log), send_(std::move(send)), resendTimer_(scheduler.createTimer(
                                             kResendMs, [this] { resend(); }, true)) {}

EventDownloadSession::~EventDownloadSession() = default;

void EventDownloadSession::start(int count) {
    stop();
    // A count above the log's size is cut down to it; a count of 0 or less, or an empty log,
    // leaves the session idle.
    last_ = std::min(count, static_cast<int>(log_.size()));
    if (last_ <= 0)
        return;
    current_ = 1;
    sendCurrent();
}

void EventDownloadSession::acknowledge(int number) {
    // A late second acknowledgement of a resent event carries an old number and must not skip the
    // next event.
    if (current_ == 0 || number != current_)
        return;
    if (current_ >= last_ || current_ >= static_cast<int>(log_.size())) {
        stop();
        return;
    }
    ++current_;
    sendCurrent();
}

void EventDownloadSession::stop() {
    resendTimer_->stop();
    current_ = 0;
    last_ = 0;
    sends_ = 0;
}

void EventDownloadSession::sendCurrent() {
    if (current_ > static_cast<int>(log_.size())) { // the log shrank under us
        stop();
        return;
    }
    sends_ = 1;
    ++recordsSent_;
    for (const CommandBlock& block :
         reply::event(current_, log_[static_cast<std::size_t>(current_ - 1)]))
        send_(block);
    // With an interval of 0 or less nothing is resent, and the session waits until it is
    // acknowledged or stopped.
    if (resendMs_ > 0) {
        resendTimer_->setInterval(resendMs_);
        resendTimer_->start();
    }
}

void EventDownloadSession::resend() {
    if (current_ == 0)
        return;
    // sends_ includes the first sending: at 2000 ms an event goes out at 0, 2 and 4 s and is given
    // up at 6 s.
    if (sends_ >= kMaxSends || current_ > static_cast<int>(log_.size())) {
        stop();
        return;
    }
    ++sends_;
    ++recordsSent_;
    for (const CommandBlock& block :
         reply::event(current_, log_[static_cast<std::size_t>(current_ - 1)]))
        send_(block);
    resendTimer_->start();
}

} // namespace zalvo::sim
