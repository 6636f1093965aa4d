/*
 * Checks the geometry of a message window with plain numbers, so no widget is needed:
 * MessageLayout::compute gets the current window width, the label size, the button width and the
 * main window's rectangle, and returns sizes and positions. The tables vary the widths first, then
 * the label height, then the main window. The last test takes roundHalfEven alone, the rule that
 * the expected halves in the other tables follow.
 */
#include <MessageLayout.h>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

constexpr int kButtonWidth = 75;

// The first two numbers are input and the last three are expected. A label wider than the window
// less 30 widens the window to label + 40, so 271 gives 311. The button stays at 115 in a window
// that was not widened, be it 300 or 400 wide. In a widened one it is centred and then moved 4
// left: (314 - 75) / 2 = 119.5 -> 120, less 4 is 116.
struct WidthCase {
    const char* name;
    int currentWidth;
    int labelWidth;
    int windowWidth;
    int labelLeft;
    int buttonLeft;
};

// Halves of (window - label) / 2 and (window - button) / 2 go to the even neighbour.
const WidthCase kWidthCases[] = {
    {"short label centred", 300, 100, 300, 100, 115},
    {"centre 99.5 rounds to 100", 300, 101, 300, 100, 115},
    {"centre 98.5 rounds to 98", 300, 103, 300, 98, 115},
    {"label of window width - 30 still fits", 300, 270, 300, 15, 115},
    {"label of window width - 29 widens", 300, 271, 311, 16, 114}, // 118 - 4
    {"widened: button centre 118.5 rounds to 118", 300, 272, 312, 16, 114},
    {"widened: button centre 119.5 rounds to 120", 300, 274, 314, 16, 116},
    {"much wider label", 300, 600, 640, 16, 278}, // 282.5 -> 282
    {"window still widened by an earlier message", 400, 100, 400, 150, 115},
};

TEST(MessageLayoutTest, WidthFollowsTheLabel) {
    for (const WidthCase& c : kWidthCases) {
        SCOPED_TRACE(c.name);
        const MessageLayout l = MessageLayout::compute(c.currentWidth, c.labelWidth, 16,
                                                       kButtonWidth, QRect(0, 0, 705, 572));
        EXPECT_EQ(l.windowWidth, c.windowWidth);
        EXPECT_EQ(l.labelLeft, c.labelLeft);
        EXPECT_EQ(l.buttonLeft, c.buttonLeft);
    }
}

TEST(MessageLayoutTest, HeightFollowsTheNumberOfLines) {
    struct Case {
        int labelHeight;
        int windowHeight;
        int buttonTop;
    };
    // For the three known label heights the window is 104 higher than the label and the button
    // starts 29 below the label height: 32 gives 136 and 61.
    const Case cases[] = {
        {16, 120, 45},
        {32, 136, 61},
        {48, 152, 77},
        // Anything else falls back to the one-line layout, even more lines.
        {0, 120, 45},
        {31, 120, 45},
        {64, 120, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "label height " << c.labelHeight);
        const MessageLayout l =
            MessageLayout::compute(300, 100, c.labelHeight, kButtonWidth, QRect(0, 0, 705, 572));
        EXPECT_EQ(l.windowHeight, c.windowHeight);
        EXPECT_EQ(l.buttonTop, c.buttonTop);
        EXPECT_EQ(l.windowWidth, 300) << "height never changes the width";
    }
}

TEST(MessageLayoutTest, CentredOnTheMainWindowWithHalvesToEven) {
    struct Case {
        const char* name;
        QRect main;
        int labelWidth;
        int labelHeight;
        int left;
        int top;
    };
    // The message gets its final size before it is centred, so the label belongs to each case.
    // Negative offsets are kept, not clamped to the main window's edge.
    const Case cases[] = {
        // (705 - 300) / 2 = 202.5 -> 202; (572 - 120) / 2 = 226
        {"design main window", QRect(100, 50, 705, 572), 100, 16, 302, 276},
        // (707 - 300) / 2 = 203.5 -> 204; (575 - 120) / 2 = 227.5 -> 228
        {"halves rounding up", QRect(100, 50, 707, 575), 100, 16, 304, 278},
        // (575 - 136) / 2 = 219.5 -> 220; (573 - 152) / 2 = 210.5 -> 210
        {"two lines, half up", QRect(0, 0, 705, 575), 100, 32, 202, 220},
        {"three lines, half down", QRect(0, 0, 705, 573), 100, 48, 202, 210},
        // widened to 311: (705 - 311) / 2 = 197
        {"widened window", QRect(10, 20, 705, 572), 271, 16, 207, 246},
        // smaller than the message: (101 - 300) / 2 = -99.5 -> -100
        {"main window smaller than the message", QRect(0, 0, 101, 121), 100, 16, -100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageLayout l =
            MessageLayout::compute(300, c.labelWidth, c.labelHeight, kButtonWidth, c.main);
        EXPECT_EQ(l.windowLeft, c.left);
        EXPECT_EQ(l.windowTop, c.top);
    }
}

TEST(MessageLayoutTest, RoundHalfEven) {
    // Only an exact half goes to the even neighbour, as 2.49 and 2.51 show. The rule holds below
    // zero too: -1.5 gives -2, but -0.5 gives 0.
    const std::pair<double, int> cases[] = {{0.5, 0},   {1.5, 2},  {2.5, 2},  {-0.5, 0},
                                            {-1.5, -2}, {2.49, 2}, {2.51, 3}, {7.0, 7}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(roundHalfEven(value), expected) << value;
}

} // namespace
