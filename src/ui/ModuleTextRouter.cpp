/*
 * Decodes each piece of module text, decides whether it continues the previous line, and queues it
 * for one or two memos.
 */
#include "ModuleTextRouter.h"

#include <MessageQueue.h>
#include <Windows1250.h>

namespace zalvo {

void ModuleTextRouter::moduleText(ModuleTextKind kind, const QByteArray& bytes) {
    const QString text = Windows1250::decode(bytes);
    const Millis now = scheduler_.now();
    // This must be worked out before the fields below are overwritten. Pieces of 13, 13 and 5
    // bytes in quick succession share one line; the 5 is not a full size, so the next piece starts
    // a new line.
    const bool continues =
        hadPiece_ && kind == lastKind_ && lastPieceFull_ && now - lastTime_ <= kPieceGapMs;
    hadPiece_ = true;
    lastKind_ = kind;
    lastPieceFull_ = bytes.size() == kLongPiece || bytes.size() == kShortPiece;
    lastTime_ = now;
    const auto start = continues ? MessageQueue::Start::Continue : MessageQueue::Start::OwnLine;
    const auto post = [&](MemoLines* memo, bool alwaysWrite) {
        queue_.postMemoText(memo, text, alwaysWrite, start);
    };
    switch (kind) {
    case ModuleTextKind::Comment:
        post(memos_.comments, false);
        post(memos_.stateMemo, true);
        break;
    case ModuleTextKind::State:
        post(memos_.states, false);
        post(memos_.stateMemo, true);
        break;
    case ModuleTextKind::AtCommand:
        post(memos_.atCommands, false);
        break;
    case ModuleTextKind::Dtmf:
        post(memos_.dtmf, false);
        break;
    }
}

} // namespace zalvo
