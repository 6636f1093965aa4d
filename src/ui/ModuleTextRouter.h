#pragma once

#include <DecoderSinks.h>
#include <Scheduler.h>

#include <functional>

namespace zalvo {

class MemoLines;
class MessageQueue;

// Sends the module's texts to their memos: comments and states also to the main window's
// state memo (always), everything else only to the details window (while it takes text).
// The module ends none of its texts, so each one starts a line of its own; only the pieces of
// one longer text, which follow each other at once in full blocks, stay on one line.
class ModuleTextRouter final : public ModuleTextSink {
public:
    // Longer texts come in blocks of 13 characters (4 for the short codes): a piece with fewer
    // is the last of its text.
    static constexpr int kLongPiece = 13;
    static constexpr int kShortPiece = 4;
    // A full piece is followed this soon by the rest of its text.
    static constexpr Millis kPieceGapMs = 1000;

    struct Memos {
        MemoLines* comments;
        MemoLines* states;
        MemoLines* atCommands;
        MemoLines* dtmf;
        MemoLines* stateMemo;
    };
    ModuleTextRouter(MessageQueue& queue, Memos memos, Scheduler& scheduler)
        : queue_(queue), memos_(memos), scheduler_(scheduler) {}
    void moduleText(ModuleTextKind kind, const QByteArray& text) override;

private:
    MessageQueue& queue_;
    Memos memos_;
    Scheduler& scheduler_;
    bool hadPiece_ = false;
    ModuleTextKind lastKind_ = ModuleTextKind::Comment;
    bool lastPieceFull_ = false;
    Millis lastTime_ = 0;
};

} // namespace zalvo
