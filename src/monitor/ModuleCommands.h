#pragma once

#include <cstdint>

namespace zalvo {

class CommandSender;

// The control commands the user sends straight to the module. Fire and forget: the effect
// shows in the next status the module pushes.
namespace module_commands {
void switchRelay(CommandSender& sender, int relay, bool on); // relay 1 or 2
void sendTestReport(CommandSender& sender);
void stopAlarm(CommandSender& sender);
void requestEventList(CommandSender& sender, int count);
void acknowledgeEvent(CommandSender& sender, int eventNumber);
} // namespace module_commands

} // namespace zalvo
