#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <variant>

namespace zalvo {

// The passwords a sweep reaches its modules with: the relay server's (which gives the relay
// account) and each module's own. They are held in memory for the run only and handed to each
// module's session in its environment; they never go into the book, a report or a log.
struct ModuleSecrets {
    QString serverPassword;
    QString modulePassword;
};

// The secrets of one relay module, keyed by (relay account, unit).
using SecretKey = std::pair<int, int>;

struct SweepSecrets {
    std::map<SecretKey, ModuleSecrets> modules;
    // Lines to show before the run (a file others may read).
    QStringList warnings;
};

// The header a secrets file starts with.
inline constexpr const char* kSecretsHeader = "serial,server_password,module_password";

// Reads a secrets file as a fleet plan is read (CSV with "," or ";", UTF-8 or Windows-1250,
// quoted fields) and checked: the header, a serial number giving a unit, a server password of
// 20 hexadecimal digits, a module password the module can take, no module twice; a warning
// when other users of the machine may read it. "FILE:LINE: what" for the first problem.
std::variant<SweepSecrets, QString> readSweepSecrets(const QString& path);

// The desktop's secret service, when one runs on the session bus. Items are looked up by the
// attributes "account" (the relay account, decimal) and "kind" = "server", and for a module's
// password "account", "unit" (decimal) and "kind" = "module"; only unlocked items are read, so
// a scheduled run is never stopped by an unlock prompt.
class DesktopSecrets {
public:
    // Whether a session bus is there to ask at all.
    static bool available();
    // The stored password, or nothing; `problem` says why when the service could not be asked.
    static std::optional<QString> serverPassword(int account, QString* problem);
    static std::optional<QString> modulePassword(int account, int unit, QString* problem);
};

} // namespace zalvo
