/*
 * Builds the log as a list of lines, the header first and then the memos in the order of the
 * sections array, and encodes the joined text in one step.
 */
#include "CommunicationLog.h"

#include "ProgramSettings.h"

#include <Windows1250.h>

namespace zalvo {

QByteArray communicationLog(const QString& moduleVersion, const CommunicationMemos& memos) {
    const QString rule = QStringLiteral("//-------------------------------//");
    QStringList lines{QStringLiteral("GPRS Zalvo Log File"),
                      QStringLiteral("Velorin Version : v") + QString::fromLatin1(kProgramVersion),
                      QStringLiteral("Modul Version :  ") + moduleVersion};
    const std::pair<const char*, const QStringList*> sections[] = {
        {"AT-Commands", &memos.atCommands},
        {"Comments", &memos.comments},
        {"State", &memos.state},
        {"DTMF", &memos.dtmf}};
    for (const auto& [title, memo] : sections) {
        lines << rule << QStringLiteral("//---- ") + QString::fromLatin1(title) << rule;
        lines << *memo;
        lines << QString();
    }
    // join puts line ends only between lines, so the last is added here. Characters outside the
    // code page become '?'.
    return Windows1250::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace zalvo
