#include "ChildProcess.h"

#include <QProcess>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace zalvo {

void endWithParent(QProcess& process) {
#if defined(Q_OS_LINUX)
    const pid_t parent = getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before the notice was asked for.
        if (getppid() != parent)
            _exit(127);
    });
#else
    (void)process;
#endif
}

} // namespace zalvo
