/*
 * Checks the wait for an answer on a virtual clock, so that end times can be compared exactly. A
 * wait runs the scheduler until the caller's flag is set, an abort is requested or the ticks run
 * out. The tests cause the first two with timers that fire during the wait, and read the remaining
 * ticks from the link state that waiter and sender share.
 */
#include "LinkTestSupport.h"

#include <CommandCatalogue.h>
#include <CommandSender.h>
#include <ReplyWaiter.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// The order of the members matters: sender and waiter refer to those above them, and the timers,
// declared last, are destroyed before the scheduler.
class ReplyWaiterTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    LinkState state;
    LinkCipher encrypt{testKey(), LinkCipher::Direction::Encrypt};
    RecordingTransport transport;
    CommandSender sender{state, encrypt, [this] { return &transport; }};
    ReplyWaiter waiter{state, scheduler, sender};
    bool flag = false;

    // A one-off action at `at` ms on the virtual clock, kept alive by the fixture.
    void at(Millis when, std::function<void()> action) {
        // The timer takes a delay, so the absolute time is turned into one from now.
        timers_.push_back(scheduler.createTimer(when - scheduler.now(), std::move(action), true));
        timers_.back()->start();
    }

private:
    std::vector<std::unique_ptr<Timer>> timers_;
};

TEST_F(ReplyWaiterTest, NoTicksReturnsTheFlagAtOnce) {
    bool fired = false;
    // This timer would fire if the wait let even 50 ms pass.
    at(50, [&] { fired = true; });
    for (const std::int32_t ticks : {0, -1, -100}) {
        for (const bool value : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ticks " << ticks << " flag " << value);
            flag = value;
            EXPECT_EQ(waiter.waitForReply(flag, ticks), value);
            EXPECT_EQ(scheduler.now(), 0) << "no messages processed";
            EXPECT_FALSE(fired);
        }
    }
}

TEST_F(ReplyWaiterTest, FlagSetMidWaitEndsItEarly) {
    at(250, [&] { flag = true; });
    EXPECT_TRUE(waiter.waitForReply(flag, 50));
    EXPECT_EQ(scheduler.now(), 250);
    EXPECT_GT(state.waitTicks, 0);
    // Ticks of 100 ms passed at 100 and 200, so 50 has become 48, and the wait doesn't run on to
    // the tick at 300.
    EXPECT_EQ(state.waitTicks, 48);
}

TEST_F(ReplyWaiterTest, AbortEndsTheWaitWithFalse) {
    at(730, [&] { state.abortRequested = true; });
    EXPECT_FALSE(waiter.waitForReply(flag, 50));
    EXPECT_EQ(scheduler.now(), 730);
    // A wait that starts with Stop already pressed ends at once.
    EXPECT_FALSE(waiter.waitForReply(flag, 50));
    // The first wait leaves abortRequested set, which is why the second takes no time.
    EXPECT_EQ(scheduler.now(), 730);
}

TEST_F(ReplyWaiterTest, TimeOutAfterTheGivenTicks) {
    EXPECT_FALSE(waiter.waitForReply(flag, 15));
    EXPECT_EQ(scheduler.now(), 1500);
    EXPECT_EQ(state.waitTicks, 0);
}

TEST_F(ReplyWaiterTest, WaitTicksCountsDownToZeroAndStays) {
    waiter.startCountdown(3);
    for (const std::int32_t expected : {2, 1, 0, 0, 0}) {
        scheduler.advance(ReplyWaiter::kTickMs);
        EXPECT_EQ(state.waitTicks, expected) << "at " << scheduler.now() << " ms";
    }
    scheduler.advance(10'000);
    EXPECT_EQ(state.waitTicks, 0);
    // Nothing left to count: the countdown sleeps.
    EXPECT_FALSE(scheduler.hasPendingTimers());
}

TEST_F(ReplyWaiterTest, SendCommandAndWaitClearsTheFlagFirst) {
    flag = true; // left over from an earlier answer
    // A stale flag would end the wait at once with true; false after 3 ticks shows it was cleared.
    EXPECT_FALSE(waiter.sendCommandAndWait(cmd::ReadBlock, {0, 0, 0, 4, 0x40}, flag, 3));
    EXPECT_FALSE(flag);
    ASSERT_EQ(transport.frames.size(), 1u);
    EXPECT_EQ(scheduler.now(), 300);

    // The answer arrives while waiting.
    const Millis sentAt = scheduler.now();
    at(sentAt + 420, [&] { flag = true; });
    EXPECT_TRUE(waiter.sendCommandAndWait(cmd::ReadBlock, {0, 0, 0, 5, 0x40}, flag, 15));
    EXPECT_EQ(scheduler.now(), sentAt + 420);
    EXPECT_EQ(transport.frames.size(), 2u);
}

TEST_F(ReplyWaiterTest, SendCommandAndWaitWithoutLinkTimesOut) {
    transport.connected = false;
    EXPECT_FALSE(waiter.sendCommandAndWait(cmd::ReadBlock, {0, 0, 0, 0, 0x40}, flag, 10));
    EXPECT_TRUE(transport.frames.empty());
    // The wait runs its full 10 ticks even though no frame went out.
    EXPECT_EQ(scheduler.now(), 1000);
}

} // namespace
