#pragma once

#include "FleetPlan.h"

#include <QString>

#include <map>
#include <optional>
#include <tuple>

namespace zalvo {

// What earlier runs of a plan achieved, module by module, kept in PLAN.fleet/state.csv
// ("relay,account,unit,digest,result"). A module counts as done only when it was verified
// through the same relay server with the content its plan line gives it now, so that another
// file content, or a trial run against another server, sends it again.
class FleetState {
public:
    enum class Result {
        Verified,
        Failed,
        // The write began and did not end: the module may hold part of the file.
        Interrupted,
        // Recorded before a module's sessions start: a run that dies without a word (kill -9,
        // a power cut) leaves the module as not done.
        Running,
    };

    // An absent or unreadable file is an empty state; lines that do not read are dropped.
    static FleetState load(const QString& path);

    bool verified(const QString& relay, const FleetModule& module) const;
    void record(const QString& relay, const FleetModule& module, Result result);
    // Only the modules of `plan` are kept (through any relay).
    void keepOnly(const FleetPlan& plan);

    // Written whole or not at all; the reason when it could not be.
    std::optional<QString> save(const QString& path) const;

private:
    struct Entry {
        QByteArray digest;
        Result result = Result::Failed;
    };
    std::map<std::tuple<QString, int, int>, Entry> entries_;
};

} // namespace zalvo
