#pragma once

#include "CommissionRecord.h"

#include <BookRecords.h>

#include <QString>

#include <vector>

namespace zalvo::commission {

// What the site book keeps of a run, shared by the command line and the configurator's window.

// The survey's GSM levels with the computer's time of each, for the visit.
std::vector<GsmSample> surveySamples(const CommissionRecord& record);

// The note the visit leaves on the module: the report's file and the SHA-256 of its content (when
// a report was saved: `report` names it), the configuration, the survey's figures and each
// channel's outcome.
QString commissionNote(const CommissionRecord& record, const QString& report);

// The lines of the reporting test as the run told them, one per channel ("K1: delivered
// 14:03:12"), joined with "; "; empty when the test did not run.
QString testSummary(const CommissionRecord& record);

// The SHA-256 of a file's content, lower-case hex; empty when it cannot be read.
QString fileSha256(const QString& path);

} // namespace zalvo::commission
