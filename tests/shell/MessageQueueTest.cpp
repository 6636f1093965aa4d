/*
 * Checks how texts posted to a memo become lines on screen. postMemoText only queues a text
 * together with its posting time; a repeating timer later drains the queue into the memo through
 * the MemoLines interface. Whether the next text continues the last line or opens a stamped one
 * depends on lineEnded, which is kept in each memo and not in the queue. The tests set the clock
 * by hand and move a virtual scheduler, so a drain happens only when a test advances time on a
 * started queue.
 */
#include <MessageQueue.h>
#include <VirtualScheduler.h>

#include <QStringList>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

// A memo reduced to its lines.
class FakeMemo final : public MemoLines {
public:
    QStringList lines;

    int lineCount() const override { return static_cast<int>(lines.size()); }
    QString lastLine() const override { return lines.isEmpty() ? QString() : lines.last(); }
    void replaceLastLine(const QString& line) override {
        if (lines.isEmpty())
            lines << line;
        else
            lines.last() = line;
    }
    void appendLine(const QString& line) override { lines << line; }
    void removeFirstLines(int count) override {
        // QList::remove needs a range inside the list, so the count is clamped. The type is
        // spelled out because std::min cannot deduce one type from an int and a qsizetype.
        lines.remove(0, std::min<qsizetype>(count, lines.size()));
    }
};

const QDateTime kStart(QDate(2024, 3, 5), QTime(23, 59, 58));

class MessageQueueTest : public ::testing::Test {
protected:
    // The queue is built from the scheduler and a lambda that reads now, so both stay declared
    // before it: members are built in this order and destroyed in reverse.
    VirtualScheduler scheduler;
    QDateTime now = kStart;
    MessageQueue queue{scheduler, [this] { return now; }};
    FakeMemo memo;

    void SetUp() override { queue.start(); }
    void tick() { scheduler.advance(MessageQueue::kDrainMs); }
};

struct Post {
    int atSecond; // seconds after kStart
    QString text;
};

struct DrainCase {
    const char* name;
    std::vector<Post> posts;
    QStringList lines;
    // The memo's flag after the last drain. A line end only sets it; the next line is opened when
    // another character arrives, which is why "A\n" leaves the single line " A".
    bool lineEnded;
};

// Builds a one-character string holding the zero character. Written inside a literal, it would end
// the text early when converted from a C string.
QString nul() {
    return QString(QChar(0));
}

// The time stamps also show the 24-hour clock with leading zeros and the turn of the day.
const std::vector<DrainCase> kDrainCases = {
    {"two lines, one second apart", {{0, "A\n"}, {1, "B\n"}}, {" A", "23:59:59   B"}, true},
    {"CR LF leaves an empty line", {{0, "A\r\nB"}}, {" A", "", "23:59:58   B"}, false},
    {"text without line end continues the line without a stamp",
     {{0, "A"}, {1, "B"}, {2, "C\n"}},
     {" ABC"},
     true},
    {"continuation after a stamped line keeps the first stamp",
     {{0, "A\n"}, {1, "B"}, {2, "C"}},
     {" A", "23:59:59   BC"},
     false},
    {"stamp taken from the post of the line's first character",
     {{0, "A\n"}, {2, "BB\nCC"}},
     {" A", "00:00:00   BB", "00:00:00   CC"},
     false},
    {"zero characters are ignored",
     {{0, "A" + nul() + "B"}, {1, nul()}, {1, "C\n"}},
     {" ABC"},
     true},
    {"a zero character does not end or start a line",
     {{0, "A\n"}, {1, nul()}, {2, "B"}},
     {" A", "00:00:00   B"},
     false},
    {"a lone line end on a fresh memo", {{0, "\n"}, {1, "B"}}, {" ", "23:59:59   B"}, false},
    {"two line ends leave one empty line",
     {{0, "A\n\n"}, {1, "B"}},
     {" A", "", "23:59:59   B"},
     false},
    {"a lone CR ends a line like LF", {{0, "A\r"}, {1, "B\r"}}, {" A", "23:59:59   B"}, true},
    {"first text of a fresh memo: one space, no stamp", {{5, "Hello"}}, {" Hello"}, false},
};

TEST_F(MessageQueueTest, DrainRules) {
    for (const DrainCase& c : kDrainCases) {
        // Drawn in one batch and drawn post by post must give the same memo.
        for (const bool tickEachPost : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (tickEachPost ? ", tick per post" : ""));
            FakeMemo m;
            for (const Post& p : c.posts) {
                // The clock moves before each post because the stamp belongs to the posting. With
                // "A\n", "B" and "C" at seconds 0, 1 and 2 in one batch, the drain runs at
                // 00:00:00, yet the second line must read 23:59:59.
                now = kStart.addSecs(p.atSecond);
                queue.postMemoText(&m, p.text, true);
                if (tickEachPost)
                    tick();
            }
            // Draws the whole batch when there was no tick per post. It must come before m goes
            // out of scope, since the queue was given its address.
            tick();
            EXPECT_EQ(m.lines, c.lines);
            EXPECT_EQ(m.lineEnded, c.lineEnded);
            EXPECT_EQ(queue.waiting(), 0);
        }
    }
}

// A text posted to start on its own line never joins an unfinished one, and never leaves an
// empty line behind one that has ended.
TEST_F(MessageQueueTest, OwnLineTextsNeverRunIntoThePreviousText) {
    using Start = MessageQueue::Start;
    struct OwnLinePost {
        int atSecond;
        QString text;
        Start start;
    };
    struct OwnLineCase {
        const char* name;
        std::vector<OwnLinePost> posts;
        QStringList lines;
    };
    // OwnLine forces a break only when the current line is unfinished. "ALARM STOP" is pushed
    // below "GSM OK", but after "Disconnected.\n" the next character opens a line anyway, and a
    // second break would leave an empty one.
    const std::vector<OwnLineCase> cases = {
        {"two unfinished module texts",
         {{0, "GSM OK", Start::OwnLine}, {1, "ALARM STOP", Start::OwnLine}},
         {" GSM OK", "23:59:59   ALARM STOP"}},
        {"a continued piece joins its message",
         {{0, "PING Received", Start::OwnLine}, {0, " ID=24", Start::Continue}},
         {" PING Received ID=24"}},
        {"after an ended line no empty line",
         {{0, "Disconnected.\n", Start::OwnLine}, {1, "Connecting...\n", Start::OwnLine}},
         {" Disconnected.", "23:59:59   Connecting..."}},
        {"the blank first line of a fresh memo takes the text",
         {{0, "GSM OK", Start::OwnLine}},
         {" GSM OK"}},
    };
    for (const OwnLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMemo m;
        for (const OwnLinePost& p : c.posts) {
            now = kStart.addSecs(p.atSecond);
            queue.postMemoText(&m, p.text, true, p.start);
        }
        tick();
        EXPECT_EQ(m.lines, c.lines);
    }
}

TEST_F(MessageQueueTest, EachMemoKeepsItsOwnLineState) {
    FakeMemo other;
    queue.postMemoText(&memo, "A\n", true);
    now = now.addSecs(1);
    queue.postMemoText(&other, "B", true);
    queue.postMemoText(&memo, "C", true);
    queue.postMemoText(&other, "D\n", true);
    tick();
    EXPECT_EQ(memo.lines, QStringList({" A", "23:59:59   C"}));
    EXPECT_EQ(other.lines, QStringList({" BD"}));
}

TEST_F(MessageQueueTest, NothingHappensForEmptyTextOrNoMemo) {
    queue.postMemoText(&memo, QString(), true);
    queue.postMemoText(&memo, QStringLiteral(""), true);
    queue.postMemoText(nullptr, "A\n", true);
    // The refusal happens at posting: a null string, an empty string and a null memo take no place
    // in the queue.
    EXPECT_EQ(queue.waiting(), 0);
    tick();
    EXPECT_TRUE(memo.lines.isEmpty()) << "not even the first blank line";
}

TEST_F(MessageQueueTest, LineEndedSurvivesClearingTheMemo) {
    queue.postMemoText(&memo, "A\n", true);
    tick();
    memo.lines.clear(); // the user's "clear" button
    now = now.addSecs(1);
    // The drain finds no lines and first puts in the one-space line. As lineEnded is still true, B
    // then opens a stamped line below it instead of joining it.
    queue.postMemoText(&memo, "B", true);
    tick();
    // A fresh memo would show " B"; this one still knows its last line had ended.
    EXPECT_EQ(memo.lines, QStringList({" ", "23:59:59   B"}));
}

TEST_F(MessageQueueTest, LongMemosLoseTheirOldestHundredLines) {
    struct Case {
        int linesBefore;
        QString text;
        int linesAfter;
        QString firstAfter;
    };
    const Case cases[] = {
        {3999, "X", 4000, "L0"},         // exactly at the cap: untouched
        {4000, "X", 3901, "L100"},       // one over: 100 go
        {4000, "X\nY\nZ", 3903, "L100"}, // several over in one text: still 100
        {4100, "X", 4001, "L100"},       // 100 per touching tick, no more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.linesBefore << " lines + " << c.text.toStdString());
        FakeMemo m;
        for (int i = 0; i < c.linesBefore; ++i)
            m.lines << QStringLiteral("L%1").arg(i);
        // Makes the text open a line of its own. With the flag false, X would run on at the end of
        // the last numbered line and the count would not grow.
        m.lineEnded = true;
        queue.postMemoText(&m, c.text, true);
        tick();
        EXPECT_EQ(m.lines.size(), c.linesAfter);
        EXPECT_EQ(m.lines.first(), c.firstAfter);
        EXPECT_TRUE(m.lines.last().endsWith(c.text.right(1)));
    }
}

// A module that never ends its lines: the text goes on in new, time-stamped lines of bounded
// length instead of one line that grows (and is redrawn whole) for ever.
TEST_F(MessageQueueTest, TextsWithoutLineEndsWrapAtTheLineLengthCap) {
    const QString chunk(100, u'a');
    for (int i = 0; i < 25; ++i)
        queue.postMemoText(&memo, chunk, true);
    tick();
    // The 25 chunks hold 2500 letters. The first line spends one character on its leading space
    // and the second eleven on its stamp, so together they take 2 * kMaxLineChars - 12 letters and
    // the third takes the rest. The indexing below needs all three lines, hence the ASSERT.
    ASSERT_EQ(memo.lines.size(), 3);
    const QString stamp = QStringLiteral("23:59:58   ");
    for (const QString& line : memo.lines)
        EXPECT_LE(line.size(), MessageQueue::kMaxLineChars);
    EXPECT_EQ(memo.lines[0].size(), MessageQueue::kMaxLineChars);
    EXPECT_EQ(memo.lines[1].size(), MessageQueue::kMaxLineChars);
    EXPECT_TRUE(memo.lines[1].startsWith(stamp));
    EXPECT_TRUE(memo.lines[2].startsWith(stamp));
    int letters = 0;
    for (const QString& line : memo.lines)
        letters += line.count(u'a');
    EXPECT_EQ(letters, 2500) << "nothing lost at the breaks";
}

TEST_F(MessageQueueTest, FullRingDropsSilentlyAndRecoversAfterADrain) {
    for (int i = 0; i < MessageQueue::kCapacity; ++i)
        queue.postMemoText(&memo, QStringLiteral("%1\n").arg(i), true);
    // The loop posts kCapacity texts but 999 wait, one fewer than the ring's capacity. When it is
    // full the newest post is lost and the oldest ones stay, so the memo runs from 0 to 998.
    EXPECT_EQ(queue.waiting(), 999);
    tick();
    ASSERT_EQ(memo.lines.size(), 999);
    EXPECT_EQ(memo.lines.first(), " 0");
    EXPECT_EQ(memo.lines.last(), "23:59:58   998");
    EXPECT_FALSE(memo.lines.contains("23:59:58   999")) << "the 1000th post was dropped";

    // The indices wrap around: the next 999 fit again.
    FakeMemo second;
    for (int i = 0; i < 999; ++i)
        queue.postMemoText(&second, QStringLiteral("%1\n").arg(i), true);
    EXPECT_EQ(queue.waiting(), 999);
    tick();
    EXPECT_EQ(second.lines.size(), 999);
    EXPECT_EQ(queue.waiting(), 0);
}

TEST_F(MessageQueueTest, DetailsTextIsTakenOnlyWhileTheDetailsWindowAccepts) {
    // A text is shown if alwaysWrite is set or if an acceptor exists and returns true. With no
    // acceptor installed, details text is dropped.
    struct Case {
        const char* name;
        bool hasAcceptor;
        bool accepting;
        bool alwaysWrite;
        bool shown;
    };
    const Case cases[] = {
        {"no details window, details text", false, false, false, false},
        {"no details window, main window text", false, false, true, true},
        {"details hidden or paused, details text", true, false, false, false},
        {"details hidden or paused, main window text", true, false, true, true},
        {"details accepting, details text", true, true, false, true},
        {"details accepting, main window text", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler s;
        MessageQueue q(s, [this] { return now; });
        q.start();
        if (c.hasAcceptor)
            q.setDetailsAccepting([&c] { return c.accepting; });
        FakeMemo m;
        q.postMemoText(&m, "T\n", c.alwaysWrite);
        s.advance(MessageQueue::kDrainMs);
        EXPECT_EQ(m.lines, c.shown ? QStringList{" T"} : QStringList{});
    }
}

TEST_F(MessageQueueTest, AcceptanceIsDecidedWhenPostedNotWhenDrawn) {
    bool accepting = true;
    queue.setDetailsAccepting([&] { return accepting; });
    queue.postMemoText(&memo, "kept\n", false);
    // The flag is already false when the tick comes. A check made while drawing would therefore
    // lose the first text as well.
    accepting = false;
    queue.postMemoText(&memo, "dropped\n", false);
    tick();
    EXPECT_EQ(memo.lines, QStringList{" kept"});
}

TEST_F(MessageQueueTest, PostsAreDrawnOnlyOnTheTimerTick) {
    queue.postMemoText(&memo, "A\n", true);
    // SetUp started the queue at the scheduler's initial time, so the first tick is due after
    // exactly kDrainMs: one millisecond less draws nothing, and the last one does.
    scheduler.advance(MessageQueue::kDrainMs - 1);
    EXPECT_TRUE(memo.lines.isEmpty()) << "posting never draws";
    EXPECT_EQ(queue.waiting(), 1);
    scheduler.advance(1);
    EXPECT_EQ(memo.lines, QStringList{" A"});

    // The timer goes on ticking after a drain.
    queue.postMemoText(&memo, "B\n", true);
    scheduler.advance(MessageQueue::kDrainMs - 1);
    EXPECT_EQ(memo.lines.size(), 1);
    scheduler.advance(1);
    EXPECT_EQ(memo.lines.size(), 2);
    EXPECT_TRUE(queue.isRunning());
}

TEST_F(MessageQueueTest, StoppedQueueDrawsNothing) {
    queue.postMemoText(&memo, "A\n", true);
    queue.stop();
    EXPECT_FALSE(queue.isRunning());
    scheduler.advance(10 * MessageQueue::kDrainMs);
    EXPECT_TRUE(memo.lines.isEmpty());
    // Stopping has to cancel the timer, not merely leave it ticking without effect.
    EXPECT_FALSE(scheduler.hasPendingTimers());
}

TEST_F(MessageQueueTest, QueueIsIdleUntilStarted) {
    // SetUp has already started the fixture's queue, so this test needs its own. A post made
    // before start() is kept and drawn on the first tick after it.
    VirtualScheduler s;
    MessageQueue q(s, [this] { return now; });
    EXPECT_FALSE(q.isRunning());
    q.postMemoText(&memo, "A\n", true);
    s.advance(10 * MessageQueue::kDrainMs);
    EXPECT_TRUE(memo.lines.isEmpty());
    q.start();
    s.advance(MessageQueue::kDrainMs);
    EXPECT_EQ(memo.lines, QStringList{" A"});
}

} // namespace
