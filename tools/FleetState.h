#pragma once

#include "FleetPlan.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace zalvo {

// What earlier runs of a plan achieved, module by module, kept in PLAN.fleet/state.csv
// ("account,unit,fingerprint,result", result "verified" or "failed"). A module counts as done
// only with the fingerprint of its plan line as it is now, so that another file content or
// password sends it again.
class FleetState {
public:
    // An absent or unreadable file is an empty state; lines that do not read are dropped.
    static FleetState load(const QString& path);

    bool verified(const FleetModule& module) const;
    void record(const FleetModule& module, bool verified);
    // Only the modules of `plan` are kept.
    void keepOnly(const FleetPlan& plan);

    // Written whole or not at all; the reason when it could not be.
    std::optional<QString> save(const QString& path) const;

private:
    struct Entry {
        QByteArray fingerprint;
        bool verified = false;
    };
    std::map<std::pair<int, int>, Entry> entries_;
};

} // namespace zalvo
