#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zalvo {

// The memos of the communication details window, as the log file takes them.
struct CommunicationMemos {
    QStringList atCommands; // Memo5
    QStringList comments;   // Memo3
    QStringList state;      // Memo4
    QStringList dtmf;       // MemoDTMF
};

// The saved log file: three header lines (the program's and the module's version), then one
// section per memo (a title between two rule lines, the memo's lines, an empty line). CR LF line
// ends, Windows-1250.
QByteArray communicationLog(const QString& moduleVersion, const CommunicationMemos& memos);

} // namespace zalvo
