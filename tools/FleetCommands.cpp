/*
 * Runs two subcommands of the command line tool: one takes a whole plan of modules through
 * provisioning, collecting or verifying, the other sets parameters in a single file offline. The
 * fleet run checks the plan, copies the images into a work folder, hands the modules still to do
 * to a runner and then waits in a scheduler loop. The runner's signals drive the rest: they fill
 * one map of result rows and one of report rows, both keyed by plan line, and save state and
 * report after each module. Once the loop ends, modules without a row are filled in, because the
 * summary, the totals and the exit code read the same rows. The table at the end of the code ties
 * the command names to their argument checks and handlers.
 */
#include "BookRecording.h"
#include "CtlCommands.h"
#include "DiffReport.h"
#include "FleetPlan.h"
#include "FleetReport.h"
#include "FleetRunner.h"
#include "FleetState.h"
#include "ParameterValues.h"
#include "ProgressLine.h"
#include "WorkFolder.h"

#include <ParameterFile.h>

#include <QtScheduler.h>
#include <TerminationSignals.h>
#include <WholeFile.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace zalvo {
namespace {

// Goes to stderr, so that standard output stays free for the final table. Both texts are escaped
// first, which keeps control characters in a label or an error text from reaching the terminal.
void progress(const FleetModule& m, const QString& what) {
    std::fprintf(stderr, "%s: %s\n",
                 escapeControls(m.label, Lines::Escaped).toLocal8Bit().constData(),
                 escapeControls(what, Lines::Escaped).toLocal8Bit().constData());
    std::fflush(stderr);
}

// The pause before a module's first retry: [Fleet] RetryPauseSeconds of the configuration, whole
// seconds from 1 to 60; nothing when the value is not such a number.
std::optional<Millis> configuredRetryPause(const Configuration& configuration) {
    // A missing key counts as "5", which gives 5000 ms. Spaces around the number are accepted,
    // while "2.5", "0" and "61" are refused.
    const QString text = configuration.value(QStringLiteral("Fleet/RetryPauseSeconds"))
                             .value_or(QStringLiteral("5"));
    bool isNumber = false;
    const int seconds = text.trimmed().toInt(&isNumber);
    if (!isNumber || seconds < 1 || seconds > 60)
        return std::nullopt;
    // The cast comes first, so the multiplication is done in Millis: 60 gives 60000.
    return Millis(seconds) * 1000;
}

QString secondsText(Millis ms) {
    // One decimal: 12340 ms is shown as "12.3 s".
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

// Columns a text takes on a terminal: none for combining marks and invisible format
// characters, two for the wide characters of East Asian scripts, one for the rest.
int displayWidth(const QString& text) {
    int width = 0;
    // Going by code points, not by QChar, counts a character outside the basic plane once, not as
    // two surrogates. "e" followed by U+0301 takes 1 column, U+65E5 takes 2.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            // Continues the loop over the characters, not just the switch, so nothing is added for
            // this one.
            continue;
        default:
            break;
        }
        const bool wide = (c >= 0x1100 && c <= 0x115F) ||
                          (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                          (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

QString padded(const QString& text, int width) {
    // Text wider than the column is left whole, not cut. The padding counts terminal columns: two
    // wide characters in a column of 6 get 2 spaces.
    return text + QString(std::max(0, width - displayWidth(text)), u' ');
}

struct Row {
    QString result;
    QString time;
};

// serial, result, time: one line a module in plan order, the columns aligned.
// Widths are measured on the texts as printed, control characters escaped.
QString summary(const FleetPlan& plan, const std::map<int, Row>& rows) {
    // Measuring and printing both go through these two lambdas, so the widths fit the text that is
    // really printed. rows.at() throws for a module without a row, so the caller must have filled
    // in every module of the plan.
    const auto label = [](const FleetModule& m) { return escapeControls(m.label, Lines::Escaped); };
    const auto result = [&](const FleetModule& m) {
        return escapeControls(rows.at(m.line).result, Lines::Escaped);
    };
    // Starts at the length of the headings "serial" and "result", so short values cannot make a
    // column narrower than its title.
    int serialWidth = 6;
    int resultWidth = 6;
    for (const FleetModule& m : plan.modules) {
        serialWidth = std::max(serialWidth, displayWidth(label(m)));
        resultWidth = std::max(resultWidth, displayWidth(result(m)));
    }
    QStringList lines{padded(QStringLiteral("serial"), serialWidth) + QStringLiteral("  ") +
                      padded(QStringLiteral("result"), resultWidth) + QStringLiteral("  time")};
    for (const FleetModule& m : plan.modules) {
        // The time is the last column and needs no padding. With label "0A7" and width 6, three
        // spaces fill the column and two more separate it from the result.
        lines << padded(label(m), serialWidth) + QStringLiteral("  ") +
                     padded(result(m), resultWidth) + QStringLiteral("  ") + rows.at(m.line).time;
    }
    return lines.join(u'\n');
}

// The run's totals in a line: "8 verified, 1 failed, 1 not started".
QString recap(const std::map<int, Row>& rows) {
    int verified = 0, earlier = 0, collected = 0, failed = 0, interrupted = 0, notStarted = 0;
    for (const auto& [line, row] : rows) {
        // The sorting goes by exact text, so these strings must stay the same as those
        // fleetCommand puts into the rows. An interrupted row must be the bare kInterruptedText,
        // without a reason behind it. "failed: not started" has to be tested before the last
        // branch, which takes the other failures whatever their reason.
        if (row.result == QStringLiteral("verified"))
            ++verified;
        else if (row.result == QStringLiteral("verified earlier"))
            ++earlier;
        else if (row.result == QStringLiteral("collected"))
            ++collected;
        else if (row.result == kInterruptedText)
            ++interrupted;
        else if (row.result == QStringLiteral("failed: not started"))
            ++notStarted;
        else
            ++failed;
    }
    return recapText({{QStringLiteral("verified"), verified},
                      {QStringLiteral("verified earlier"), earlier},
                      {QStringLiteral("collected"), collected},
                      {QStringLiteral("failed"), failed},
                      {QStringLiteral("interrupted"), interrupted},
                      {QStringLiteral("not started"), notStarted}});
}

// Each step before the runner starts can still end the command with an error message. After that,
// failures are noted per module and the run goes on to the others; the exit code is worked out
// from the rows at the end.
int fleetCommand(CtlContext& c) {
    const auto retryPause = configuredRetryPause(c.configuration);
    if (!retryPause)
        return ctlFail(QStringLiteral("configuration: [Fleet] RetryPauseSeconds needs whole "
                                      "seconds from 1 to 60"));
    auto read = readFleetPlan(c.args.first());
    if (const QString* problems = std::get_if<QString>(&read)) {
        // Every problem of the plan, one line each, so that one round of edits mends them all.
        for (const QString& problem : problems->split(u'\n'))
            ctlFail(problem);
        // Nothing has been created on disk yet, so a plan with problems leaves no trace.
        return kExitError;
    }
    FleetPlan plan = std::get<FleetPlan>(std::move(read));
    // ctlFail serves here only to print the line. Its return value is dropped and the run goes on.
    for (const QString& warning : plan.warnings)
        ctlFail(QStringLiteral("warning: ") + warning);
    if (!c.fleet.sameAccount) {
        for (const QString& warning : plan.sharedAccounts)
            ctlFail(QStringLiteral("warning: ") + warning +
                    QStringLiteral(" (--same-account: "
                                   "no warning)"));
    }
    // Returns before the work folder, the state and the report are touched. Each listing sets the
    // parameter file, read again from its path, against the image held in memory, which already
    // carries the plan's own values for that module.
    if (c.fleet.dryRun) {
        for (const FleetModule& m : plan.modules) {
            ParameterImage templateImage;
            ParameterFile::readImageFile(m.path, templateImage, {});
            ParameterImage moduleImage;
            moduleImage.loadBytes(m.image);
            ctlPrint(dryRunListing(
                QStringLiteral("%1 (line %2, %3)").arg(m.label).arg(m.line).arg(m.file),
                templateImage, moduleImage));
        }
        ctlPrint(QStringLiteral("%1 modules checked; no module was reached (dry run)")
                     .arg(plan.modules.size()));
        return kExitOk;
    }
    // Must come before the state, the copies and the logs, which all lie in this folder.
    if (const auto problem = ownerOnlyFolder(plan.workFolder))
        return ctlFail(*problem);
    const QDir work(plan.workFolder);
    const QString statePath = work.filePath(QStringLiteral("state.csv"));
    const QString& relay = c.fleet.relay;
    FleetState state = FleetState::load(statePath);
    // Works on the state in memory; the file changes with the next saveState().
    state.keepOnly(plan);

    // The files as they were when the plan was checked, for the sessions to send and compare
    // with: a file changed during a run of hours changes nothing of it.
    RunFolder copies(work);
    if (!copies.isValid())
        return ctlFail(QStringLiteral("%1: %2").arg(work.path(), copies.errorString()));
    for (FleetModule& m : plan.modules) {
        // The name is the digest of the content, so modules with equal images share one copy. Ten
        // modules with two different images need two files, and the exists() check below skips the
        // other eight writes.
        m.sendPath = copies.filePath(QString::fromLatin1(m.digest) + QStringLiteral(".GZD"));
        if (QFile::exists(m.sendPath))
            continue;
        if (const auto error = writeWholeFile(m.sendPath, m.image))
            return ctlFail(*error);
    }

    // Collect is tested first and wins if both options are set. Without either, the modules are
    // written.
    const FleetMode mode = c.fleet.collect      ? FleetMode::Collect
                           : c.fleet.verifyOnly ? FleetMode::VerifyOnly
                                                : FleetMode::Provision;
    // Stays empty for a verify-only run and for provisioning without backup; the runner gets it as
    // it is.
    QString imageFolder;
    if (mode == FleetMode::Collect || (mode == FleetMode::Provision && c.fleet.backup)) {
        imageFolder = work.filePath(mode == FleetMode::Collect ? QStringLiteral("collected")
                                                               : QStringLiteral("backup"));
        if (const auto problem = ownerOnlyFolder(imageFolder))
            return ctlFail(*problem);
    }
    // A collection records nothing about the modules' content.
    const bool recording = mode != FleetMode::Collect;

    // Keyed by plan line, which is unique per module and makes the map run in plan order.
    std::map<int, Row> rows;
    // Points into plan.modules, so that vector must not grow, shrink or be moved from here until
    // the run is over.
    std::vector<const FleetModule*> toRun;
    for (const FleetModule& m : plan.modules) {
        // A collection ignores --resume, since every module is to be read again. Otherwise a
        // skipped module gets its final row at once and never enters toRun. The relay is part of
        // the question, as it is part of each record made below.
        if (recording && c.fleet.resume && state.verified(relay, m)) {
            rows[m.line] = {QStringLiteral("verified earlier"), QStringLiteral("-")};
            progress(m, QStringLiteral("skipped, verified in an earlier run"));
        } else {
            toRun.push_back(&m);
        }
    }

    FleetRunSettings settings;
    // The runner is given the path of this same executable, together with the relay, time-out,
    // configuration and book arguments of this call, so that its sessions work with the same
    // settings.
    settings.program = QCoreApplication::applicationFilePath();
    settings.commonArgs = {QStringLiteral("--relay"), c.fleet.relay, QStringLiteral("--timeout"),
                           QString::number(c.timeout)};
    if (!c.fleet.config.isEmpty())
        settings.commonArgs += {QStringLiteral("--config"), c.fleet.config};
    settings.commonArgs += bookArguments(c);
    settings.bookAction = visit_action::Fleet;
    settings.jobs = c.fleet.jobs;
    settings.logFolder = work.path();
    settings.mode = mode;
    settings.imageFolder = imageFolder;
    settings.retries = c.fleet.retries;
    // Holds a value here: the function has returned above if the setting was out of range.
    settings.retryPause = *retryPause;
    // The identity only feeds the report's type, firmware and data version, so it is asked for
    // only when a report was named.
    settings.identify = !c.fleet.report.isEmpty();
    settings.launcher = c.fleetSteps;

    // The report: a line for each module done so far, in plan order, rewritten after each, so
    // that a run that is cut short still leaves what it did.
    std::map<int, FleetReportRow> report;
    std::map<int, QString> startTimes;
    BookSites sites(c);
    // Fills in what is known from the plan and the site lookup alone. Time, result, checksum,
    // duration and attempts keep their defaults until the caller sets them.
    const auto reportRowOf = [&sites](const FleetModule& m) {
        FleetReportRow row;
        row.serial = m.serial;
        row.account = m.account;
        row.label = m.siteLabel;
        row.site = sites.siteOf(m);
        row.values = m.values;
        return row;
    };
    FleetReportFile reportFile(c.fleet.report, plan.path, plan.separator);
    // Modules without an entry yet are left out, which makes an early report shorter than the
    // plan. Lines come in plan order, not in the order the sessions finish.
    const auto writeReport = [&] {
        std::vector<FleetReportRow> lines;
        for (const FleetModule& m : plan.modules) {
            if (const auto row = report.find(m.line); row != report.end())
                lines.push_back(row->second);
        }
        return reportFile.write(lines);
    };
    // At this point rows holds only the modules skipped as verified earlier. Their report lines
    // are prepared here, with the digest that was verified but no time, duration or attempts, so
    // that the first write already includes them.
    for (const auto& [line, row] : rows) {
        for (const FleetModule& m : plan.modules) {
            if (m.line != line)
                continue;
            FleetReportRow done = reportRowOf(m);
            done.sha256 = QString::fromLatin1(m.digest);
            done.result = row.result;
            report[line] = done;
        }
    }

    QtScheduler eventLoop;
    // A scheduler given in the context takes the place of the event loop. The runner, the progress
    // line and the wait below must use the same one, or the wait would not drive the runner's
    // events.
    Scheduler& scheduler = c.fleetClock ? *c.fleetClock : eventLoop;
    FleetRunner runner(settings, scheduler);
    // On a terminal, one line under the messages: modules done of those to run, time left.
    TerminalProgress bar(scheduler, QStringLiteral("fleet: modules"));
    // Skipped modules do not count: with 10 in the plan and 4 verified earlier, the progress line
    // runs up to 6.
    const int toDo = int(toRun.size());
    int finishedCount = 0;
    // The progress line is taken away before the message and drawn again after it, so that the two
    // do not mix. It shows finishedCount as it is now, so the counter has to be raised before the
    // message that tells of a result.
    const auto tell = [&](const FleetModule& m, const QString& what) {
        bar.clear();
        progress(m, what);
        bar.show(finishedCount, toDo);
    };
    bool saveFailed = false;
    const auto saveState = [&] {
        // Saving is tried each time, but only the first failure is reported, so a full disk does
        // not give a message per module. A failure does not stop the run.
        if (const auto error = state.save(statePath); error && !saveFailed) {
            saveFailed = true;
            ctlFail(QStringLiteral("state not saved: ") + *error);
        }
    };
    QObject::connect(&runner, &FleetRunner::moduleStarted, [&](const FleetModule& m) {
        if (recording) {
            // Saved as soon as the module starts, so that a run killed midway leaves the mark that
            // this module was being worked on.
            state.record(relay, m, FleetState::Result::Running);
            saveState();
        }
        // Kept apart from the report, whose entry for this module is created only when it
        // finishes.
        startTimes[m.line] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        tell(m, QStringLiteral("started"));
    });
    QObject::connect(&runner, &FleetRunner::moduleWritten,
                     [&](const FleetModule& m) { tell(m, QStringLiteral("written")); });
    QObject::connect(&runner, &FleetRunner::moduleRetrying,
                     [&](const FleetModule& m, int attempt, const QString& reason, Millis pause) {
                         // With the default settings the first one reads "retry 1 of 2 in 5 s",
                         // followed by the reason in brackets.
                         tell(m, QStringLiteral("retry %1 of %2 in %3 s (%4)")
                                     .arg(attempt)
                                     .arg(c.fleet.retries)
                                     .arg(pause / 1000)
                                     .arg(reason));
                     });
    // Turns one outcome into the row for the summary, the line for the report and the record for
    // the state, in this order. The files are written after each module, so a run that is cut
    // short loses only the modules still open.
    QObject::connect(
        &runner, &FleetRunner::moduleFinished,
        [&](const FleetModule& m, const FleetOutcome& outcome) {
            if (!outcome.imageFile.isEmpty())
                tell(m, (mode == FleetMode::Collect ? QStringLiteral("read into ")
                                                    : QStringLiteral("backup in ")) +
                            outcome.imageFile);
            const QString done = mode == FleetMode::Collect ? QStringLiteral("collected")
                                                            : QStringLiteral("verified");
            // Verified is tested before interrupted, so a module that got through counts as done
            // even if both flags are set.
            const QString result = outcome.verified ? done
                                   : outcome.interrupted
                                       ? kInterruptedText
                                       : QStringLiteral("failed: ") + outcome.reason;
            // Takes the plain result without the reason of an interruption, because recap()
            // compares the text exactly. The reason is added only in the message and in the report
            // line.
            rows[m.line] = {result, secondsText(outcome.elapsed)};
            ++finishedCount;
            tell(m, outcome.interrupted ? result + QStringLiteral(" (%1)").arg(outcome.reason)
                                        : result);
            if (!outcome.logError.isEmpty())
                tell(m, QStringLiteral("log not written: ") + outcome.logError);
            // A reference to the entry in the map: what is set on line from here on lands in the
            // report itself.
            FleetReportRow& line = report[m.line] = reportRowOf(m);
            line.time = startTimes[m.line];
            setIdentity(line, outcome.identity);
            if (mode == FleetMode::Collect) {
                // A collected module has no planned content to quote, so the checksum is that of
                // the file just read. It stays empty when no file was made or it cannot be opened.
                QFile image(outcome.imageFile);
                if (!outcome.imageFile.isEmpty() && image.open(QIODevice::ReadOnly))
                    line.sha256 = QString::fromLatin1(
                        QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha256)
                            .toHex());
            } else if (mode == FleetMode::VerifyOnly || outcome.writeBegan) {
                // The digest of the planned image, which the module was compared with or had begun
                // to receive. A provisioning session that failed before writing leaves the field
                // empty, so the report does not suggest that the content reached the module.
                line.sha256 = QString::fromLatin1(m.digest);
            }
            line.backup = outcome.imageFile;
            line.result =
                outcome.interrupted ? result + QStringLiteral(" (%1)").arg(outcome.reason) : result;
            line.durationSeconds = double(outcome.elapsed) / 1000.0;
            line.attempts = outcome.attempts;
            // The return value is not needed here; the last write, after the run, decides the exit
            // code.
            writeReport();
            if (!recording)
                return;
            state.record(relay, m,
                         outcome.verified      ? FleetState::Result::Verified
                         : outcome.interrupted ? FleetState::Result::Interrupted
                                               : FleetState::Result::Failed);
            saveState();
        });
    TerminationSignals termination;
    // A signal does not leave the wait below by itself. It asks the runner to stop, and the wait
    // goes on until runner.done(), so the modules that were open can still report their outcome.
    QObject::connect(&termination, &TerminationSignals::terminationRequested,
                     [&] { runner.stopAll(QStringLiteral("stopped")); });

    // Shows the line at 0 before the first module has anything to say.
    bar.show(finishedCount, toDo);
    runner.run(toRun);
    scheduler.processUntil([&] { return runner.done(); });
    bar.clear();
    // Modules never started (stopped before their turn) are named too.
    for (const FleetModule& m : plan.modules) {
        // From here on every module of the plan has a row, which summary() relies on.
        if (!rows.count(m.line))
            rows[m.line] = {QStringLiteral("failed: not started"), QStringLiteral("-")};
    }
    for (const FleetModule& m : plan.modules) {
        // Needs the rows completed just above, as it takes its result from them. Such a line has
        // no time, checksum or attempts.
        if (!report.count(m.line)) {
            FleetReportRow row = reportRowOf(m);
            row.result = rows[m.line].result;
            report[m.line] = row;
        }
    }
    // Written once more because the lines of modules never started have only now been added, and
    // because a run with nothing to do has not written it yet.
    const bool reported = writeReport();
    // Also when nothing ran: the state then names exactly the plan's modules.
    saveState();
    ctlPrint(summary(plan, rows));
    // The totals on stderr: standard output keeps the table, a line a module, for scripts.
    std::fprintf(stderr, "%s\n", qPrintable(recap(rows)));
    std::fflush(stderr);
    // "verified" as a prefix also covers "verified earlier". One module with another result is
    // enough for kExitDifferent, and that outweighs a report that could not be written.
    for (const auto& [line, row] : rows) {
        if (!row.result.startsWith(QStringLiteral("verified")) &&
            row.result != QStringLiteral("collected"))
            return kExitDifferent;
    }
    // Every module done, but the record asked for is missing.
    return reported ? kExitOk : kExitError;
}

// set FILE.GZD NAME=VALUE... -o OUT.GZD: the plan's per-module values for one file, offline.
int setCommand(CtlContext& c) {
    // The output is checked before the input is opened, so a missing -o costs no work.
    if (c.output.isEmpty())
        return ctlFail(QStringLiteral("set needs -o OUT.GZD"));
    ParameterImage image;
    const auto opened = ParameterFile::readImageFile(c.args.first(), image, {});
    // Declined gets its own wording in place of the reader's error text; other failures show that
    // text, or a general one if it is empty.
    if (opened.outcome == ParameterFile::Outcome::Declined)
        return ctlFail(
            QStringLiteral("%1 is not a parameter file of this module type").arg(c.args.first()));
    if (opened.outcome != ParameterFile::Outcome::Done)
        return ctlFail(opened.error.isEmpty()
                           ? QStringLiteral("%1 cannot be read").arg(c.args.first())
                           : opened.error);
    QStringList names;
    QStringList notes;
    for (const QString& assignment : c.args.mid(1)) {
        const qsizetype equals = assignment.indexOf(u'=');
        // Covers both a missing "=" (-1) and an empty name (0). The first "=" divides, so "A=b=c"
        // sets A to "b=c".
        if (equals <= 0)
            return ctlFail(QStringLiteral("%1: NAME=VALUE expected").arg(assignment));
        const QString name = assignment.left(equals).trimmed();
        // Which of two values was meant is anybody's guess.
        if (names.contains(name))
            return ctlFail(QStringLiteral("%1 is given twice").arg(name));
        names << name;
        // Filled when the value is kept otherwise than given. That is a warning, not an error, and
        // it waits in notes until the file is written, so a failed call shows only its error.
        QString changed;
        if (const auto problem =
                setParameterValue(image, name, assignment.mid(equals + 1).trimmed(), &changed))
            return ctlFail(QStringLiteral("%1: %2").arg(name, *problem));
        if (!changed.isEmpty())
            notes << QStringLiteral("warning: %1: %2").arg(name, changed);
    }
    // Reached only when every assignment was accepted: one bad value leaves the output unwritten.
    const auto saved = ParameterFile::writeImageFile(c.output, image);
    if (!saved.ok())
        return ctlFail(saved.error);
    for (const QString& note : notes)
        ctlFail(note);
    ctlPrint(QStringLiteral("wrote %1").arg(c.output));
    return kExitOk;
}

} // namespace

// The handlers take their first argument without looking, so they rely on the checks given here
// having been passed before they run. A check returns the usage text on a mistake and nothing when
// the arguments will do.
std::vector<CtlCommand> fleetCommands() {
    return {
        {"fleet",
         "fleet PLAN.csv [--jobs N] [--resume] [--same-account] [--no-backup]\n"
         "      [--collect | --verify-only] [--retries N] [--report FILE.csv|.json|.xlsx]\n"
         "      [--dry-run] (with --relay HOST:PORT)\n"
         "                          write each module of the plan through the relay server and\n"
         "                          verify it by a compare, N sessions at once (default 4);\n"
         "                          --resume skips modules verified in an earlier run;\n"
         "                          columns after the four are parameters set per module;\n"
         "                          each module is read into backup/ before it is written;\n"
         "                          --collect only reads, --verify-only only compares;\n"
         "                          a lost session or a time-out is tried again N times\n"
         "                          (default 2) after a growing pause; --report writes a\n"
         "                          line a module (identity, SHA-256, backup, result, time,\n"
         "                          the plan's values; CSV in the plan's separator);\n"
         "                          --dry-run checks the plan and lists what each module gets\n"
         "                          that differs from its file, reaching no module",
         [](const QStringList&) { return false; },
         [](const QStringList& args) -> std::optional<QString> {
             // Exactly one plan. The options are not counted here; the handler finds them in
             // c.fleet.
             if (args.size() != 1 || args.first().isEmpty())
                 return QStringLiteral("usage: --relay HOST:PORT fleet PLAN.csv [--jobs N] "
                                       "[--resume]");
             return std::nullopt;
         },
         fleetCommand, false},
        {"set",
         "set FILE.GZD NAME=VALUE... -o OUT.GZD\n"
         "                          set parameters named as export --json names them\n"
         "                          (PHONE_NUMBERS.1 for an element) and write OUT.GZD",
         [](const QStringList&) { return false; },
         [](const QStringList& args) -> std::optional<QString> {
             // The file and at least one assignment. The form of each assignment and the presence
             // of -o are left to setCommand.
             if (args.size() < 2 || args.first().isEmpty())
                 return QStringLiteral("usage: set FILE.GZD NAME=VALUE... -o OUT.GZD");
             return std::nullopt;
         },
         setCommand, false},
    };
}

} // namespace zalvo
