#pragma once

#include "CtlSession.h"

#include <Configuration.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zalvo {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDifferent = 1;
inline constexpr int kExitError = 2;

// What a command runs with.
struct CtlContext {
    CtlSession& session;
    const Configuration& configuration;
    QStringList args; // the command's own arguments
    Millis timeout;
    bool watch = false;
};

// One command of the command line: its name, how it is called, whether it needs the module
// password, a check of its arguments (an error text) and the work itself (an exit code).
struct CtlCommand {
    const char* name;
    const char* synopsis;
    std::function<bool(const QStringList& args)> needsLogin;
    std::function<std::optional<QString>(const QStringList& args)> checkArgs;
    std::function<int(CtlContext& context)> run;
};

const std::vector<CtlCommand>& ctlCommands();
const CtlCommand* findCtlCommand(const QString& name);

// One line on stderr, prefixed with the program's name; returns kExitError.
int ctlFail(const QString& message);
void ctlPrint(const QString& text);

} // namespace zalvo
