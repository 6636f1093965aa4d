/*
 * Passes each write to writeFleetReport and keeps failed_ between calls, so that a run of failures
 * prints one message, not many.
 */
#include "FleetReport.h"

#include "CtlCommands.h"

namespace zalvo {

bool FleetReportFile::write(const std::vector<FleetReportRow>& rows) {
    if (path_.isEmpty())
        return true;
    if (const auto error = writeFleetReport(path_, plan_, rows, separator_)) {
        if (!failed_)
            ctlFail(QStringLiteral("report not written: ") + *error);
        failed_ = true;
        return false;
    }
    failed_ = false;
    return true;
}

} // namespace zalvo
