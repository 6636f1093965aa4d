/*
 * Decodes the packed bytes of a module status into the texts, colours and GSM figures to draw.
 * drawModuleStatus handles two layouts, kind 1 and kind 7, which keep the same facts in different
 * bits; another kind comes back with nothing filled in. The helpers each turn one decoded fact
 * into a label, and no state is kept between calls.
 */
#include "StatusRules.h"

namespace zalvo {
namespace {

using Colour = LabelDrawing::Colour;

bool bit(std::uint8_t value, int n) {
    return (value >> n) & 1;
}

LabelDrawing catalogue(const char* id, Colour colour, std::optional<bool> bold = std::nullopt) {
    return LabelDrawing{id, nullptr, colour, bold};
}

// The relay bits are inverted: a set bit means off, so callers pass the bit unchanged.
LabelDrawing relay(bool shownOff) {
    return shownOff ? catalogue("lbTXT_OFF", Colour::Black, false)
                    : catalogue("lbTXT_ON", Colour::Green, true);
}

LabelDrawing armed(bool isArmed) {
    return isArmed ? catalogue("lbTXT_ARM_STATE_ARMED", Colour::Red)
                   : catalogue("lbTXT_ARM_STATE_DISARMED", Colour::Blue);
}

int gsmBar(int level) {
    return level > 31 ? 31 : level;
}

// Zones count from 0. In aux1 the low four bits mark zones that are watched even when disarmed and
// the high four give the level that means alarm; the high four of flags give the present level.
// Equal bits mean alarm, so 0 against 0 alarms too. Arming mode 2 blanks only zone 3, mode 4
// blanks zones 2 and 3.
LabelDrawing zoneState(const ModuleStatus& s, int z) {
    // A zone whose input serves as the arming input is not a zone.
    if ((z == 2 && s.armingMode > 3) || (z == 3 && s.armingMode != 0))
        return LabelDrawing{nullptr, "--", Colour::Black, std::nullopt};
    const bool isArmed = bit(s.aux2, 7);
    const bool always = bit(s.aux1, z);
    const bool level = bit(s.flags, z + 4);
    const bool alarmLevel = bit(s.aux1, z + 4);
    if (isArmed || always) {
        return level == alarmLevel ? catalogue("lbTXT_INPUT_LABEL_ALARM", Colour::Red)
                                   : catalogue("lbTXT_INPUT_LABEL_IDLE", Colour::Black);
    }
    return catalogue("lbTXT_INPUT_LABEL_DISARMED", Colour::Green);
}

} // namespace

StatusDrawing drawModuleStatus(const ModuleStatus& s) {
    StatusDrawing d;
    if (s.kind == 1) {
        for (int z = 0; z < 4; ++z) {
            d.inputs[static_cast<std::size_t>(z)] = bit(s.flags, z)
                                                        ? catalogue("lbTXT_SHORT", Colour::Red)
                                                        : catalogue("lbTXT_OPEN", Colour::Black);
        }
        d.relay1 = relay(bit(s.flags, 4));
        d.relay2 = relay(bit(s.flags, 5));
        d.armed = armed(bit(s.aux1, 7));
        // Here aux2 is the whole level. The bar is capped at 31, but gsmValue keeps the raw
        // number, so 99 still reaches GsmHistory and is recorded as unknown.
        d.gsmBar = gsmBar(s.aux2);
        d.gsmValue = s.aux2;
    } else if (s.kind == 7) {
        d.armed = armed(bit(s.aux2, 7));
        for (int z = 0; z < 4; ++z) {
            // The colour of the input label is left as it was.
            d.inputs[static_cast<std::size_t>(z)] =
                catalogue(bit(s.flags, z) ? "lbTXT_SHORT" : "lbTXT_OPEN", Colour::Unchanged);
            d.zoneStates[static_cast<std::size_t>(z)] = zoneState(s, z);
        }
        d.relay1 = relay(bit(s.aux2, 5));
        d.relay2 = relay(bit(s.aux2, 6));
        // In this layout aux2 is shared: 0xB2 means armed (bit 7), relay 2 on (bit 6 clear), relay
        // 1 off (bit 5 set) and level 18. The mask already limits the level to 31.
        d.gsmBar = s.aux2 & 0x1F;
        d.gsmValue = s.aux2 & 0x1F;
    }
    return d;
}

// Sets a dot on each label explicitly, unlike the untouched drawing that an unhandled kind yields.
// gsmValue holds a real 0 here, not an absent value.
StatusDrawing clearedModuleStatus() {
    StatusDrawing d;
    const LabelDrawing dot{nullptr, ".", Colour::Black, std::nullopt};
    d.inputs.fill(dot);
    d.zoneStates.fill(dot);
    d.relay1 = dot;
    d.relay2 = dot;
    d.armed = dot;
    d.gsmBar = 0;
    d.gsmValue = 0;
    return d;
}

} // namespace zalvo
