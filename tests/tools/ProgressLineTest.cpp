// Progress on a terminal: "n of N" with the time left at the pace so far, measured on a
// virtual clock, and the totals a run ends with.

#include <ProgressLine.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace zalvo;

namespace {

TEST(ProgressText, TimeLeftAtThePaceSoFar) {
    const struct {
        int done;
        int total;
        Millis elapsed;
        const char* text;
    } cases[] = {
        {0, 1000, 0, "events 0 of 1000"},    // no pace yet
        {0, 1000, 5000, "events 0 of 1000"}, // still none
        {100, 1000, 6300, "events 100 of 1000, 0:57 left"},
        {500, 1000, 31500, "events 500 of 1000, 0:32 left"}, // 31.5 s rounded up
        {999, 1000, 62937, "events 999 of 1000, 0:01 left"}, // never "0:00" before the end
        {1000, 1000, 63000, "events 1000 of 1000"},          // done: nothing left to say
        {1, 10, 35000, "events 1 of 10, 5:15 left"},
        {1, 100, 40000, "events 1 of 100, 1:06:00 left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(progressText(QStringLiteral("events"), c.done, c.total, c.elapsed).toStdString(),
                  c.text);
    }
}

TEST(RecapText, TotalsInTheirOrderWithoutTheZeroes) {
    EXPECT_EQ(recapText({{QStringLiteral("verified"), 8},
                         {QStringLiteral("failed"), 1},
                         {QStringLiteral("interrupted"), 0},
                         {QStringLiteral("not started"), 1}})
                  .toStdString(),
              "8 verified, 1 failed, 1 not started");
    EXPECT_EQ(
        recapText({{QStringLiteral("failed"), 2}, {QStringLiteral("verified"), 0}}).toStdString(),
        "2 failed");
    EXPECT_EQ(recapText({{QStringLiteral("verified"), 0}}).toStdString(), "nothing done");
}

std::string contents(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += char(c);
    return text;
}

TEST(TerminalProgress, OneLineRewrittenInPlaceWithTheTimeOfTheClock) {
    VirtualScheduler clock;
    clock.advance(123456); // the clock does not start at zero
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        TerminalProgress progress(clock, QStringLiteral("fleet"), file, true);
        progress.show(0, 4);
        clock.advance(35000);
        progress.show(1, 4);
        clock.advance(35000);
        progress.show(2, 4);
    }
    // Each state overwrites the one before (the shorter first line needs no blanks after it);
    // the line is blanked when the work ends, so the next output starts clean.
    EXPECT_EQ(contents(file), "\rfleet 0 of 4"
                              "\rfleet 1 of 4, 1:45 left"
                              "\rfleet 2 of 4, 1:10 left"
                              "\r                       \r");
    std::fclose(file);
}

TEST(TerminalProgress, ALongerLineBeforeIsBlankedOut) {
    VirtualScheduler clock;
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        TerminalProgress progress(clock, QStringLiteral("read"), file, true);
        clock.advance(1000);
        progress.show(1, 42);
        progress.show(42, 42);
    }
    EXPECT_EQ(contents(file), "\rread 1 of 42, 0:41 left\rread 42 of 42          "
                              "\r             \r");
    std::fclose(file);
}

TEST(TerminalProgress, NothingWhenNotATerminal) {
    VirtualScheduler clock;
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        TerminalProgress progress(clock, QStringLiteral("events"), file, false);
        progress.show(1, 50);
        clock.advance(1000);
        progress.show(2, 50);
        progress.clear();
    }
    EXPECT_EQ(contents(file), "");
    std::fclose(file);
}

} // namespace
