#pragma once

#include "BookRecords.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace zalvo::event_archive {

// An archived event is the same event as a downloaded one when their record bytes 17 to 31
// (type, Contact ID message, time) agree and so does their order among equal records that
// follow each other (two identical test reports in one second stay two events). The channel
// states, bytes 1 to 12, change as delivery goes on and are no part of the identity.
inline constexpr int kKeyOffset = 17;
inline constexpr int kKeySize = 15;
inline constexpr int kChannelOffset = 1;
inline constexpr int kChannels = 12;

QByteArray identityKey(const std::uint8_t* record);
std::array<std::uint8_t, kChannels> channelStates(const std::uint8_t* record);

// A downloaded event in time order with its identity.
struct KeyedEvent {
    QByteArray key;
    int order = 0; // 0 for the first of consecutive equal records, 1 for the next, ...
    const DownloadedEvent* event = nullptr;
};

// The download oldest first (highest number first), each event with its order among the
// equal records before it; events numbered alike are taken once (the last one given).
std::vector<KeyedEvent> inTimeOrder(const std::vector<DownloadedEvent>& download);

// The record's time stamp as the grids show it ("2024/05/17. 18:42:07").
QString eventTimeText(const std::uint8_t* record);

// The message of a download that shares no event with the archive.
QString gapText(const std::uint8_t* newestHeld, const std::uint8_t* oldestDownloaded);

} // namespace zalvo::event_archive
