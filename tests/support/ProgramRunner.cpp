/*
 * Runs the project's built programs as child processes for the tests. A program is either run to
 * its end under a time limit, with exit code and output collected, or kept running behind an
 * object whose constructor starts it and reads its first output line and whose destructor stops
 * it. The relay emulator's error output gathers in one log, which the waiting and the search for
 * violations share. Stopping that emulator also judges it and can fail the running test.
 */
#include "ProgramRunner.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

namespace zalvo::test {

namespace {

// SIGTERM, and SIGKILL when that is not heard within three seconds.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

// ZALVO_BIN_DIR must be set; without it the path is just "/" and the name.
QString programPath(const QString& name) {
    return qEnvironmentVariable("ZALVO_BIN_DIR") + u'/' + name;
}

ProgramResult runProgram(const QString& name, const QStringList& args, int timeoutMs,
                         const QStringList& extraEnvironment,
                         const std::function<void()>& inChild) {
    QProcess process;
    // The modifier runs in the child between fork and exec, so it has to be set before start().
    if (inChild)
        process.setChildProcessModifier(inChild);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : extraEnvironment) {
        // Splits at the first "=", so a value may contain more of them: "A=b=c" sets A to "b=c".
        const qsizetype eq = entry.indexOf(u'=');
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    process.start(programPath(name), args);
    ProgramResult result;
    if (!process.waitForStarted(5000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    // A program that overran is killed so that it does not outlive the test; finished stays false
    // and the exit code becomes -1, as after a crash.
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

std::function<void()> limitFileSize(long bytes) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // program. Both the ignored signal and the limit survive exec.
    return [bytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
}

ModsimProcess::ModsimProcess(const QStringList& args) : process_(std::make_unique<QProcess>()) {
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(programPath(QStringLiteral("zalvo3-modsim")), args);
    if (!process_->waitForStarted(5000))
        return;
    // Waits for a complete line, as a read may bring only part of one. The loop ends when five
    // seconds pass without output or the program exits, and the path then stays empty.
    while (!process_->canReadLine() && process_->waitForReadyRead(5000)) {
    }
    if (process_->canReadLine())
        ptyPath_ = QString::fromLocal8Bit(process_->readLine()).trimmed();
}

ModsimProcess::~ModsimProcess() {
    terminate();
}

void ModsimProcess::terminate() {
    stopProcess(*process_);
}

RelaysimProcess::RelaysimProcess(const QStringList& args) : process_(std::make_unique<QProcess>()) {
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // The emulator is asked for port 0, and the real port is learned from its first line.
    process_->start(programPath(QStringLiteral("zalvo3-relaysim")),
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--verbose"), QStringLiteral("--strict")} +
                        args);
    if (!process_->waitForStarted(5000))
        return;
    while (!process_->canReadLine() && process_->waitForReadyRead(5000)) {
    }
    const QString line = QString::fromLocal8Bit(process_->readLine()).trimmed();
    // "listening on 127.0.0.1:PORT"
    port_ = line.section(u':', -1).toInt();
}

RelaysimProcess::~RelaysimProcess() {
    terminate();
}

bool RelaysimProcess::waitForLog(const QString& text, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The log accumulates, so text that came before this call is found too.
        log_ += QString::fromLocal8Bit(process_->readAllStandardError());
        if (log_.contains(text))
            return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || process_->state() == QProcess::NotRunning)
            return false;
        // The wait watches standard output while the log comes on standard error, so it is cut
        // into slices of at most 200 ms.
        process_->waitForReadyRead(static_cast<int>(std::min<qint64>(left, 200)));
    }
}

QStringList RelaysimProcess::violations() {
    log_ += QString::fromLocal8Bit(process_->readAllStandardError());
    QStringList found;
    for (const QString& line : log_.split(u'\n')) {
        if (line.startsWith(QStringLiteral("violation ")))
            found << line;
    }
    return found;
}

void RelaysimProcess::terminate() {
    // Judged once only: the destructor calls this again after an explicit terminate().
    if (judged_ || !started())
        return;
    judged_ = true;
    // Stopped before the log is searched, so that the last lines are included.
    stopProcess(*process_);
    const QStringList found = violations();
    // Death by a signal is not counted as a failure, since stopping may cause it.
    const bool failed = process_->exitStatus() == QProcess::NormalExit && process_->exitCode() != 0;
    if (!found.isEmpty() || failed)
        ADD_FAILURE() << "the relay emulator (exit code " << process_->exitCode()
                      << ") found the protocol broken:\n"
                      << found.join(u'\n').toStdString();
}

} // namespace zalvo::test
