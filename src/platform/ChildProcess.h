#pragma once

class QProcess;

namespace zalvo {

// The child started by `process` ends with this program: when this program dies, even by a
// signal that allows no clean-up (kill -9), the child gets SIGTERM, so that it stops its work
// as on Ctrl+C instead of going on as an orphan. Where the system has no such notice, nothing
// changes.
void endWithParent(QProcess& process);

} // namespace zalvo
