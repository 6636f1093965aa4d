#include "ReplyWaiter.h"

#include "CommandSender.h"

namespace zalvo {

ReplyWaiter::ReplyWaiter(LinkState& state, Scheduler& scheduler, CommandSender& sender)
    : state_(state), scheduler_(scheduler), sender_(sender),
      tickTimer_(scheduler.createTimer(kTickMs, [this] { tick(); })) {}

ReplyWaiter::~ReplyWaiter() = default;

void ReplyWaiter::stop() {
    stopped_ = true;
    tickTimer_->stop();
    // A transfer waiting now must end as if stopped by the user, quietly, and not go on to its
    // next attempt: nobody is left to see it.
    state_.waitTicks = 0;
    state_.abortRequested = true;
}

void ReplyWaiter::tick() {
    if (state_.waitTicks > 0)
        --state_.waitTicks;
    // Idle, the countdown has nothing to do: let the program sleep.
    if (state_.waitTicks <= 0)
        tickTimer_->stop();
}

void ReplyWaiter::startCountdown(std::int32_t ticks) {
    state_.waitTicks = ticks;
    if (ticks > 0 && !stopped_ && !tickTimer_->isActive())
        tickTimer_->start();
}

bool ReplyWaiter::waitForReply(const bool& flag, std::int32_t ticks) {
    startCountdown(ticks);
    if (state_.waitTicks <= 0 || stopped_ || state_.abortRequested)
        return flag;
    scheduler_.processUntil([&] { return flag || state_.abortRequested || state_.waitTicks <= 0; });
    return flag;
}

bool ReplyWaiter::sendCommandAndWait(std::uint8_t code, const CommandBlock::Arguments& args,
                                     bool& flag, std::int32_t ticks) {
    flag = false;
    sender_.sendCommand(code, args);
    return waitForReply(flag, ticks);
}

} // namespace zalvo
