/*
 * Checks that runGuarded keeps a sequence of steps going when one of them throws. Steps are run
 * with a log that records what it is told, and after each one a second step must still run. The
 * return value tells whether the step succeeded, and a log that throws must not break the sequence
 * either.
 */
#include <GuardedStep.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace zalvo;

namespace {

struct Told {
    QString step;
    QString fault;
};

// A step that fails still lets the next one run, and leaves its trace in the log: the step's
// name and what went wrong.
TEST(GuardedStepTest, AFailedStepIsToldAndTheSequenceGoesOn) {
    const struct {
        const char* name;
        std::function<void()> step;
        bool succeeds;
        // Null for the step that succeeds, and not read in that case.
        const char* fault;
    } cases[] = {
        {"runs", [] {}, true, nullptr},
        {"cipher", [] { throw std::runtime_error("AES-128 is not available"); }, false,
         "AES-128 is not available"},
        {"memory", [] { throw std::bad_alloc(); }, false, "std::bad_alloc"},
        {"odd", [] { throw 42; }, false, "unknown fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case; the log holds a reference to it, so both calls below write to
        // the same one.
        std::vector<Told> told;
        const FaultLog log = [&told](const QString& step, const QString& fault) {
            told.push_back({step, fault});
        };
        bool nextRan = false;
        EXPECT_EQ(runGuarded(log, c.name, c.step), c.succeeds);
        runGuarded(log, "next", [&nextRan] { nextRan = true; });
        EXPECT_TRUE(nextRan);
        if (c.succeeds) {
            EXPECT_TRUE(told.empty());
        } else {
            // One entry for two calls: the step that succeeds afterwards must not be logged.
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].step, QString::fromLatin1(c.name));
            EXPECT_EQ(told[0].fault, QString::fromLatin1(c.fault));
        }
    }
}

// A log that fails itself stops nothing either.
TEST(GuardedStepTest, AFailingLogStopsNothing) {
    const FaultLog broken = [](const QString&, const QString&) {
        throw std::runtime_error("log gone");
    };
    bool nextRan = false;
    EXPECT_FALSE(runGuarded(broken, "first", [] { throw std::runtime_error("fault"); }));
    runGuarded(broken, "next", [&nextRan] { nextRan = true; });
    EXPECT_TRUE(nextRan);
}

} // namespace
