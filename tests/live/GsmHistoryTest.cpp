// The GSM level history: what a status leaves in it, the gaps where the link went down, and
// its caps by age and by size, on a virtual clock.

#include <GsmHistory.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    history.showModuleStatus(shortStatus(45)); // kept as it came, as a level not known
    EXPECT_EQ(describe(history), "12 5");
    ASSERT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.entries()[2].kind, GsmHistory::Kind::Unknown);
    EXPECT_EQ(history.entries()[2].level, 45);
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

// The module pushes nothing while the status tab is hidden in IP mode or during a transfer: a
// silence longer than three of its status periods breaks the line as a link loss does.
TEST_F(GsmHistoryTest, ASilenceOfMoreThanThreeStatusPeriodsBreaksTheLine) {
    struct Case {
        const char* name;
        std::vector<Millis> intervals; // before each level after the first
        std::string expected;
    };
    const Case cases[] = {
        {"steady", {2000, 2000, 2000, 2000}, "0 1 2 3 4"},
        {"three periods exactly", {2000, 2000, 2000, 6000}, "0 1 2 3 4"},
        {"a silence", {2000, 2000, 2000, 6001, 2000}, "0 1 2 3 | 4 5"},
        {"jitter is no silence", {2000, 2500, 1500, 2000, 5000}, "0 1 2 3 4 5"},
        {"a slow module", {10000, 10000, 10000, 25000}, "0 1 2 3 4"},
        {"two silences", {2000, 2000, 9000, 2000, 2000, 60000}, "0 1 2 | 3 4 5 | 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GsmHistory history(clock, GsmHistory::Limits{24LL * 3600 * 1000, 1000, 30000});
        history.setWallClock([this] { return clock.now(); });
        history.record(0);
        int level = 0;
        for (const Millis interval : c.intervals) {
            clock.advance(interval);
            history.record(++level);
        }
        EXPECT_EQ(describe(history), c.expected);
    }
}

// Before the module's period is known, the assumed one holds.
TEST_F(GsmHistoryTest, TheAssumedPeriodHoldsUntilTheModulesIsSeen) {
    GsmHistory history(clock, GsmHistory::Limits{24LL * 3600 * 1000, 1000, 5000});
    history.record(1);
    clock.advance(15001);
    history.record(2);
    EXPECT_EQ(describe(history), "1 | 2");
    EXPECT_EQ(history.statusPeriod(), 5000);
}

// A computer that slept: the program's clock may not have moved, the wall clock has. The line
// breaks and each level keeps the wall time it was measured at.
TEST_F(GsmHistoryTest, ASuspendBreaksTheLineAndTheWallTimesStayTrue) {
    qint64 wall = 1'700'000'000'000;
    GsmHistory history(clock);
    history.setWallClock([&] { return wall + clock.now(); });
    history.record(10);
    clock.advance(2000);
    history.record(11);
    wall += 3600 * 1000; // an hour asleep
    clock.advance(2000);
    history.record(12);
    EXPECT_EQ(describe(history), "10 11 | 12");
    const auto runs = history.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0][0].wallMs, 1'700'000'000'000);
    EXPECT_EQ(runs[1][0].wallMs, 1'700'000'000'000 + 3600 * 1000 + 4000);
}

// CSQ 99 is the modem's "not known": never a level, least of all the top one.
TEST_F(GsmHistoryTest, ALevelNotKnownIsAPointOfItsOwnNeverALevel) {
    GsmHistory history(clock);
    for (const std::uint8_t level : {20, 21, 99, 99, 22, 23}) {
        history.showModuleStatus(shortStatus(level));
        clock.advance(2000);
    }
    EXPECT_EQ(describe(history), "20 21 | 22 23");
    const auto unknown = history.unknownLevels();
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].at, 4000);
    EXPECT_EQ(unknown[1].at, 6000);
    for (const auto& run : history.runs()) {
        for (const auto& e : run)
            EXPECT_LE(e.level, GsmHistory::kTopLevel);
    }
}

TEST_F(GsmHistoryTest, AnotherModuleStartsTheHistoryAfresh) {
    GsmHistory history(clock);
    int changes = 0;
    QObject::connect(&history, &GsmHistory::changed, [&] { ++changes; });
    history.moduleIdentified(QStringLiteral("GPRS Zalvo3 v1.15"));
    history.record(5);
    history.linkDown();
    // The same module again (a replugged cable): its levels go on.
    history.moduleIdentified(QStringLiteral("GPRS Zalvo3 v1.15"));
    history.record(6);
    EXPECT_EQ(describe(history), "5 | 6");
    const int before = changes;
    history.linkDown();
    history.moduleIdentified(QStringLiteral("GPRS Zalvo3 v1.16"));
    EXPECT_TRUE(history.entries().empty());
    EXPECT_GT(changes, before) << "a plot that is open redraws";
    history.record(7);
    EXPECT_EQ(describe(history), "7");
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
    EXPECT_FALSE(history.entries().front().gap());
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
