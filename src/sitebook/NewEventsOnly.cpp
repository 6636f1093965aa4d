/*
 * Finds the first downloaded event that the archive already holds.
 */
#include "NewEventsOnly.h"

#include "EventArchive.h"

#include <algorithm>

namespace zalvo {

NewEventsOnly::NewEventsOnly(HeldLookup lookup) : lookup_(std::move(lookup)) {}

void NewEventsOnly::restart() {
    held_.reset();
    heldNumber_ = 0;
    heldDepth_ = 0;
}

bool NewEventsOnly::reached(int number, const std::uint8_t* record) {
    if (heldNumber_ > 0)
        return true;
    if (!held_)
        held_ = lookup_ ? lookup_(record) : std::vector<QByteArray>{};
    const QByteArray key = event_archive::identityKey(record);
    const auto found = std::find(held_->begin(), held_->end(), key);
    if (found == held_->end())
        return false;
    // At least 1, because 0 in heldNumber_ means "not stopped yet"; a held event numbered 0 would
    // otherwise not keep the download stopped.
    heldNumber_ = std::max(number, 1);
    heldDepth_ = static_cast<int>(found - held_->begin());
    return true;
}

} // namespace zalvo
