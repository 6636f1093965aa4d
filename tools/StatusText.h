#pragma once

#include <LinkState.h>

#include <QDateTime>
#include <QString>

namespace zalvo {

// A pushed module status as readable lines for the command line.
QString describeModuleStatus(const ModuleStatus& status);

// One status a line for long-term logging: the header, then per status the time it arrived
// (ISO 8601 with the offset from UTC), the GSM level, the four inputs, the four zone states
// (full status only, empty otherwise), both relays and the armed state.
QString moduleStatusCsvHeader();
QString moduleStatusCsvLine(const ModuleStatus& status, const QDateTime& arrived);

} // namespace zalvo
