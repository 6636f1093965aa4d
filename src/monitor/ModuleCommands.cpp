/*
 * Each function builds one Control command, a function code followed by four parameter bytes with
 * the unused ones zero, and passes it to the sender without returning a result.
 */
#include "ModuleCommands.h"

#include <CommandCatalogue.h>
#include <CommandSender.h>

namespace zalvo::module_commands {

// Relay 2 on gives 3 and relay 1 off gives 0; a number other than 2 addresses relay 1.
void switchRelay(CommandSender& sender, int relay, bool on) {
    // Bit 1 selects the relay, bit 0 the new state.
    const auto selector = static_cast<std::uint8_t>((relay == 2 ? 2 : 0) | (on ? 1 : 0));
    sender.sendCommand(cmd::Control, {cmd::FnRelay, selector, 0, 0, 0});
}

void sendTestReport(CommandSender& sender) {
    sender.sendCommand(cmd::Control, {cmd::FnTestReport, 1, 0, 0, 0});
}

void stopAlarm(CommandSender& sender) {
    sender.sendCommand(cmd::Control, {cmd::FnStopAlarm, 1, 0, 0, 0});
}

// The count travels high byte first: 300 is sent as 1, 44. Bits above the lowest 16 are lost.
void requestEventList(CommandSender& sender, int count) {
    sender.sendCommand(cmd::Control, {cmd::FnSendEvents, static_cast<std::uint8_t>(count >> 8),
                                      static_cast<std::uint8_t>(count & 0xFF), 0, 0});
}

// Same byte order as the event count: event 1000 is sent as 3, 232.
void acknowledgeEvent(CommandSender& sender, int eventNumber) {
    sender.sendCommand(cmd::Control,
                       {cmd::FnAcknowledgeEvent, static_cast<std::uint8_t>(eventNumber >> 8),
                        static_cast<std::uint8_t>(eventNumber & 0xFF), 0, 0});
}

} // namespace zalvo::module_commands
