#pragma once

#include "CommandBlock.h"

#include <QByteArray>
#include <QString>

namespace zalvo {

class CommandSender;

// The module password travels as an announcement (0x64, log in or change) followed by a
// payload block: the characters, one 0x00, then 0xFF. At most 12 characters fit.
inline constexpr int kPasswordBlockCapacity = 12;

// The module keeps its texts in Windows-1250, its password among them.
QByteArray modulePasswordBytes(const QString& password);

CommandBlock::Payload passwordBlockPayload(const QByteArray& password);
void sendPasswordLogin(CommandSender& sender, const QByteArray& password);
void sendPasswordChange(CommandSender& sender, const QByteArray& newPassword);

} // namespace zalvo
