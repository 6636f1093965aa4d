/*
 * Takes a list of modules through their sessions, each step a separate FleetStep made by a
 * launcher. FleetRunner::startNext gives each waiting module whose account is free its own
 * FleetSession. The session chains its steps in stepEnded, which judges a step by its exit code
 * and collected output. Failures that may pass go through fail, which sets a timer to run the same
 * step again. The others lead to end, which emits finished; the runner then frees the account and
 * starts the next module. Sessions keep references to their module and settings, so both must
 * outlive them.
 */
#include "FleetRunner.h"

#include "CtlCommands.h"

#include <ChildProcess.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>

namespace zalvo {
namespace {

// Marks the error lines in a session's output; lastErrorLine looks for it and strips it.
const QString kPrefix = QStringLiteral("zalvo3ctl: ");

// How a write session reports a transfer that began and did not end: a block that got no
// acknowledgement, a stop between blocks, the link gone.
bool writeCutOff(const QString& error) {
    // Anchored at the start, so it needs the bare reason from lastErrorLine. "block 12 could not
    // be written" matches, "block 12 could not be read" does not: a failed read leaves nothing
    // half written.
    static const QRegularExpression cutOff(
        QStringLiteral("^(block [0-9]+ could not be written|stopped at block [0-9]+|the module was "
                       "disconnected)"));
    return cutOff.match(error).hasMatch();
}

// A session lost or out of time, which a later try may get through: not a refused password,
// a stop, a file or a module that is not what it should be.
bool worthRetrying(const QString& error) {
    // Not the same set as writeCutOff: "stopped at block 7" is a cut-off write but is not tried
    // again, while a module that did not answer is tried again without counting as cut off.
    static const QRegularExpression transient(
        QStringLiteral("^(the module was disconnected|the module did not answer|could not connect "
                       "to the relay server|block [0-9]+ could not be (written|read))"));
    return transient.match(error).hasMatch();
}

// A step as a child process of this program, ending with it.
class ProcessStep final : public FleetStep {
public:
    ProcessStep(FleetStepCall call, QObject* parent)
        : FleetStep(parent), call_(std::move(call)), process_(new QProcess(this)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZALVO3_SERVER_PASSWORD"), call_.serverPassword);
        // An empty plan field leaves the usual rules: the inherited $ZALVO3_PASSWORD, else the
        // configured factory password.
        if (!call_.modulePassword.isEmpty())
            environment.insert(QStringLiteral("ZALVO3_PASSWORD"), call_.modulePassword);
        process_->setProcessEnvironment(environment);
        // Errors and normal output arrive as one stream, because lastErrorLine searches the same
        // collected bytes that hold the results.
        process_->setProcessChannelMode(QProcess::MergedChannels);
        // A child that asks for input reads end of file at once instead of waiting at the
        // terminal.
        process_->setStandardInputFile(QProcess::nullDevice());
        endWithParent(*process_);
        connect(process_, &QProcess::readyRead, this, [this] { emit output(process_->readAll()); });
        connect(process_, &QProcess::finished, this,
                [this](int exitCode, QProcess::ExitStatus status) {
                    // What came after the last readyRead.
                    if (const QByteArray rest = process_->readAll(); !rest.isEmpty())
                        emit output(rest);
                    emit ended(exitCode, status != QProcess::NormalExit);
                });
        // Only a failed start is passed on here. A crash also raises errorOccurred, but finished
        // follows it and reports the end, so passing on both would report it twice.
        connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                emit failedToStart(process_->errorString());
        });
    }
    void start() override { process_->start(call_.program, call_.args); }
    void kill() override {
        // Cut the signals first: the wait below can deliver finished, and the caller has already
        // decided how this step ends.
        process_->disconnect(this);
        if (process_->state() == QProcess::NotRunning)
            return;
        process_->kill();
        process_->waitForFinished(2000);
    }
    bool running() const override { return process_->state() != QProcess::NotRunning; }

private:
    FleetStepCall call_;
    QProcess* process_; // child of this object
};

} // namespace

// The step comes back not yet started, so that the caller can connect to its signals before
// anything is reported.
FleetStep* ProcessStepLauncher::launch(const FleetStepCall& call, QObject* parent) {
    return new ProcessStep(call, parent);
}

// With `first` 5000, attempts 1 to 4 give 5000, 10000, 20000 and 40000; attempt 5 reaches 80000
// and is cut to 60000. The loop stops once the limit is reached, so a large attempt number cannot
// overflow the pause.
Millis retryPauseFor(Millis first, int attempt) {
    constexpr Millis kLongest = 60'000;
    Millis pause = first;
    for (int i = 1; i < attempt && pause < kLongest; ++i)
        pause *= 2;
    return std::min(pause, kLongest);
}

void FleetLog::add(const QByteArray& bytes) {
    pending_ += bytes;
    qsizetype end;
    // Output comes in pieces of any length: "ab\ncd" writes "ab" and keeps "cd" in pending_ until
    // its line end arrives.
    while ((end = pending_.indexOf('\n')) >= 0) {
        writeLine(pending_.left(end));
        pending_.remove(0, end + 1);
    }
}

void FleetLog::flush() {
    if (!pending_.isEmpty())
        writeLine(pending_);
    pending_.clear();
}

void FleetLog::writeLine(const QByteArray& line) {
    // The first error is kept and ends the logging of this module; later lines are dropped without
    // another try at the file.
    if (path_.isEmpty() || !error_.isEmpty())
        return;
    QByteArray text = line;
    // Removes the carriage return of a CR LF line end, which would otherwise be escaped as a
    // control character in every such line.
    if (text.endsWith('\r'))
        text.chop(1);
    const QString stamped = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' +
                            escapeControls(QString::fromLocal8Bit(text), Lines::Escaped);
    QFile file(path_);
    // Asked before the open, which creates the file. Only a log made here is narrowed to its
    // owner; an existing one keeps its permissions.
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(stamped.toUtf8() + '\n') < 0) {
        error_ = QStringLiteral("%1: %2").arg(path_, file.errorString());
        return;
    }
    if (!existed)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

FleetSession::FleetSession(const FleetModule& module, const FleetRunSettings& settings,
                           Scheduler& scheduler, QObject* parent)
    : QObject(parent), module_(module), settings_(settings), scheduler_(scheduler),
      log_(std::make_unique<FleetLog>(settings.logFolder.isEmpty()
                                          ? QString()
                                          : QDir(settings.logFolder).filePath(module.logName))) {
    // Created once but started by runStep for every step, so the limit holds for one step of one
    // try, not for the whole module.
    limit_ = scheduler_.createTimer(
        settings_.stepLimit, [this] { timedOut(); }, true);
}

void FleetSession::addLog(const QByteArray& bytes) {
    log_->add(bytes);
}

void FleetSession::start() {
    // Taken once, so the elapsed time in the outcome includes the retries and the pauses between
    // them.
    startedAt_ = scheduler_.now();
    addLog("fleet: " + module_.file.toUtf8() + " (plan line " + QByteArray::number(module_.line) +
           ", content " + module_.digest.left(16) + ")\n");
    runStep(settings_.identify ? Step::Identify : firstStep());
}

// The step that begins the real work, either at the start or after the identity was read.
// Provisioning without an image folder goes straight to the write.
FleetSession::Step FleetSession::firstStep() const {
    switch (settings_.mode) {
    case FleetMode::Collect:
        return Step::Collect;
    case FleetMode::VerifyOnly:
        return Step::Compare;
    case FleetMode::Check:
        return Step::Check;
    case FleetMode::Provision:
        break;
    }
    return settings_.imageFolder.isEmpty() ? Step::Write : Step::Backup;
}

namespace {

QString stepName(int step) {
    // Indexed by the value of Step, so the order must match that enum. Collect is named "read"
    // here, after the command it runs.
    static const char* const names[] = {"backup", "write", "compare", "read", "identity", "check"};
    return QString::fromLatin1(names[step]);
}

} // namespace

// Used for a first try and for a retry alike, so the arguments, the collected output and the image
// name are built anew each time.
void FleetSession::runStep(Step step) {
    step_ = step;
    stepOutput_.clear();
    QStringList args = settings_.commonArgs;
    if (!settings_.bookAction.isEmpty())
        args += {QStringLiteral("--book-action"),
                 step == Step::Backup ? QStringLiteral("backup") : settings_.bookAction};
    // The plan's label names the site of a module the book does not know yet.
    if (!module_.siteLabel.trimmed().isEmpty() &&
        !settings_.commonArgs.contains(QStringLiteral("--no-book")))
        args += {QStringLiteral("--site"), module_.siteLabel.trimmed()};
    // A module at the USB bench has no serial number to be reached by.
    if (!module_.serial.isEmpty())
        args += {QStringLiteral("--serial"), module_.serial};
    if (step == Step::Backup || step == Step::Collect) {
        // SERIAL-TIME: a module read twice keeps both images; no colons, which some file
        // systems refuse.
        imageFile_ = QDir(settings_.imageFolder)
                         .filePath(module_.fileBase + u'-' +
                                   QDateTime::currentDateTimeUtc().toString(
                                       QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
                                   QStringLiteral(".GZD"));
        args += {QStringLiteral("read"), QStringLiteral("-o"), imageFile_};
    } else if (step == Step::Write) {
        // The fleet's own compare step follows; a second read-back here would only double it.
        args += {QStringLiteral("write"), module_.sendPath, QStringLiteral("--no-verify")};
        // Set before the child starts and never taken back, so it says that a write was attempted,
        // not that the module received anything.
        writeBegan_ = true;
    } else if (step == Step::Identify) {
        args += {QStringLiteral("identity")};
    } else if (step == Step::Check) {
        args += {QStringLiteral("check"), QStringLiteral("--json")};
    } else {
        args += {QStringLiteral("compare"), module_.sendPath};
    }
    addLog("$ zalvo3ctl " + args.join(u' ').toUtf8() + '\n');

    if (currentStep_)
        currentStep_->deleteLater(); // the previous step's, ended; we are in its signal
    FleetStepLauncher& launcher = settings_.launcher ? *settings_.launcher : children_;
    currentStep_ = launcher.launch(
        {settings_.program, args, module_.serverPassword, module_.modulePassword}, this);
    FleetStep* launched = currentStep_;
    // Connected before start(), since a step may report its failure from within that call.
    connect(launched, &FleetStep::output, this, [this](const QByteArray& bytes) {
        addLog(bytes);
        stepOutput_ += bytes;
    });
    connect(launched, &FleetStep::ended, this, &FleetSession::stepEnded);
    // A program that cannot be started ends the module at once, without using its retries.
    connect(launched, &FleetStep::failedToStart, this, [this](const QString& why) {
        end(false, QStringLiteral("could not start %1: %2").arg(settings_.program, why));
    });
    // Started before the step: if the step ends inside start(), its handler stops the timer, and
    // starting it afterwards would leave it running for a finished step.
    limit_->start();
    launched->start();
}

// Searches from the last line back, as other output may surround the error. For "zalvo3ctl: "
// followed by kInterruptedText and " (block 12 could not be written)" it returns "block 12 could
// not be written", the form the two patterns above expect. Without a prefixed line, the last line
// serves as the reason.
QString FleetSession::lastErrorLine() const {
    const QList<QByteArray> lines = stepOutput_.trimmed().split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        QString text = QString::fromLocal8Bit(line->trimmed());
        if (!text.startsWith(kPrefix))
            continue;
        text = text.mid(kPrefix.size());
        // A single write says itself that it was cut off; the fleet says so in its own words,
        // from the reason alone.
        const QString cutOff = kInterruptedText + QStringLiteral(" (");
        if (text.startsWith(cutOff) && text.endsWith(u')'))
            return text.mid(cutOff.size()).chopped(1);
        return text;
    }
    return lines.isEmpty() ? QString() : QString::fromLocal8Bit(lines.last().trimmed());
}

void FleetSession::stepEnded(int exitCode, bool crashed) {
    limit_->stop();
    if (ended_)
        return;
    if (crashed) {
        // An abnormal end is not retried. During a write it counts as interrupted, since nothing
        // tells how far the transfer got.
        fail(QStringLiteral("the %1 session ended abnormally").arg(stepName(int(step_))), false,
             step_ == Step::Write);
        return;
    }
    if (step_ == Step::Identify) {
        if (exitCode == 0) {
            // Only the last line is the identity; the merged output may hold messages before it.
            identity_ = QString::fromLocal8Bit(stepOutput_.trimmed()).section(u'\n', -1).trimmed();
        } else {
            const QString error = lastErrorLine();
            // A module that does not tell what it is is still provisioned; one out of reach
            // is tried again.
            if (worthRetrying(error)) {
                fail(QStringLiteral("identity: ") + error, true);
                return;
            }
        }
        runStep(firstStep());
        return;
    }
    if (step_ == Step::Backup || step_ == Step::Collect) {
        if (exitCode != 0) {
            // No backup, no write: what the module held would be lost.
            QFile::remove(imageFile_);
            const QString error = lastErrorLine();
            fail(stepName(int(step_)) + QStringLiteral(": ") + error, worthRetrying(error));
            return;
        }
        QFile::setPermissions(imageFile_, QFile::ReadOwner | QFile::WriteOwner);
        if (step_ == Step::Collect) {
            end(true, {});
            return;
        }
        runStep(Step::Write);
        return;
    }
    if (step_ == Step::Check) {
        // 0 and 1: the check went through, with or without exceptions; its verdict is in the
        // output. Anything else: the module was not checked.
        if (exitCode == kExitOk || exitCode == kExitDifferent) {
            // Kept apart from stepOutput_ so that end can tell a check that found exceptions from
            // one that never took place: both have verified false.
            checkOutput_ = stepOutput_;
            end(exitCode == kExitOk, {});
            return;
        }
        const QString error = lastErrorLine();
        fail(error, worthRetrying(error));
        return;
    }
    if (step_ == Step::Write) {
        if (exitCode != 0) {
            const QString error = lastErrorLine();
            fail(QStringLiteral("write: ") + error, worthRetrying(error), writeCutOff(error));
            return;
        }
        // A complete write replaces what an earlier cut-off one left, so a failure in the compare
        // must no longer be reported as a partial configuration.
        cutOff_ = false;
        // Emitted at most once for a module: a retry of the compare repeats only the compare.
        emit written();
        runStep(Step::Compare);
        return;
    }
    // Only the compare step gets here. Exit code 1 is a real difference and final; other codes
    // mean that the comparison did not take place, which may be worth a retry.
    if (exitCode == 0)
        end(true, {});
    else if (exitCode == 1 && settings_.mode == FleetMode::VerifyOnly)
        end(false, QStringLiteral("the module differs from the file (%1)")
                       .arg(QString::fromLocal8Bit(stepOutput_.trimmed()).section(u'\n', -1)));
    else if (exitCode == 1)
        end(false, QStringLiteral("the module differs from the file after writing (%1)")
                       .arg(QString::fromLocal8Bit(stepOutput_.trimmed()).section(u'\n', -1)));
    else {
        const QString error = lastErrorLine();
        fail(QStringLiteral("compare: ") + error, worthRetrying(error));
    }
}

void FleetSession::fail(const QString& reason, bool retryable, bool interrupted) {
    if (ended_)
        return;
    // Remembered across tries: if a write is cut off and its retry then fails on a refused
    // password, the module is still reported as interrupted.
    cutOff_ = cutOff_ || interrupted;
    // The retries are counted for the module, not for each step. With 2 retries, one spent on the
    // backup leaves one for the write and the compare together.
    if (!retryable || retriesMade_ >= settings_.retries) {
        end(false, reason, cutOff_);
        return;
    }
    ++retriesMade_;
    const Millis pause = retryPauseFor(settings_.retryPause, retriesMade_);
    addLog(QStringLiteral("retry %1 of %2 in %3 s: %4\n")
               .arg(retriesMade_)
               .arg(settings_.retries)
               .arg(pause / 1000)
               .arg(reason)
               .toUtf8());
    emit retrying(retriesMade_, reason, pause);
    // The step that failed is tried again: a backup or a write that went through stays done.
    const Step again = step_;
    pause_ = scheduler_.createTimer(
        pause, [this, again] { runStep(again); }, true);
    pause_->start();
}

void FleetSession::timedOut() {
    if (ended_ || !currentStep_)
        return;
    const bool writing = step_ == Step::Write;
    // Its end is this one: the killed step reports nothing more.
    currentStep_->kill();
    // What was read so far is not a whole image and must not be taken for a backup.
    if (step_ == Step::Backup || step_ == Step::Collect)
        QFile::remove(imageFile_);
    fail(QStringLiteral("no end after %1 s").arg(settings_.stepLimit / 1000), true, writing);
}

void FleetSession::stop(const QString& reason) {
    if (ended_)
        return;
    // Ended first: the killed child's finished signal then finds nothing left to report.
    const bool writing = step_ == Step::Write && currentStep_ && currentStep_->running();
    if (pause_)
        pause_->stop();
    end(false, reason, writing || cutOff_);
    if (currentStep_)
        currentStep_->kill();
}

// The one place where a module ends; the ended_ guard makes finished come once, whichever of a
// step's end, a timeout or a stop gets here first.
void FleetSession::end(bool verified, const QString& reason, bool interrupted) {
    if (ended_)
        return;
    ended_ = true;
    limit_->stop();
    if (pause_)
        pause_->stop();
    FleetOutcome outcome;
    outcome.attempts = retriesMade_ + 1;
    outcome.identity = identity_;
    outcome.writeBegan = writeBegan_;
    outcome.startedAt = startedAt_;
    outcome.verified = verified;
    outcome.interrupted = interrupted;
    outcome.reason = reason;
    outcome.elapsed = scheduler_.now() - startedAt_;
    outcome.output = checkOutput_;
    // Failed reads have removed their file, so only an image that is still there is named.
    if (!imageFile_.isEmpty() && QFile::exists(imageFile_))
        outcome.imageFile = imageFile_;
    // A check that could not be made has left checkOutput_ empty and falls through to the failure
    // line.
    if (settings_.mode == FleetMode::Check && !checkOutput_.isEmpty())
        addLog(verified ? "checked: ok\n" : "checked: exceptions\n");
    else if (verified)
        addLog(settings_.mode == FleetMode::Collect ? "collected\n" : "verified\n");
    else if (interrupted)
        addLog(kInterruptedText.toUtf8() + " (" + reason.toUtf8() + ")\n");
    else
        addLog("failed: " + reason.toUtf8() + '\n');
    // Flushed before the error is read, because writing the last unfinished line can itself fail.
    log_->flush();
    outcome.logError = log_->error();
    emit finished(outcome);
}

// Sessions refer to this object's own copy of the settings, not to the caller's.
FleetRunner::FleetRunner(FleetRunSettings settings, Scheduler& scheduler, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), scheduler_(scheduler),
      startSoon_(scheduler_.createTimer(
          0, [this] { startNext(); }, true)) {}

// Replaces the waiting list. Only pointers are kept, so the modules must stay in place until the
// run is done.
void FleetRunner::run(const std::vector<const FleetModule*>& modules) {
    waiting_.assign(modules.begin(), modules.end());
    startNext();
}

void FleetRunner::startNext() {
    // With jobs 2 and accounts 7, 7, 9, the first and third modules start; the second is passed
    // over but keeps its place until account 7 is free.
    for (auto next = waiting_.begin(); running_ < settings_.jobs && next != waiting_.end();) {
        const FleetModule& module = **next;
        // The relay knows one PC per account: a second session of the account would push the
        // first one out, so the modules of one account take their turns.
        if (busyAccounts_.count(module.account)) {
            ++next;
            continue;
        }
        next = waiting_.erase(next);
        busyAccounts_.insert(module.account);
        auto* session = new FleetSession(module, settings_, scheduler_, this);
        sessions_.push_back(session);
        // Counted before start(), since the session may finish within that call and the handler
        // below counts it down.
        ++running_;
        connect(session, &FleetSession::written, this,
                [this, &module] { emit moduleWritten(module); });
        connect(session, &FleetSession::retrying, this,
                [this, &module](int attempt, const QString& reason, Millis pause) {
                    emit moduleRetrying(module, attempt, reason, pause);
                });
        connect(session, &FleetSession::finished, this,
                [this, session, &module](const FleetOutcome& outcome) {
                    // The place and the account are released before moduleFinished goes out, so a
                    // receiver that asks done() after the last module gets true.
                    --running_;
                    busyAccounts_.erase(module.account);
                    emit moduleFinished(module, outcome);
                    // Deleted later, because this runs inside the session's own signal.
                    session->deleteLater();
                    std::erase(sessions_, session);
                    // Not a direct call to startNext: the session may have finished inside its
                    // loop, which still holds an iterator into waiting_.
                    startSoon_->start();
                });
        emit moduleStarted(module);
        session->start();
    }
}

void FleetRunner::stopAll(const QString& reason) {
    // Emptied first, so that the startSoon_ timer set off by the stopped sessions finds nothing to
    // start.
    waiting_.clear();
    // Goes through a copy, because stop makes a session emit finished, whose handler removes it
    // from sessions_.
    for (FleetSession* session : std::vector<FleetSession*>(sessions_))
        session->stop(reason);
}

} // namespace zalvo
