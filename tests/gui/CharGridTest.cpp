/*
 * Tests the character grid on two levels: first the plain rule functions that turn a key or an
 * edited text into new cell contents, then the widget driven by simulated keys and focus changes.
 * The rule tests need no window and hold the full tables. The widget tests show that typing,
 * in-place edits and signals follow the same rules. Most of them start from GridWindow, which
 * leaves the grid focused with cell 0 current.
 */
#include <CharGrid.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

constexpr QChar kBack(kGridBackspace);

// One key press: the state before it, the key, and the state after it. The length of the cell list
// is the width of the grid, so a row with three entries has its last cell at index 2.
struct KeyCase {
    const char* what;
    CharGridMode mode;
    QStringList cells;
    int current;
    QChar key;
    QStringList expectedCells;
    int expectedCurrent;
};

// A null QString compares equal to "", so a cell passes as empty in either form.
const QString E; // an empty cell

TEST(CharGridRules, KeysChangeCellsAndCurrentCell) {
    const auto H = CharGridMode::Hexadecimal;
    const auto D = CharGridMode::DialDigits;
    // An accepted key fills the current cell and steps on, except in the last cell, where the
    // position stays. Backspace first steps back, then resets everything from the new position to
    // the end, with "0" in hexadecimal mode and with nothing in dial mode. From cell 3 of 1 2 3 4
    // it moves to cell 2 and leaves 1 2 0 0. In cell 0 there is no step back, so the whole row is
    // reset.
    const KeyCase cases[] = {
        {"lower-case hex digit is upper-cased and steps on", H, {E, E, E}, 0, u'b', {"B", E, E}, 1},
        {"upper-case hex digit", H, {"1", E, E}, 1, u'F', {"1", "F", E}, 2},
        {"decimal digit", H, {E, E, E}, 0, u'7', {"7", E, E}, 1},
        {"last cell is overwritten, current stays",
         H,
         {"1", "3", "0"},
         2,
         u'a',
         {"1", "3", "A"},
         2},
        {"colon does nothing", H, {"1", E, E}, 1, u':', {"1", E, E}, 1},
        {"G does nothing", H, {"1", E, E}, 1, u'G', {"1", E, E}, 1},
        {"lower-case g does nothing", H, {"1", E, E}, 1, u'g', {"1", E, E}, 1},
        {"plus is no hex digit", H, {E, E, E}, 0, u'+', {E, E, E}, 0},
        {"space does nothing", H, {"1", "2", "3"}, 0, u' ', {"1", "2", "3"}, 0},
        {"non-ASCII letter does nothing", H, {E, E, E}, 0, QChar(0xE1), {E, E, E}, 0},
        {"backspace in second cell of the account grid",
         H,
         {"1", "2", "3", "4"},
         1,
         kBack,
         {"0", "0", "0", "0"},
         0},
        {"backspace in first cell stays there",
         H,
         {"1", "2", "3", "4"},
         0,
         kBack,
         {"0", "0", "0", "0"},
         0},
        {"backspace keeps the cells before",
         H,
         {"1", "2", "3", "4"},
         3,
         kBack,
         {"1", "2", "0", "0"},
         2},
        {"current cell out of range is taken as the nearest",
         H,
         {E, E, E},
         7,
         u'c',
         {E, E, "C"},
         2},
        {"dial: plus", D, {E, E, E, E}, 0, u'+', {"+", E, E, E}, 1},
        {"dial: digit", D, {"+", E, E, E}, 1, u'3', {"+", "3", E, E}, 2},
        {"dial: hash cannot be typed", D, {"1", E, E, E}, 1, u'#', {"1", E, E, E}, 1},
        {"dial: star cannot be typed", D, {"1", E, E, E}, 1, u'*', {"1", E, E, E}, 1},
        {"dial: letters do nothing", D, {E, E, E, E}, 0, u'a', {E, E, E, E}, 0},
        {"dial: backspace empties from the new current cell",
         D,
         {"1", "2", "3", "4"},
         2,
         kBack,
         {"1", E, E, E},
         1},
        {"dial: backspace in first cell empties all",
         D,
         {"1", "2", E, E},
         0,
         kBack,
         {E, E, E, E},
         0},
        {"dial: last cell", D, {"1", "2", "3", "4"}, 3, u'9', {"1", "2", "3", "9"}, 3},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CharGridState after = applyGridKey(c.mode, {c.cells, c.current}, c.key);
        EXPECT_EQ(after.cells, c.expectedCells);
        EXPECT_EQ(after.current, c.expectedCurrent);
    }
}

TEST(CharGridRules, NoCellsNothingHappens) {
    // With no cells there is no nearest cell to fall back on, so an index of 3 must not lead to an
    // access.
    const CharGridState after = applyGridKey(CharGridMode::Hexadecimal, {{}, 3}, u'1');
    EXPECT_TRUE(after.cells.isEmpty());
    const CharGridState back = applyGridKey(CharGridMode::DialDigits, {{}, 0}, kBack);
    EXPECT_TRUE(back.cells.isEmpty());
}

TEST(CharGridRules, CommittedEditKeepsOnlyAnAcceptedFirstCharacter) {
    struct Case {
        CharGridMode mode;
        QString text;
        QString kept;
    };
    const auto H = CharGridMode::Hexadecimal;
    const auto D = CharGridMode::DialDigits;
    // Only the first character is judged, and later ones cannot rescue it: " 1" and "a1" in dial
    // mode come out empty, though a digit follows. Hexadecimal letters are upper-cased here as
    // they are when typed.
    const Case cases[] = {
        {H, "a", "A"}, {H, "ab", "A"}, {H, "F7", "F"}, {H, "9", "9"},  {H, "", ""},   {H, "g", ""},
        {H, " 1", ""}, {H, "+", ""},   {H, "#", ""},   {D, "5x", "5"}, {D, "+", "+"}, {D, "#", ""},
        {D, "*", ""},  {D, "", ""},    {D, "a1", ""},  {D, " 3", ""},  {D, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(validateGridCell(c.mode, c.text), c.kept);
    }
}

TEST(CharGridRules, CharacterKeysAreTold) {
    EXPECT_TRUE(isGridCharacterKey("a", Qt::NoModifier));
    EXPECT_TRUE(isGridCharacterKey("A", Qt::ShiftModifier));
    // Being a character key is not the same as being accepted: the colon and the space count here,
    // yet the key rules leave the cells unchanged for them.
    EXPECT_TRUE(isGridCharacterKey(":", Qt::NoModifier));
    EXPECT_TRUE(isGridCharacterKey(" ", Qt::NoModifier));
    EXPECT_TRUE(isGridCharacterKey("\b", Qt::NoModifier));
    EXPECT_FALSE(isGridCharacterKey("", Qt::NoModifier));       // arrows, F2
    EXPECT_FALSE(isGridCharacterKey("\t", Qt::NoModifier));     // focus moves on
    EXPECT_FALSE(isGridCharacterKey("\r", Qt::NoModifier));     // commits an edit
    EXPECT_FALSE(isGridCharacterKey("\x1b", Qt::NoModifier));   // cancels an edit
    EXPECT_FALSE(isGridCharacterKey("c", Qt::ControlModifier)); // shortcuts
}

// A shown window with a grid and a neighbour to take the focus.
struct GridWindow {
    // The window must be shown and active before setFocus can give the grid real keyboard focus.
    // The result of the wait is dropped, so a platform without activation still runs the tests
    // that send keys straight to the grid.
    explicit GridWindow(int cells, CharGridMode mode) {
        auto* layout = new QVBoxLayout(&window);
        grid = new CharGrid(&window);
        grid->setColumnCount(cells);
        grid->setMode(mode);
        other = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        grid->setFocus();
        grid->setCurrentCell(0);
    }
    QWidget window;
    // Owned by the window as its parent, like the line edit below, and destroyed with it.
    CharGrid* grid;
    QLineEdit* other;
};

TEST(CharGridWidget, TypingFollowsTheRulesAndNeverStartsAnEdit) {
    GridWindow w(3, CharGridMode::Hexadecimal);
    QSignalSpy released(w.grid, &CharGrid::keyReleased);
    // The b becomes B in cell 0, the colon and G change nothing, and 1 goes into cell 1, leaving
    // cell 2 current. All four keys are still signalled as released. The backspace then steps to
    // cell 1 and zeroes cells 1 and 2.
    QTest::keyClicks(w.grid, "b:G1");
    EXPECT_EQ(w.grid->cells(), (QStringList{"B", "1", E}));
    EXPECT_EQ(w.grid->currentCell(), 2);
    EXPECT_FALSE(w.grid->isEditing());
    EXPECT_EQ(released.count(), 4);
    QTest::keyClick(w.grid, Qt::Key_Backspace);
    EXPECT_EQ(w.grid->cells(), (QStringList{"B", "0", "0"}));
    EXPECT_EQ(w.grid->currentCell(), 1);
}

TEST(CharGridWidget, DialGridTakesDialDigitsOnly) {
    GridWindow w(16, CharGridMode::DialDigits);
    // Refused keys leave no gap: after + 3 6 in cells 0 to 2, the three keys # * a are skipped and
    // 1 lands in cell 3.
    QTest::keyClicks(w.grid, "+36#*a1");
    EXPECT_EQ(w.grid->cells().mid(0, 5), (QStringList{"+", "3", "6", "1", E}));
    EXPECT_EQ(w.grid->cells().size(), 16);
}

// Edits one cell in place as a user would: F2, new text, Enter.
void editCell(CharGrid& grid, int cell, const QString& text) {
    grid.setCurrentCell(cell);
    QTest::keyClick(&grid, Qt::Key_F2);
    ASSERT_TRUE(grid.isEditing());
    QLineEdit* editor = nullptr;
    // The editor is a child of the grid and is picked by visibility, so a hidden line edit is not
    // mistaken for it.
    for (QLineEdit* candidate : grid.findChildren<QLineEdit*>()) {
        if (candidate->isVisible())
            editor = candidate;
    }
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the closing editor's data through its event queue.
    QCoreApplication::processEvents();
    // processEvents() does not carry out deferred deletions, so they are forced here before
    // another edit can begin.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(grid.isEditing());
}

TEST(CharGridWidget, CommittedInPlaceEditIsValidated) {
    GridWindow w(3, CharGridMode::Hexadecimal);
    w.grid->setCells({"1", "2", "3"});
    editCell(*w.grid, 1, "cz");
    EXPECT_EQ(w.grid->cells(), (QStringList{"1", "C", "3"}));
    // A refused text empties the cell; the old 3 does not come back.
    editCell(*w.grid, 2, "x");
    EXPECT_EQ(w.grid->cells(), (QStringList{"1", "C", E}));

    GridWindow dial(4, CharGridMode::DialDigits);
    // The text is cut to its first character and does not spread over the following cells.
    editCell(*dial.grid, 0, "+36");
    editCell(*dial.grid, 1, "#");
    EXPECT_EQ(dial.grid->cells(), (QStringList{"+", E, E, E}));
}

TEST(CharGridWidget, FocusLeavingTheGridIsSignalledButNotItsOwnEditor) {
    GridWindow w(3, CharGridMode::Hexadecimal);
    if (QApplication::focusWidget() != w.grid)
        GTEST_SKIP() << "the platform gives no keyboard focus";
    // The spy starts once the grid has focus. Opening and cancelling the editor moves focus within
    // the grid and may not count, so the single signal comes from the move to the neighbour.
    QSignalSpy left(w.grid, &CharGrid::focusLeft);
    QTest::keyClick(w.grid, Qt::Key_F2);
    ASSERT_TRUE(w.grid->isEditing());
    EXPECT_EQ(left.count(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    w.other->setFocus();
    EXPECT_EQ(left.count(), 1);
}

TEST(CharGridWidget, CellsOutsideTheRowAreIgnored) {
    CharGrid grid;
    grid.setColumnCount(4);
    // Valid indexes are 0 to 3, so -1 and 4 lie just outside on either side.
    grid.setCellText(-1, "1");
    grid.setCellText(4, "1");
    grid.setCells({"1", "2", "3", "4", "5"});
    EXPECT_EQ(grid.cells(), (QStringList{"1", "2", "3", "4"}));
    // A shorter list replaces the whole row: cells beyond its end are emptied, not kept.
    grid.setCells({"9"});
    EXPECT_EQ(grid.cells(), (QStringList{"9", E, E, E}));
    EXPECT_EQ(grid.cellText(17), E);
}

} // namespace
