#pragma once

#include <ModuleTransfer.h>

#include <QString>

namespace zalvo {

// A transfer's view where nobody watches: progress is only counted, the last message is kept
// for the caller to word, and a question (a foreign parameter layout) is answered no.
class QuietTransferView final : public TransferView {
public:
    void setProgressMaximum(int) override {}
    void setProgressPosition(int position) override { position_ = position; }
    int progressPosition() const override { return position_; }
    void setProgressColor(ProgressColor) override {}
    void enableModuleButtons() override {}
    void disableModuleButtons() override {}
    void showSystemMessage(const char* textId) override { message = QString::fromLatin1(textId); }
    void showComposedMessage(const QString& text) override { message = text; }
    bool askYesCancel(const QString&) override { return false; }
    QString catalogueText(const char* textId) const override { return QString::fromLatin1(textId); }
    QString message;

private:
    int position_ = 0;
};

} // namespace zalvo
