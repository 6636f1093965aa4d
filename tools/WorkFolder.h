#pragma once

#include <QString>

#include <optional>

namespace zalvo {

// A folder for the logs, backups and copies of a run (PLAN.fleet, TEMPLATE.bench): made, or
// kept, readable by its owner only; the reason when that cannot be.
std::optional<QString> ownerOnlyFolder(const QString& path);

} // namespace zalvo
