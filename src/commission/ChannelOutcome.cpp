/*
 * Turns the status byte of one channel into a ChannelOutcome, then answers questions about that
 * outcome: whether it is final, whether it is a success and how it is worded. The functions keep
 * no state, so they can be called in any order.
 */
#include "ChannelOutcome.h"

#include <EventLog.h>

namespace zalvo::commission {

namespace bit = event_log::status_bit;

// Reported and InProgress count when set, the outcome bits when clear. The order of the tests is
// the ranking: a byte with both Delivered and Failed clear gives Delivered.
ChannelOutcome outcomeOfStatus(std::uint8_t s) {
    if (!(s & bit::Reported))
        return ChannelOutcome::NotReported;
    if (s & bit::InProgress)
        return ChannelOutcome::InProgress;
    // Outcome bits are active when clear.
    if (!(s & bit::Delivered))
        return ChannelOutcome::Delivered;
    if (!(s & bit::OtherCentre))
        return ChannelOutcome::OtherStationNotified;
    if (!(s & bit::Failed))
        return ChannelOutcome::Failed;
    if (!(s & bit::Stopped))
        return ChannelOutcome::Stopped;
    if (!(s & bit::TimedOut))
        return ChannelOutcome::Expired;
    // No longer in progress, yet no outcome bit is clear: treated as unsettled, so nobody takes it
    // for a result.
    return ChannelOutcome::InProgress;
}

bool isSettled(ChannelOutcome o) {
    return o != ChannelOutcome::InProgress;
}

bool isSuccess(ChannelOutcome o) {
    return o == ChannelOutcome::Delivered || o == ChannelOutcome::OtherStationNotified;
}

QString channelName(int channel) {
    // Channels count from 0: 0 is G1, 5 is G6, 6 is S1, 9 is S4, 10 is K1 and 11 is K2. The range
    // is not checked, so 12 would read "K3".
    if (channel < 6)
        return QStringLiteral("G%1").arg(channel + 1);
    if (channel < kFirstStation)
        return QStringLiteral("S%1").arg(channel - 5);
    return QStringLiteral("K%1").arg(channel - 9);
}

QString outcomeWord(ChannelOutcome o) {
    switch (o) {
    case ChannelOutcome::NotReported:
        return QStringLiteral("not to be reported");
    case ChannelOutcome::InProgress:
        return QStringLiteral("in progress");
    case ChannelOutcome::Delivered:
        return QStringLiteral("delivered");
    case ChannelOutcome::OtherStationNotified:
        return QStringLiteral("skipped, the other station was notified");
    case ChannelOutcome::Failed:
        return QStringLiteral("failed");
    case ChannelOutcome::Stopped:
        return QStringLiteral("stopped");
    case ChannelOutcome::Expired:
        return QStringLiteral("time expired");
    case ChannelOutcome::NotConfirmed:
        return QStringLiteral("not confirmed");
    }
    return {};
}

} // namespace zalvo::commission
