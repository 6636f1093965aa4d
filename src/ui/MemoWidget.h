#pragma once

#include <MessageQueue.h>

class QPlainTextEdit;

namespace zalvo {

// A plain-text memo seen through the message queue's line interface.
class MemoWidget final : public MemoLines {
public:
    explicit MemoWidget(QPlainTextEdit* edit);
    int lineCount() const override;
    QString lastLine() const override;
    void replaceLastLine(const QString& line) override;
    void appendLine(const QString& line) override;
    void removeFirstLines(int count) override;
    void clear();
    QPlainTextEdit* edit() const { return edit_; }

private:
    QPlainTextEdit* edit_;
};

} // namespace zalvo
