// The USB bench: which values row each plugged module gets, and the wait for plugging and
// unplugging, on a virtual clock.

#include <BenchLoop.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zalvo;

namespace {

// Each module goes through plugged(), slot(), ended(verified). Only a verified module uses up a
// slot: with three rows and true, false, true the slots are 1, 2, 2, so two rows are done and
// full() stays false.
TEST(BenchSlots, RowsGoToModulesUntilOneIsVerifiedWithThem) {
    const struct {
        const char* name;
        int rows;
        int count;
        std::vector<bool> results; // of the modules plugged in, in turn
        std::vector<int> slots;    // the slot each of them got
        // The smaller of rows and count when both are given (5 and 2 make 2), the nonzero one when
        // only one is. 0 means no end, and full() then stays false.
        int total;
        bool full;
    } cases[] = {
        {"three rows, three verified", 3, 0, {true, true, true}, {1, 2, 3}, 3, true},
        {"a failed module leaves its row to the next",
         3,
         0,
         {true, false, true},
         {1, 2, 2},
         3,
         false},
        {"--count below the rows", 5, 2, {true, true}, {1, 2}, 2, true},
        {"--count without values", 0, 2, {false, true, true}, {1, 1, 2}, 2, true},
        {"neither: no end", 0, 0, {true, true, true, true}, {1, 2, 3, 4}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BenchSlots slots(c.rows, c.count);
        EXPECT_EQ(slots.total(), c.total);
        std::vector<int> got;
        for (const bool verified : c.results) {
            slots.plugged();
            // Read before ended(), which moves on to the next slot when the module was verified.
            got.push_back(slots.slot());
            slots.ended(verified);
        }
        EXPECT_EQ(got, c.slots);
        EXPECT_EQ(slots.full(), c.full);
    }
}

TEST(BenchSlots, TriesCountTheModulesPluggedInForOneSlot) {
    BenchSlots slots(2, 0);
    slots.plugged();
    EXPECT_EQ(slots.tries(), 1);
    slots.ended(false);
    slots.plugged();
    EXPECT_EQ(slots.tries(), 2);
    slots.ended(true);
    // A verified module resets the tries and moves the slot on at once, before the next module is
    // plugged in.
    EXPECT_EQ(slots.tries(), 0);
    EXPECT_EQ(slots.slot(), 2);
}

// A bench whose module the test plugs in and out, recording what the loop asks and says.
class Bench : public ::testing::Test {
protected:
    // start() itself announces the first wait, so `said` holds "plug 1/1" before the clock has
    // moved.
    void make(int rows, int count) {
        BenchLoop::Hooks hooks;
        hooks.present = [this] { return present; };
        hooks.waitingForPlug = [this](int slot, int attempt) {
            said.push_back("plug " + std::to_string(slot) + "/" + std::to_string(attempt));
        };
        hooks.plugged = [this](int slot, int attempt) {
            said.push_back("work " + std::to_string(slot) + "/" + std::to_string(attempt));
        };
        hooks.waitingForUnplug = [this](int slot) {
            said.push_back("unplug " + std::to_string(slot));
        };
        loop = std::make_unique<BenchLoop>(clock, BenchSlots(rows, count), hooks);
        loop->start();
    }
    // Plugged in and left there long enough to count.
    void plugIn() {
        present = true;
        // The loop sees a plug only when it polls, so the settling time gets two polls of slack:
        // the plug may be noticed late, and so may the end of settling.
        clock.advance(BenchLoop::kSettleMs + 2 * BenchLoop::kPollMs);
    }
    void unplug() {
        present = false;
        clock.advance(2 * BenchLoop::kPollMs);
    }

    VirtualScheduler clock;
    bool present = false;
    std::vector<std::string> said;
    // Declared last and so destroyed first, while the clock and the members its hooks use still
    // exist.
    std::unique_ptr<BenchLoop> loop;
};

TEST_F(Bench, ThreeModulesArePluggedWorkedOnAndUnpluggedInTurn) {
    make(3, 0);
    for (int module = 1; module <= 3; ++module) {
        plugIn();
        ASSERT_EQ(loop->state(), BenchLoop::State::Working);
        loop->moduleEnded(true);
        unplug();
    }
    EXPECT_TRUE(loop->done());
    // No "unplug 3": the third verified module fills the last row, and the bench is done before
    // its unplug.
    EXPECT_EQ(said, (std::vector<std::string>{"plug 1/1", "work 1/1", "unplug 1", "plug 2/1",
                                              "work 2/1", "unplug 2", "plug 3/1", "work 3/1"}));
}

TEST_F(Bench, AModuleLeftPluggedInIsNotWorkedOnTwice) {
    make(0, 0);
    plugIn();
    loop->moduleEnded(true);
    // Many polls see the same module still there, yet the request to unplug it is said just once.
    clock.advance(60'000);
    EXPECT_EQ(loop->state(), BenchLoop::State::WaitingForUnplug);
    EXPECT_EQ(said, (std::vector<std::string>{"plug 1/1", "work 1/1", "unplug 1"}));
    unplug();
    plugIn();
    EXPECT_EQ(said.back(), "work 2/1");
}

TEST_F(Bench, AFailedModulesRowGoesToTheModulePluggedInAfterIt) {
    make(2, 0);
    plugIn();
    loop->moduleEnded(false);
    unplug();
    plugIn();
    EXPECT_EQ(said, (std::vector<std::string>{"plug 1/1", "work 1/1", "unplug 1", "plug 1/2",
                                              "work 1/2"}));
}

TEST_F(Bench, APlugMustLastBeforeTheModuleIsTouched) {
    make(0, 0);
    // A contact that bounces: seen and gone again before the settling time is over.
    for (int bounce = 0; bounce < 5; ++bounce) {
        present = true;
        clock.advance(BenchLoop::kSettleMs - BenchLoop::kPollMs);
        present = false;
        // One poll without contact is enough to restart the settling; the contact times of the
        // five bounces must not add up.
        clock.advance(BenchLoop::kPollMs);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"plug 1/1"}));
    present = true;
    clock.advance(BenchLoop::kSettleMs - 1);
    EXPECT_EQ(loop->state(), BenchLoop::State::Settling);
    // Together with the advance before it, this makes the settling time plus one poll.
    clock.advance(BenchLoop::kPollMs + 1);
    EXPECT_EQ(said.back(), "work 1/1");
}

TEST_F(Bench, AModuleUnpluggedWhileWorkedOnIsNotWaitedFor) {
    make(0, 0);
    plugIn();
    present = false; // pulled out during the write
    clock.advance(10'000);
    EXPECT_EQ(loop->state(), BenchLoop::State::Working);
    loop->moduleEnded(false);
    // With the module already gone, ended work leads straight to the next plug, without "unplug 1"
    // and without the clock moving.
    EXPECT_EQ(said, (std::vector<std::string>{"plug 1/1", "work 1/1", "plug 1/2"}));
}

TEST_F(Bench, AStoppedBenchWaitsForNothingMore) {
    make(0, 0);
    loop->stop();
    EXPECT_TRUE(loop->done());
    plugIn();
    EXPECT_EQ(said, (std::vector<std::string>{"plug 1/1"}));
    // A poll timer left running would still show here.
    EXPECT_FALSE(clock.hasPendingTimers());
}

TEST_F(Bench, TheLastSlotEndsTheBenchWithoutWaitingForTheUnplug) {
    make(0, 1);
    plugIn();
    loop->moduleEnded(true);
    EXPECT_TRUE(loop->done());
    // The module is still plugged in, but with the only slot filled no "unplug 1" follows.
    EXPECT_EQ(said.back(), "work 1/1");
}

} // namespace
