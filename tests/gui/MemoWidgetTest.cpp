// The memos as the message queue writes them: lines kept within their cap, and nothing else
// kept behind them.

#include <MemoWidget.h>

#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace zalvo {
namespace {

TEST(MemoWidgetTest, WritingAndTrimmingKeepsNoHistory) {
    QPlainTextEdit edit;
    MemoWidget memo(&edit);
    for (int i = 0; i < 300; ++i) {
        memo.appendLine(QStringLiteral("line %1").arg(i));
        memo.replaceLastLine(QStringLiteral("12:00:00   line %1").arg(i));
    }
    memo.removeFirstLines(100);
    EXPECT_EQ(memo.lineCount(), 200);
    EXPECT_EQ(memo.lastLine(), QStringLiteral("12:00:00   line 299"));
    // An undo history would hold every line ever written and removed, for ever.
    EXPECT_EQ(edit.document()->availableUndoSteps(), 0);
}

} // namespace
} // namespace zalvo
