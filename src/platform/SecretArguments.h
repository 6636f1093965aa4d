#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zalvo {

// Secrets on a command line are visible to every user of the machine (ps, /proc/PID/cmdline).
// The programs therefore also take them from the environment or from a file descriptor, and
// blank the ones given as arguments once they are read.

// The first line that can be read from the open file descriptor `fd`, without its line end.
// Nothing, and `problem` says why, when `fd` is not open, cannot be read or holds more than
// `maxBytes` bytes before the line end.
std::optional<QByteArray> readSecretLine(int fd, QString* problem, int maxBytes = 256);

// A descriptor number as given to an option such as --password-fd: 0 or more.
std::optional<int> descriptorNumber(const QString& text);

// Overwrites, in the process's own argument memory, the values of the options `names` (both
// "--name VALUE" and "--name=VALUE"), so that a process listing shows "--name *" from then on.
// Call it after the arguments have been read: it changes what argv holds.
void hideOptionValues(int argc, char** argv, const QStringList& names);

} // namespace zalvo
