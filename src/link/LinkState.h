#pragma once

#include <array>
#include <cstdint>

namespace zalvo {

enum class ReceiveState { Idle, EventData, StatusTail };

// The latest state the module pushed.
struct ModuleStatus {
    std::uint8_t marker = 0;
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::uint8_t aux1 = 0;
    std::uint8_t aux2 = 0;
    std::uint8_t armingMode = 0;
};

// An event record being collected from the module's event log answers.
struct EventDownload {
    static constexpr int kRecordSize = 36;
    static constexpr int kTimeOffset = 26; // year - 2000, month, day, hour, minute, second
    std::array<std::uint8_t, 37> record{};
    int fillCount = 0;
    int eventNumber = 0;
    bool eventRowWriting = false;
};

// Whether a record's time stamp names a moment that can exist (any year; month 1-12, day 1-31,
// hour 0-23, minute and second 0-59). A record that fails it was not written by a clock.
inline bool plausibleEventTime(const std::uint8_t* record) {
    const std::uint8_t* t = record + EventDownload::kTimeOffset;
    return t[1] >= 1 && t[1] <= 12 && t[2] >= 1 && t[2] <= 31 && t[3] <= 23 && t[4] <= 59 &&
           t[5] <= 59;
}

// Program-wide link state. One plain object, owned by whoever composes the program (the main
// window, the command-line tool) and handed to the link parts by reference.
struct LinkState {
    // Outbound.
    std::uint8_t sequenceNumber = 0;
    std::int32_t waitTicks = 0; // set through ReplyWaiter only
    bool abortRequested = false;

    // Inbound, shared with status and event log.
    ReceiveState receiveState = ReceiveState::Idle;
    ModuleStatus moduleStatus;
    EventDownload eventDownload;

    // Memory-block answers.
    std::uint16_t readBlockAddress = 0;
    std::uint16_t subBlockIndex = 0;
    std::uint32_t checksumAccumulator = 0;
    std::array<std::uint8_t, 64> readBlockData{};
    std::array<std::uint8_t, 64> lastReadBlock{};
    // ReadBlockAddress as it was when LastReadBlock completed: a header that follows in the
    // same batch of received bytes moves ReadBlockAddress on before a waiter looks at it.
    std::uint16_t lastReadBlockAddress = 0;
    bool readBlockReady = false;
    bool writeAcknowledged = false;

    bool passwordAccepted = false;
};

} // namespace zalvo
