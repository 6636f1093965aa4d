#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace zalvo::sim {
namespace {

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

PseudoTerminal::~PseudoTerminal() {
    close();
}

bool PseudoTerminal::open(QString* error) {
    close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        *error = systemError("posix_openpt");
        return false;
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        *error = systemError("grantpt/unlockpt");
        close();
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        *error = systemError("ptsname");
        close();
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) {
        *error = systemError("open slave");
        close();
        return false;
    }
    // Raw on both sides: no echo, no line editing, no CR/LF translation of binary frames.
    if (!makeRaw(slave_) || !makeRaw(master_)) {
        *error = systemError("tcsetattr");
        close();
        return false;
    }
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    return true;
}

void PseudoTerminal::close() {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = master_ = -1;
}

long PseudoTerminal::read(std::uint8_t* buffer, std::size_t size) {
    if (master_ < 0)
        return -1;
    const ssize_t n = ::read(master_, buffer, size);
    if (n >= 0)
        return static_cast<long>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

void PseudoTerminal::write(const std::uint8_t* bytes, std::size_t count) {
    if (master_ < 0)
        return;
    // Unread bytes on the host side mean nobody is reading (no host, or a host that left):
    // a new host should not first swallow seconds of old status pushes.
    int waiting = 0;
    if (::ioctl(slave_, FIONREAD, &waiting) == 0 && waiting > kStaleLimit) {
        ::tcflush(slave_, TCIFLUSH);
        // A host that died with the port in exclusive mode would lock out the next one.
        ::ioctl(slave_, TIOCNXCL);
    }
    while (count > 0) {
        const ssize_t n = ::write(master_, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

} // namespace zalvo::sim
