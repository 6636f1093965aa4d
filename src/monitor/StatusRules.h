#pragma once

#include <LinkState.h>

#include <array>
#include <optional>

namespace zalvo {

// Below this GSM level (0-31) the signal is weak: a report may not get through at the first
// try. The commissioning survey counts the time below it.
inline constexpr int kWeakGsmLevel = 10;

// How one status label is to be drawn. Texts are catalogue identifiers (read in the language
// of the moment by the caller) or a literal.
struct LabelDrawing {
    enum class Colour { Unchanged, Red, Green, Blue, Black };
    const char* textId = nullptr; // catalogue text, or null with `literal`
    const char* literal = nullptr;
    Colour colour = Colour::Unchanged;
    std::optional<bool> bold; // nullopt: leave the style as it is
};

// Everything a status draws; labels that a status kind leaves alone are nullopt.
struct StatusDrawing {
    std::array<std::optional<LabelDrawing>, 4> inputs;     // lbIN1..lbIN4
    std::array<std::optional<LabelDrawing>, 4> zoneStates; // lbIN1B..lbIN4B
    std::optional<LabelDrawing> relay1;
    std::optional<LabelDrawing> relay2;
    std::optional<LabelDrawing> armed;
    std::optional<int> gsmBar;   // pbTerero, 0..31
    std::optional<int> gsmValue; // lbGSMpowVal
};

// The drawing rules of the status tab for a short (Kind 1) or full (Kind 7) status.
StatusDrawing drawModuleStatus(const ModuleStatus& status);

// The reset: every state label ".", black, bold unchanged; clock "00:00"; GSM 0.
StatusDrawing clearedModuleStatus();

} // namespace zalvo
