#pragma once

#include "EventLogGenerator.h"

#include <Scheduler.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zalvo::sim {

// How the module's report of a test event goes on one channel: in progress from the moment the
// test is asked for, then `outcome` (a ChannelStatus byte) after `delay`.
struct ChannelScript {
    int channel = 0; // 0-11: G1-G6, S1-S4, K1, K2
    std::uint8_t outcome = channel::Delivered;
    Millis delay = 0;
    bool operator==(const ChannelScript&) const = default;
};

// The channel's name as the event grids head it ("G1" ... "K2"); -1 for another name.
int channelIndexOf(const QString& name);

// "K1=delivered@3,K2=failed@5.5": channels G1-G6, S1-S4, K1, K2; outcomes delivered, failed,
// other (skipped because the other station was told), stopped, expired, pending (never
// settles); the delay in seconds. A channel named twice, an unknown name or outcome: the reason.
std::variant<std::vector<ChannelScript>, QString> parseTestOutcomes(const QString& text);

// "5,12,20" (each level in turn) or "8-20" (up from 8 to 20 and down again); levels 0-31. Empty
// text: no levels.
std::variant<std::vector<int>, QString> parseGsmLevels(const QString& text);

} // namespace zalvo::sim
