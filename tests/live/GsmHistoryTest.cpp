// The GSM level history: what a status leaves in it, the gaps where the link went down, and
// its caps by age and by size, on a virtual clock.

#include <GsmHistory.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <string>

using namespace zalvo;

namespace {

ModuleStatus shortStatus(std::uint8_t level) {
    ModuleStatus s;
    s.marker = '#';
    s.kind = 1;
    s.aux2 = level;
    return s;
}

ModuleStatus fullStatus(std::uint8_t aux2) {
    ModuleStatus s;
    s.marker = '#';
    s.kind = 7;
    s.aux2 = aux2;
    return s;
}

// "12 15 | 9": the levels, runs separated by " | ".
std::string describe(const GsmHistory& history) {
    std::string out;
    for (const auto& run : history.runs()) {
        if (!out.empty())
            out += " | ";
        for (std::size_t i = 0; i < run.size(); ++i)
            out += (i ? " " : "") + std::to_string(run[i].level);
    }
    return out;
}

struct GsmHistoryTest : ::testing::Test {
    VirtualScheduler clock;
};

TEST_F(GsmHistoryTest, KeepsTheLevelOfEveryStatusWithItsTime) {
    GsmHistory history(clock);
    int changes = 0;
    QObject::connect(&history, &GsmHistory::changed, [&] { ++changes; });
    history.showModuleStatus(shortStatus(12));
    clock.advance(2000);
    history.showModuleStatus(fullStatus(0xE5)); // armed, relays off, level 5
    clock.advance(2000);
    ModuleStatus other = shortStatus(20);
    other.kind = 3; // a password answer: no status, no level
    history.showModuleStatus(other);
    history.showModuleStatus(shortStatus(45)); // reported as it came
    EXPECT_EQ(describe(history), "12 5 45");
    ASSERT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.entries()[0].at, 0);
    EXPECT_EQ(history.entries()[1].at, 2000);
    EXPECT_EQ(history.entries()[2].at, 4000);
    EXPECT_EQ(changes, 3);
}

TEST_F(GsmHistoryTest, ALinkLossSplitsThePlotOnce) {
    struct Case {
        const char* name;
        const char* steps; // digits: a level; d: link down
        std::string expected;
        std::size_t entries;
    };
    const Case cases[] = {
        {"one loss", "12d3", "1 2 | 3", 4},
        {"repeated reports of one loss", "1ddd2", "1 | 2", 3},
        {"loss before any level", "dd12", "1 2", 2},
        {"loss at the end", "12d", "1 2", 3},
        {"two losses", "1d2d3", "1 | 2 | 3", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GsmHistory history(clock);
        for (const char* p = c.steps; *p; ++p) {
            clock.advance(1000);
            if (*p == 'd')
                history.linkDown();
            else
                history.record(*p - '0');
        }
        EXPECT_EQ(describe(history), c.expected);
        EXPECT_EQ(history.entries().size(), c.entries);
    }
}

TEST_F(GsmHistoryTest, DropsWhatIsOlderThanTheAgeLimit) {
    GsmHistory history(clock, GsmHistory::Limits{10000, 1000});
    for (int level = 0; level < 10; ++level) {
        history.record(level);
        clock.advance(2000);
    }
    // Now 20 s: levels recorded at 10 s and later stay.
    history.record(31);
    EXPECT_EQ(describe(history), "5 6 7 8 9 31");
    EXPECT_EQ(history.entries().front().at, 10000);
}

TEST_F(GsmHistoryTest, DropsTheOldestBeyondTheSizeLimit) {
    GsmHistory history(clock, GsmHistory::Limits{24LL * 3600 * 1000, 4});
    for (int level = 1; level <= 6; ++level) {
        history.record(level);
        clock.advance(1000);
    }
    EXPECT_EQ(describe(history), "3 4 5 6");
}

TEST_F(GsmHistoryTest, AGapLeftAtTheFrontIsDroppedWithWhatItSeparated) {
    GsmHistory history(clock, GsmHistory::Limits{24LL * 3600 * 1000, 3});
    history.record(1);
    history.linkDown();
    history.record(2);
    history.record(3); // the first level goes, the gap would lead
    EXPECT_EQ(describe(history), "2 3");
    ASSERT_FALSE(history.entries().empty());
    EXPECT_FALSE(history.entries().front().gap);
}

TEST_F(GsmHistoryTest, ADayOfStatusesStaysWithinTheDefaultLimits) {
    GsmHistory history(clock);
    // One status a second for 25 hours, the link lost every hour.
    for (int s = 0; s < 25 * 3600; ++s) {
        if (s % 3600 == 0)
            history.linkDown();
        history.record(s % 32);
        clock.advance(1000);
    }
    EXPECT_LE(history.entries().size(), history.limits().maxEntries);
    EXPECT_GE(history.entries().front().at, clock.now() - history.limits().maxAge);
}

} // namespace
