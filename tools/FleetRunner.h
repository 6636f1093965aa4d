#pragma once

#include "FleetPlan.h"

#include <Scheduler.h>

#include <QObject>
#include <QStringList>

#include <utility>

#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace zalvo {

// How each module's sessions are started: this program again, once with `write FILE` and once
// with `compare FILE`, reaching the module through the relay. The passwords go to the child in
// its environment ($ZALVO3_SERVER_PASSWORD, $ZALVO3_PASSWORD), never on its command line,
// which every user of the machine can read.
// What a run does with each module.
enum class FleetMode {
    Provision,  // (backup,) write, compare
    Collect,    // read the module into the collection folder only
    VerifyOnly, // compare only
    Check,      // the maintenance check of a sweep (`check --json`), nothing written
};

// One step of a module's work: a session of `program` with `args`, the module's passwords beside
// it (never among the arguments).
struct FleetStepCall {
    QString program;
    QStringList args;
    QString serverPassword;
    QString modulePassword; // empty: the session's usual rules
};

// A step under way. It reports what the session prints as it comes, and then its end once.
class FleetStep : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    // Ends the step at once, waiting (bounded) until it is gone; `ended` does not follow.
    virtual void kill() = 0;
    virtual bool running() const = 0;

signals:
    void output(const QByteArray& bytes);
    // `crashed`: the session did not end by itself (killed, a signal), its exit code means
    // nothing.
    void ended(int exitCode, bool crashed);
    void failedToStart(const QString& why);
};

// Where the steps run: by default each is a child process of this program; a test runs them
// in-process against emulated modules, on the runner's own (virtual) clock.
class FleetStepLauncher {
public:
    virtual ~FleetStepLauncher() = default;
    // A step not yet started, owned by `parent`.
    virtual FleetStep* launch(const FleetStepCall& call, QObject* parent) = 0;
};

// Each step a child process, which ends with this program.
class ProcessStepLauncher final : public FleetStepLauncher {
public:
    FleetStep* launch(const FleetStepCall& call, QObject* parent) override;
};

struct FleetRunSettings {
    QString program;
    QStringList commonArgs; // --relay HOST:PORT, --timeout, --config ...
    int jobs = 4;
    // Where each module's log is appended (FOLDER/LOGNAME); empty: no log files.
    QString logFolder;
    FleetMode mode = FleetMode::Provision;
    // Provision: where the module's image is kept before it is overwritten (empty: no backup).
    // Collect: where the images go.
    QString imageFolder;
    // A child that has not ended after this long is stopped and its module failed, so that no
    // module can hold the run up for ever.
    Millis stepLimit = 10 * 60 * 1000;
    // A module whose session was lost or ran out of time is tried again this many times, the
    // pause before each try twice the one before (a GPRS module that lost its session needs a
    // moment to come back); never after a refused password or a difference after the write.
    int retries = 2;
    Millis retryPause = 5000;
    // Read the module's identity first (for the report).
    bool identify = false;
    // What the site book calls the module's steps (fleet, bench); a backup is a backup. Empty:
    // the commands' own names.
    QString bookAction;
    // Not owned; null: child processes (ProcessStepLauncher).
    FleetStepLauncher* launcher = nullptr;
};

// The pause before retry `attempt` (1, 2, ...): `first`, then twice as long each time, at
// most a minute.
Millis retryPauseFor(Millis first, int attempt);

struct FleetOutcome {
    bool verified = false;
    // The write began and did not end (stopped, out of time, the session lost): the module
    // may hold part of the file.
    bool interrupted = false;
    QString reason; // why not, in a few words
    Millis elapsed = 0;
    QString logError;  // why the log could not be written, if it could not
    QString imageFile; // the backup or collected image, when one was read
    int attempts = 1;  // the tries it took, retries included
    QString identity;  // as `identity` prints it, when it was read
    bool writeBegan = false;
    Millis startedAt = 0; // scheduler time
    // Check: what the check printed (its result a JSON line on standard output) and whether it
    // found nothing to report (verified) or exceptions.
    QByteArray output;
};

// The result a failed module is reported with when its write was cut off.
inline const QString kInterruptedText =
    QStringLiteral("interrupted during the write: the module may hold a partial configuration");

// A module's log: appended to on every run, a UTC time stamp before every line, control
// characters escaped as on the terminal, so that a module's text cannot hide or rewrite lines.
class FleetLog {
public:
    explicit FleetLog(QString path) : path_(std::move(path)) {}
    ~FleetLog() { flush(); }
    FleetLog(const FleetLog&) = delete;
    FleetLog& operator=(const FleetLog&) = delete;
    // Whole lines are written at once; the rest waits for its line end or flush().
    void add(const QByteArray& bytes);
    void flush();
    const QString& error() const { return error_; }

private:
    void writeLine(const QByteArray& line);
    QString path_;
    QByteArray pending_;
    QString error_;
};

// One module: the write, then the compare that verifies it.
class FleetSession final : public QObject {
    Q_OBJECT
public:
    FleetSession(const FleetModule& module, const FleetRunSettings& settings, Scheduler& scheduler,
                 QObject* parent = nullptr);
    void start();
    // Ctrl+C: the running child is killed and the module fails with `reason` (during the write:
    // as interrupted, `reason` saying why).
    void stop(const QString& reason);
    const FleetModule& module() const { return module_; }

signals:
    void written();
    void retrying(int attempt, const QString& reason, zalvo::Millis pause);
    void finished(const zalvo::FleetOutcome& outcome);

private:
    enum class Step { Backup, Write, Compare, Collect, Identify, Check };
    Step firstStep() const;
    void runStep(Step step);
    void stepEnded(int exitCode, bool crashed);
    void end(bool verified, const QString& reason, bool interrupted = false);
    // A failed step: tried again after a pause when `retryable` and retries are left, else the
    // module's end.
    void fail(const QString& reason, bool retryable, bool interrupted = false);
    void timedOut();
    void addLog(const QByteArray& bytes);
    QString lastErrorLine() const;

    const FleetModule& module_;
    const FleetRunSettings& settings_;
    Scheduler& scheduler_;
    std::unique_ptr<Timer> limit_;
    std::unique_ptr<Timer> pause_;
    int retriesMade_ = 0;
    // A write was cut off and no later write went through: the module may hold part of it.
    bool cutOff_ = false;
    ProcessStepLauncher children_;     // when the settings name no launcher
    FleetStep* currentStep_ = nullptr; // owned by this object
    Step step_ = Step::Write;
    QString imageFile_;
    QString identity_;
    bool writeBegan_ = false;
    Millis startedAt_ = 0;
    std::unique_ptr<FleetLog> log_;
    QByteArray stepOutput_;
    QByteArray checkOutput_;
    bool ended_ = false;
};

// Runs the sessions of a list of modules, at most `jobs` at once, in plan order, never two of
// one relay account at the same time.
class FleetRunner final : public QObject {
    Q_OBJECT
public:
    FleetRunner(FleetRunSettings settings, Scheduler& scheduler, QObject* parent = nullptr);
    void run(const std::vector<const FleetModule*>& modules);
    bool done() const { return waiting_.empty() && running_ == 0; }
    // Starts nothing more and stops the running sessions.
    void stopAll(const QString& reason);

signals:
    void moduleStarted(const zalvo::FleetModule& module);
    void moduleWritten(const zalvo::FleetModule& module);
    void moduleRetrying(const zalvo::FleetModule& module, int attempt, const QString& reason,
                        zalvo::Millis pause);
    void moduleFinished(const zalvo::FleetModule& module, const zalvo::FleetOutcome& outcome);

private:
    void startNext();

    FleetRunSettings settings_;
    Scheduler& scheduler_;
    std::deque<const FleetModule*> waiting_;
    std::vector<FleetSession*> sessions_; // children of this object
    std::set<int> busyAccounts_;
    int running_ = 0;
    // The next start, once the finished session's signal has returned: the next start may fail
    // at once and finish within the call.
    std::unique_ptr<Timer> startSoon_;
};

} // namespace zalvo
