/*
 * Packs the emulated module's state into the reply blocks for its short and full status. Both
 * builders share one cap on the GSM level, and a relay bit is set while that relay is off.
 */
#include "ModuleState.h"

#include "ModuleReplies.h"

#include <CommandCatalogue.h>

#include <algorithm>

namespace zalvo::sim {
namespace {

std::uint8_t gsm(const ModuleState& s) {
    // The cap keeps the level in bits 0 to 4, clear of the relay bits in fullStatusBlocks().
    return std::min<std::uint8_t>(s.gsmLevel, 31);
}

} // namespace

CommandBlock shortStatusBlock(const ModuleState& s) {
    // Relay bits are set for a relay that is off.
    const auto flags = static_cast<std::uint8_t>((s.zoneInputs & 0x0F) | (s.relay1 ? 0 : 0x10) |
                                                 (s.relay2 ? 0 : 0x20));
    const auto aux1 = static_cast<std::uint8_t>(s.armed ? 0x80 : 0x00);
    return reply::statusAnswer(cmd::AnsShortStatus, flags, aux1, gsm(s));
}

std::array<CommandBlock, 2> fullStatusBlocks(const ModuleState& s) {
    const auto flags =
        static_cast<std::uint8_t>((s.zoneInputs & 0x0F) | (s.zoneLevels & 0x0F) << 4);
    const auto aux1 = static_cast<std::uint8_t>((s.zones24h & 0x0F) | (s.alarmLevels & 0x0F) << 4);
    // Armed, relay 1 on, relay 2 off and level 40 give 0x80 | 0x40 | 0x1F = 0xDF.
    const auto aux2 = static_cast<std::uint8_t>((s.armed ? 0x80 : 0) | (s.relay1 ? 0 : 0x20) |
                                                (s.relay2 ? 0 : 0x40) | gsm(s));
    std::array<CommandBlock, 2> blocks;
    blocks[0] = reply::empty(cmd::FullStatus);
    blocks[0].bytes[10] = cmd::StatusMarker;
    blocks[0].bytes[11] = cmd::AnsFullStatus;
    blocks[0].bytes[12] = flags;
    blocks[0].bytes[13] = aux1;
    blocks[0].bytes[14] = aux2;
    blocks[1] = reply::empty(cmd::Answer);
    blocks[1].bytes[2] = s.armingMode;
    return blocks;
}

} // namespace zalvo::sim
