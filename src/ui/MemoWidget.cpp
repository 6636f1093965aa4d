#include "MemoWidget.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace zalvo {

MemoWidget::MemoWidget(QPlainTextEdit* edit) : edit_(edit) {
    // Nobody undoes what a module said, and an undo history would keep every line ever
    // written and removed: memory that grows for as long as the module talks.
    if (edit_)
        edit_->setUndoRedoEnabled(false);
}

int MemoWidget::lineCount() const {
    // An empty document still has one empty block; it holds no line yet.
    return edit_->document()->isEmpty() ? 0 : edit_->document()->blockCount();
}

QString MemoWidget::lastLine() const {
    return lineCount() == 0 ? QString() : edit_->document()->lastBlock().text();
}

void MemoWidget::replaceLastLine(const QString& line) {
    QTextCursor cursor(edit_->document()->lastBlock());
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

void MemoWidget::appendLine(const QString& line) {
    if (lineCount() == 0)
        edit_->setPlainText(line);
    else
        edit_->appendPlainText(line);
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

void MemoWidget::removeFirstLines(int count) {
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
}

void MemoWidget::clear() {
    edit_->clear();
}

} // namespace zalvo
