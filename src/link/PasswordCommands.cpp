/*
 * Sends a password to the module as two commands in a fixed order, first the announcement whose
 * mode tells a login from a change, then the block with the characters.
 */
#include "PasswordCommands.h"

#include "CommandCatalogue.h"
#include "CommandSender.h"

#include <Windows1250.h>

namespace zalvo {

QByteArray modulePasswordBytes(const QString& password) {
    return Windows1250::encode(password);
}

CommandBlock::Payload passwordBlockPayload(const QByteArray& password) {
    CommandBlock::Payload payload;
    payload.fill(0xFF);
    // Bytes past the twelfth are dropped, so the 0x00 lands at index 12 at the latest. "abcd"
    // gives its four codes, 0x00 at index 4 and 0xFF from index 5 on.
    const int length = std::min<int>(static_cast<int>(password.size()), kPasswordBlockCapacity);
    for (int i = 0; i < length; ++i)
        payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(password[i]);
    payload[static_cast<std::size_t>(length)] = 0x00;
    return payload;
}

static void sendPassword(CommandSender& sender, std::uint8_t mode, const QByteArray& password) {
    sender.sendCommand(cmd::AnnouncePassword, {mode, 0xFF, 0xFF, 0xFF, 0xFF});
    sender.sendPayloadCommand(cmd::PasswordBlock, passwordBlockPayload(password));
}

void sendPasswordLogin(CommandSender& sender, const QByteArray& password) {
    sendPassword(sender, cmd::PasswordLogin, password);
}

void sendPasswordChange(CommandSender& sender, const QByteArray& newPassword) {
    sendPassword(sender, cmd::PasswordChange, newPassword);
}

} // namespace zalvo
