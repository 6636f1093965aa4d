#include "ReplyWaiter.h"

#include "CommandSender.h"

namespace zalvo {

ReplyWaiter::ReplyWaiter(LinkState& state, Scheduler& scheduler, CommandSender& sender)
    : state_(state), scheduler_(scheduler), sender_(sender),
      tickTimer_(scheduler.createTimer(kTickMs, [this] { tick(); })) {
    tickTimer_->start();
}

ReplyWaiter::~ReplyWaiter() = default;

void ReplyWaiter::stop() {
    tickTimer_->stop();
}

void ReplyWaiter::tick() {
    if (state_.waitTicks > 0)
        --state_.waitTicks;
}

bool ReplyWaiter::waitForReply(const bool& flag, std::int32_t ticks) {
    state_.waitTicks = ticks;
    if (state_.waitTicks <= 0)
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
