/*
 * Cuts the identity and the channel states out of raw event records, puts a download in time order
 * and words the time stamps and gap messages that the archive shows.
 */
#include "EventArchive.h"

#include <algorithm>
#include <map>

namespace zalvo::event_archive {

QByteArray identityKey(const std::uint8_t* record) {
    return QByteArray(reinterpret_cast<const char*>(record + kKeyOffset), kKeySize);
}

std::array<std::uint8_t, kChannels> channelStates(const std::uint8_t* record) {
    std::array<std::uint8_t, kChannels> states{};
    std::copy_n(record + kChannelOffset, kChannels, states.begin());
    return states;
}

// Walks the numbers from highest to lowest. If events 3 and 2 have equal keys and event 1 another,
// the orders come out as 0, 1 and 0. The results point into `download`, which must outlive them
// unchanged.
std::vector<KeyedEvent> inTimeOrder(const std::vector<DownloadedEvent>& download) {
    // Event 1 is the newest; a number given twice (a resent event) counts once.
    std::map<int, const DownloadedEvent*, std::greater<>> byNumber;
    for (const DownloadedEvent& event : download)
        byNumber[event.number] = &event;
    std::vector<KeyedEvent> ordered;
    ordered.reserve(byNumber.size());
    for (const auto& [number, event] : byNumber) {
        KeyedEvent keyed{identityKey(event->record.data()), 0, event};
        if (!ordered.empty() && ordered.back().key == keyed.key)
            keyed.order = ordered.back().order + 1;
        ordered.push_back(std::move(keyed));
    }
    return ordered;
}

QString eventTimeText(const std::uint8_t* record) {
    const auto two = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    // Year byte 24 gives 2024; the other fields are padded, so 7 becomes "07".
    return QStringLiteral("%1/%2/%3. %4:%5:%6")
        .arg(2000 + record[26])
        .arg(two(record[27]), two(record[28]), two(record[29]), two(record[30]), two(record[31]));
}

QString gapText(const std::uint8_t* newestHeld, const std::uint8_t* oldestDownloaded) {
    return QStringLiteral("events may be missing between %1 and %2")
        .arg(eventTimeText(newestHeld), eventTimeText(oldestDownloaded));
}

} // namespace zalvo::event_archive
