#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace zalvo::commission {

inline constexpr int kChannels = 12; // G1-G6, S1-S4, K1, K2
inline constexpr int kFirstStation = 10;

// Where a report of the test event stands on one channel.
enum class ChannelOutcome {
    NotReported,          // the event is not to be reported on the channel
    InProgress,           // to be reported, no outcome yet (also while delayed)
    Delivered,            // delivered
    OtherStationNotified, // skipped because the other monitoring station was told
    Failed,               // delivery failed
    Stopped,              // stopped by disarming or by # on the phone
    Expired,              // alarm time expired before the report went out
    NotConfirmed,         // still in progress when the wait ended
};

// The outcome a ChannelStatus byte tells. While bit 0 says the delivery is still in progress
// the channel has not settled, whatever else it shows; of several outcome bits the one the
// event grids rank highest wins (delivered over other station over failed over stopped over
// expired).
ChannelOutcome outcomeOfStatus(std::uint8_t status);

// Settled for good: nothing more will change on the channel.
bool isSettled(ChannelOutcome outcome);
// The report reached a monitoring station (delivered, or the other station was notified).
bool isSuccess(ChannelOutcome outcome);

// "G1" ... "G6", "S1" ... "S4", "K1", "K2".
QString channelName(int channel);

// The outcome in the command line's English words ("delivered", "not to be reported").
QString outcomeWord(ChannelOutcome outcome);

} // namespace zalvo::commission
