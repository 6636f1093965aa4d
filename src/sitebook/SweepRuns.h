#pragma once

#include "BookRecords.h"
#include "BookResult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zalvo {

class SiteBook;

// A maintenance sweep as the book keeps it: each module's verdict is a visit "sweep" recorded
// at the run's start, so the visits that share the newest such time are the last run.
struct SweepRunModule {
    qint64 moduleId = 0;
    QString site;
    QString relaySerial;
    QString account;
    VisitOutcome outcome =
        VisitOutcome::Done; // Done: ok; Different: exceptions; Failed: not checked
    // One "reason: detail" a line; empty for a module that is ok.
    QStringList exceptions;
};

struct SweepRun {
    QDateTime started;                   // UTC
    std::vector<SweepRunModule> modules; // by site, then account
    int ok() const;
    int withExceptions() const { return int(modules.size()) - ok(); }
};

// The last sweep recorded in the book; nothing when none was.
BookResult<std::optional<SweepRun>> lastSweepRun(SiteBook& book);

} // namespace zalvo
