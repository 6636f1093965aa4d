/*
 * Describes a parameter image as compile-time data: fixed offsets and sizes plus an ordered table
 * of records. No offset is stored per record, so a record's place follows from the sizes of those
 * before it, and a changed count, element size or order moves everything after it.
 */
#pragma once

#include <QLatin1StringView>

#include <array>
#include <cstdint>

namespace zalvo {

// The values are explicit and leave out 3 and 4, so they don't depend on the order of the names.
enum class RecordType : std::uint8_t { Flag = 1, Bytes = 2, Phone = 5 };

// One named record of the parameter image's record chain.
struct RecordShape {
    const char* name;
    RecordType type;
    std::uint8_t count;        // elements
    std::uint16_t elementSize; // bytes per element
    // Payload only, without the header; the product is computed as int, so EVENT_SMS gives 11 *
    // 161 = 1771 without narrowing.
    int size() const { return count * elementSize; }
};

// The module's parameter image layout, shared by everything that builds, reads, prints or
// emulates it: identity text, then the records in this order from offset 64.
struct ParameterLayout {
    static constexpr int kImageSize = 2688; // 42 blocks of 64 bytes
    static constexpr int kBufferSize = 4096;
    static constexpr int kChainStart = 64;
    static constexpr int kHeaderSize = 19;
    // ZONE_SENSE_TIME and NOARM_IF_ACTIVE fill all 15 characters, leaving no room for a
    // terminating zero.
    static constexpr int kNameSize = 15;
    static constexpr int kPhoneEntrySize = 17;
    static constexpr int kSmsEntrySize = 161;
    static constexpr const char* kDataStructId = "KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.10";
};

// Position is also the `record` index describeElement takes. With 29 headers of 19 bytes and 2008
// payload bytes, the chain ends at 64 + 551 + 2008 = 2623, within the 2688-byte image.
inline constexpr std::array<RecordShape, 29> kRecordCatalogue{{
    {"ZONE_CIRCUIT", RecordType::Bytes, 4, 1},   {"ZONE_SENSE_TIME", RecordType::Bytes, 4, 1},
    {"ZONE_DELAY_IN", RecordType::Bytes, 4, 1},  {"ZONE_DELAY_OUT", RecordType::Bytes, 4, 1},
    {"ZONE_24H", RecordType::Bytes, 4, 1},       {"EVENT_CTID", RecordType::Bytes, 11, 3},
    {"EVENT_MATRIX", RecordType::Bytes, 11, 2},  {"EVENT_SMS", RecordType::Bytes, 11, 161},
    {"PHONE_NUMBERS", RecordType::Phone, 6, 17}, {"SMSFW_NUMBER1", RecordType::Phone, 1, 17},
    {"SMSFW_NUMBER2", RecordType::Phone, 1, 17}, {"CTID_ACCOUNT", RecordType::Bytes, 1, 4},
    {"INCALL_CLIP", RecordType::Bytes, 4, 1},    {"CENTRAL_MODE", RecordType::Bytes, 1, 1},
    {"REL1_ACT", RecordType::Bytes, 1, 2},       {"REL1_TIME", RecordType::Bytes, 1, 1},
    {"REL2_ACT", RecordType::Bytes, 1, 2},       {"REL2_TIME", RecordType::Bytes, 1, 1},
    {"REL1_DEACTOFF", RecordType::Flag, 1, 1},   {"REL2_DEACTOFF", RecordType::Flag, 1, 1},
    {"REL1_BEEP", RecordType::Flag, 1, 1},       {"ALARMTIME", RecordType::Bytes, 1, 1},
    {"TESTHOURS", RecordType::Bytes, 1, 1},      {"TEST_TIME_H", RecordType::Bytes, 1, 1},
    {"TEST_TIME_M", RecordType::Bytes, 1, 1},    {"ONOFF_MODE", RecordType::Bytes, 1, 1},
    {"NOARM_IF_ACTIVE", RecordType::Flag, 1, 1}, {"ALARM_MAX", RecordType::Bytes, 1, 1},
    {"REL2_GSMERR", RecordType::Flag, 1, 1},
}};

} // namespace zalvo
