#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zalvo::sim {

// One entry of the module's event log, 36 bytes as the module sends it.
using EventRecord = std::array<std::uint8_t, 36>;

// Report outcome of one channel (G1-G6, S1-S4, K1, K2). Bit 1 says the channel reports the
// event at all; the outcome bits are active low.
namespace channel {
inline constexpr std::uint8_t NotReported = 0x00;
inline constexpr std::uint8_t Delivered = 0x7A;   // bit 2 clear
inline constexpr std::uint8_t InProgress = 0x7F;  // bit 0 set, no outcome yet
inline constexpr std::uint8_t Failed = 0x6E;      // bit 4 clear
inline constexpr std::uint8_t OtherCentre = 0x76; // bit 3 clear
inline constexpr std::uint8_t Stopped = 0x5E;     // bit 5 clear
inline constexpr std::uint8_t TimedOut = 0x3E;    // bit 6 clear
inline constexpr std::uint8_t Delayed = 0xFE;     // bit 7 set
} // namespace channel

struct EventTime {
    int year = 2024; // 2000 to 2255
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The readable fields of an event; makeEventRecord packs them into the record layout.
struct EventFields {
    std::array<std::uint8_t, 12> channels{}; // G1-G6, S1-S4, K1, K2
    std::uint8_t type = 0;                   // 0-10: the module's eleven events
    std::uint16_t account = 0x1234;          // four Contact ID digits, one a nibble
    std::uint8_t messageType = 0x18;
    std::uint8_t qualifier = 1; // 1 new event, 3 restore
    std::uint16_t eventCode = 0x130;
    std::uint8_t group = 0x01;
    std::uint16_t zone = 0x001; // three digits
    EventTime time;
};

EventRecord makeEventRecord(const EventFields& fields);

// The report outcome of each channel named in a text such as "K1=delivered,K2=failed"
// (channels G1-G6, S1-S4, K1, K2; outcomes delivered, failed, stopped, timed-out, other-centre,
// in-progress, delayed); channels not named are not reported on. Nothing, and `error` says
// why, for another text.
std::optional<std::array<std::uint8_t, 12>> parseChannelOutcomes(const QString& text,
                                                                 QString* error);

// The test report event (type 10, Contact ID 602) the module logs for a periodic test.
EventRecord testReportEvent(const std::array<std::uint8_t, 12>& channels, EventTime time);

// A varied log of `count` events (at most 1000), event 1 the newest: zone alarms and restores,
// arming, disarming and test reports with mixed report outcomes, a few minutes to hours apart.
// The same seed gives the same log.
std::vector<EventRecord> generateEventLog(int count, std::uint32_t seed = 1);

// `count` events that happened after `newest`, newest first, ten minutes apart: the same
// module's log some time later is these followed by its earlier log.
std::vector<EventRecord> eventsAfter(const EventRecord& newest, int count);

} // namespace zalvo::sim
