#pragma once

#include <DecoderSinks.h>

#include <functional>

namespace zalvo {

class MemoLines;
class MessageQueue;

// Sends the module's texts to their memos: comments and states also to the main window's
// state memo (always), everything else only to the details window (while it takes text).
class ModuleTextRouter final : public ModuleTextSink {
public:
    struct Memos {
        MemoLines* comments;
        MemoLines* states;
        MemoLines* atCommands;
        MemoLines* dtmf;
        MemoLines* stateMemo;
    };
    ModuleTextRouter(MessageQueue& queue, Memos memos) : queue_(queue), memos_(memos) {}
    void moduleText(ModuleTextKind kind, const QByteArray& text) override;

private:
    MessageQueue& queue_;
    Memos memos_;
};

} // namespace zalvo
