#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zalvo::test {

// Paths of the built programs (the test's environment names the folder).
QString programPath(const QString& name);

struct ProgramResult {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// Runs a program to its end, killing it after `timeoutMs`. `inChild` runs in the child before
// the program starts (resource limits, signal dispositions).
ProgramResult runProgram(const QString& name, const QStringList& args, int timeoutMs = 20000,
                         const QStringList& extraEnvironment = {},
                         const std::function<void()>& inChild = {});

// For `inChild`: every file the program writes is limited to `bytes`, and the limit makes
// writes fail instead of killing the program, as a full disk does. (A serial port's lock file
// needs a few dozen bytes.)
std::function<void()> limitFileSize(long bytes);

// A module emulator serving a pseudo-terminal for the length of a test.
class ModsimProcess {
public:
    explicit ModsimProcess(const QStringList& args = {});
    ~ModsimProcess();
    bool started() const { return !ptyPath_.isEmpty(); }
    const QString& ptyPath() const { return ptyPath_; }
    void terminate();
    QProcess& process() { return *process_; }

private:
    std::unique_ptr<QProcess> process_;
    QString ptyPath_;
};

// A relay emulator on a free loopback port for the length of a test (with --verbose, so that
// its session lines can be waited for), as a strict judge of every packet the programs send it:
// when it ends, a test that broke the relay protocol fails with the emulator's findings.
class RelaysimProcess {
public:
    explicit RelaysimProcess(const QStringList& args = {});
    ~RelaysimProcess();
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // Waits up to `timeoutMs` for `text` in the emulator's stderr.
    bool waitForLog(const QString& text, int timeoutMs = 5000);
    // The emulator's "violation ..." lines so far, each a broken rule and its packet.
    QStringList violations();
    void terminate();

private:
    std::unique_ptr<QProcess> process_;
    QString log_;
    int port_ = 0;
    bool judged_ = false;
};

} // namespace zalvo::test
