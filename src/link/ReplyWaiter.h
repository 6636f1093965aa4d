#pragma once

#include "CommandBlock.h"
#include "LinkState.h"

#include <Scheduler.h>

#include <memory>

namespace zalvo {

class CommandSender;

// WaitTicks and its 100 ms countdown, and the wait for a reply flag that keeps timers and
// received data flowing. The countdown ticks while a wait has ticks left; idle, it sleeps.
class ReplyWaiter {
public:
    static constexpr Millis kTickMs = 100;

    ReplyWaiter(LinkState& state, Scheduler& scheduler, CommandSender& sender);
    ~ReplyWaiter();

    // Sets WaitTicks := ticks and waits until `flag` is set, WaitTicks reaches 0 or
    // AbortRequested is set. Does not clear the flag. Returns the flag.
    bool waitForReply(const bool& flag, std::int32_t ticks);
    // Sets WaitTicks for a wait of the caller's own; WaitTicks is set only through here, so
    // that the countdown runs exactly while there is something to count.
    void startCountdown(std::int32_t ticks);
    // The countdown stops for good when the main window closes; a wait in progress ends as
    // stopped (AbortRequested), and later waits return at once.
    void stop();
    bool sendCommandAndWait(std::uint8_t code, const CommandBlock::Arguments& args, bool& flag,
                            std::int32_t ticks);

private:
    void tick();

    LinkState& state_;
    Scheduler& scheduler_;
    CommandSender& sender_;
    std::unique_ptr<Timer> tickTimer_;
    bool stopped_ = false;
};

} // namespace zalvo
