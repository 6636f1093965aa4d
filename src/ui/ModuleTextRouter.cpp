#include "ModuleTextRouter.h"

#include <MessageQueue.h>
#include <Windows1250.h>

namespace zalvo {

void ModuleTextRouter::moduleText(ModuleTextKind kind, const QByteArray& bytes) {
    const QString text = Windows1250::decode(bytes);
    switch (kind) {
    case ModuleTextKind::Comment:
        queue_.postMemoText(memos_.comments, text, false);
        queue_.postMemoText(memos_.stateMemo, text, true);
        break;
    case ModuleTextKind::State:
        queue_.postMemoText(memos_.states, text, false);
        queue_.postMemoText(memos_.stateMemo, text, true);
        break;
    case ModuleTextKind::AtCommand:
        queue_.postMemoText(memos_.atCommands, text, false);
        break;
    case ModuleTextKind::Dtmf:
        queue_.postMemoText(memos_.dtmf, text, false);
        break;
    }
}

} // namespace zalvo
