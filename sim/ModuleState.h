#pragma once

#include <CommandBlock.h>

#include <array>
#include <cstdint>

namespace zalvo::sim {

// The live state the module reports in its status pushes.
struct ModuleState {
    std::uint8_t zoneInputs = 0;  // bit 0-3: input of Z1-Z4 short-circuited
    std::uint8_t zoneLevels = 0;  // bit 0-3: present level of Z1-Z4
    std::uint8_t zones24h = 0;    // bit 0-3: 24-hour zones
    std::uint8_t alarmLevels = 0; // bit 0-3: level at which Z1-Z4 are in alarm
    bool relay1 = false;
    bool relay2 = false;
    bool armed = false;
    bool alarmActive = false;
    std::uint8_t gsmLevel = 0;   // 0-31
    std::uint8_t armingMode = 0; // 0-5
};

// Short status: '$' with '#', 1, Flags, Aux1, Aux2.
CommandBlock shortStatusBlock(const ModuleState& state);
// Full status: '4' with '#', 7, Flags, Aux1, Aux2, then '$' with the arming mode in byte 2.
std::array<CommandBlock, 2> fullStatusBlocks(const ModuleState& state);

} // namespace zalvo::sim
