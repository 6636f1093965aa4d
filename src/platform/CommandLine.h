#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace zalvo {

// Exit codes every program shares: 2 for a usage error, whatever the parser would choose.
inline constexpr int kExitUsage = 2;

// Reads `arguments` into `parser` (which has its options and --help; --version is added here).
// Gives the exit code when the program is to end here: 0 after --help or --version (printed on
// stdout), kExitUsage after an unknown option or a missing value ("<program>: <error>" on
// stderr). Nothing when it goes on.
std::optional<int> readCommandLine(QCommandLineParser& parser, const QStringList& arguments);

// "-1" would be read as an unknown option: a negative number that is no option's value is
// marked so that the parser keeps it as a positional argument; `unmarked` takes the marks off
// the positional arguments again.
QStringList markNegativeNumbers(QStringList arguments, const QList<QCommandLineOption>& options);
QStringList unmarked(QStringList arguments);

// The configuration files to load: the usual overrides, then `extra` when given. A named file
// that is not there is a usage error (printed, kExitUsage), not a silent fallback.
std::optional<int> configurationFiles(const QString& extra, QStringList& files);

} // namespace zalvo
