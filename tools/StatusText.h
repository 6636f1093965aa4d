#pragma once

#include <LinkState.h>

#include <QString>

namespace zalvo {

// A pushed module status as readable lines for the command line.
QString describeModuleStatus(const ModuleStatus& status);

} // namespace zalvo
