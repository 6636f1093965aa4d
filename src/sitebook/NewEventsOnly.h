#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zalvo {

// A download of only the events the archive does not hold yet. The module sends its events
// newest first and the next one only after the previous one was acknowledged; the first event
// the archive already holds is therefore where the download stops (EventLog::stopAt): it is
// not acknowledged, so the module sends nothing older. After k new events the module has sent
// k + 1 records, plus the few times it repeats the unacknowledged one.
//
// Which module the download comes from is known only from its first record (its Contact ID
// account), so the archive's identities are looked up then, once per download.
class NewEventsOnly {
public:
    // The identities (event_archive::identityKey) of the module's newest archived events,
    // newest first; empty when the book does not know the module or cannot be read (then
    // everything counts as new).
    using HeldLookup = std::function<std::vector<QByteArray>(const std::uint8_t* firstRecord)>;

    explicit NewEventsOnly(HeldLookup lookup);

    // A new download begins: the archive is looked up again at its first record.
    void restart();
    // Whether the download stops at this record (it is one the archive holds). Once stopped,
    // every further record (the module repeating the held one) stops it too.
    bool reached(int number, const std::uint8_t* record);

    // The number of the event the download stopped at; 0 while it has not.
    int heldNumber() const { return heldNumber_; }
    // How many archived events are newer than the held one (0: it is the archive's newest).
    int heldDepth() const { return heldDepth_; }

private:
    HeldLookup lookup_;
    std::optional<std::vector<QByteArray>> held_;
    int heldNumber_ = 0;
    int heldDepth_ = 0;
};

} // namespace zalvo
