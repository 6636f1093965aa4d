// check: one module's maintenance check. sweep: the check of every relay module of the book,
// several at once through the relay server, with a report of the exceptions.

#include "BookRecording.h"
#include "CtlCommands.h"
#include "DiffReport.h"
#include "FleetRunner.h"
#include "ModuleCheck.h"
#include "SessionTransferLink.h"
#include "SweepBook.h"
#include "SweepReport.h"
#include "SweepSecrets.h"

#include <QtScheduler.h>
#include <TerminationSignals.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <map>

namespace zalvo {
namespace {

// The book the command line names (nothing with --no-book).
std::optional<BookLocation> bookOf(const CtlContext& c) {
    if (c.book.disabled)
        return std::nullopt;
    QString problem;
    return ctlBookLocation(c, &problem);
}

// Joins the differences into one line, so that a whole drift becomes a single finding. A changed
// element is named after its parameter: parameter P, element 3, values 10 and 20 give "P 3: 10 ->
// 20", and further differences follow after "; ".
QString driftDetail(const std::vector<ParameterDifference>& differences) {
    QStringList items;
    for (const ParameterDifference& d : differences) {
        QString name = d.parameter;
        if (!d.element.isEmpty())
            name += u' ' + d.element;
        // One arg() call with three strings fills the places in a single pass, so a parameter
        // value that itself contains "%2" is kept as it is; chained calls would substitute into
        // it.
        items << QStringLiteral("%1: %2 -> %3").arg(name, d.valueA, d.valueB);
    }
    return items.join(QStringLiteral("; "));
}

// The keys here are the ones sweepCommand reads back from the check's output, so both places have
// to change together.
QJsonObject findingObject(const maintenance::Finding& f) {
    return {{QStringLiteral("reason"), f.reason}, {QStringLiteral("detail"), f.detail}};
}

QString levelsText(const std::vector<int>& levels) {
    QStringList out;
    for (const int level : levels)
        out << QString::number(level);
    return out.join(u' ');
}

// Runs the check over the current session, has the book record it, then prints it as one JSON line
// or as text. The exit code is the verdict: kExitOk without findings, kExitDifferent with at least
// one, and ctlFail's code when the check did not run to its end.
int checkCommand(CtlContext& c) {
    CtlSession& session = c.link();
    SessionTransferLink transferLink(session);
    // The callbacks hold the session by reference and the link refers to transferLink, so both
    // must outlive the checkModule call below.
    CheckLink link{session.link(),
                   session.scheduler(),
                   transferLink,
                   session.blockTicks(),
                   [&session] { return session.deviceLost(); },
                   [&session](Millis ms) { return session.nextStatus(ms); },
                   [&session] {
                       // What the events command shows the relay: nothing in view.
                       session.setViewMode(
                           CtlSession::viewModeForCommand(QStringLiteral("events")));
                       // Told with a ping as a transfer tells it: a keep-alive out of its
                       // turn would break the relay's rhythm.
                       if (session.relay() && session.relay()->sessionConnected())
                           session.relay()->announceViewMode(
                               CtlSession::viewModeForCommand(QStringLiteral("events")));
                   }};
    CheckOptions options;
    // The silence is the command's timeout but at least 3000: a timeout of 1000 still gives 3000,
    // while 5000 stays 5000.
    options.eventSilence = std::max<Millis>(c.timeout, 3000);

    SweepBook book(bookOf(c));
    const auto relayModule = session.relayModule();
    // The baseline comes through a callback because the book may need the image to tell which
    // module this is: without a relay connection there is no account and unit to look it up by.
    const CheckResult result = checkModule(
        link, [&](const ParameterImage& image) { return book.baseline(relayModule, image); },
        options);
    // A failed check leaves here before anything is recorded or printed as a result. A sweep that
    // started it then finds no JSON object in the output and reports the failure reason instead.
    if (!result.failure.isEmpty())
        return ctlFail(result.failure);

    // Drift comes first and counts as one finding however many parameters differ; the check's
    // other findings follow in their own order. This merged list is what gets recorded, printed
    // and turned into the exit code.
    std::vector<maintenance::Finding> findings;
    if (!result.drift.empty()) {
        const auto worded =
            inEditorLanguage(result.drift, c.wording.isEmpty() ? QStringLiteral("en") : c.wording);
        // When the wording in the chosen language is not available, the differences are shown as
        // the check gave them, so drift is still reported.
        findings.push_back({QStringLiteral("drift"), driftDetail(worded.value_or(result.drift))});
    }
    findings.insert(findings.end(), result.findings.begin(), result.findings.end());

    // Recording has to come before the output: site(), contactIdAccount() and recorded() are read
    // from the book object below and describe this visit. A problem is a warning on stderr and
    // leaves the findings and the exit code as they are.
    const QString bookProblem = book.record(relayModule, result, findings);
    if (!bookProblem.isEmpty())
        std::fprintf(stderr, "zalvo3ctl: warning: %s\n", qPrintable(bookProblem));

    if (c.json) {
        QJsonArray found;
        for (const auto& f : findings)
            found.append(findingObject(f));
        QJsonArray levels;
        for (const int level : result.gsmLevels)
            levels.append(level);
        // sweepCommand picks identity, new_events, gsm, findings and book out of this object.
        // "book" has two types on purpose: a boolean tells whether the visit was recorded, a
        // string is the reason why it could not be.
        const QJsonObject o{{QStringLiteral("identity"), result.identity},
                            {QStringLiteral("site"), book.site()},
                            {QStringLiteral("account"), book.contactIdAccount()},
                            {QStringLiteral("findings"), found},
                            {QStringLiteral("gsm"), levels},
                            {QStringLiteral("new_events"), int(result.newEvents.size())},
                            {QStringLiteral("known_events"), result.knownEventsReceived},
                            {QStringLiteral("book"), bookProblem.isEmpty()
                                                         ? QJsonValue(book.recorded())
                                                         : QJsonValue(bookProblem)}};
        // Compact output keeps the object on one line, which checkResultOf depends on, since it
        // parses the output line by line.
        ctlPrint(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    } else {
        ctlPrint(result.identity);
        ctlPrint(QStringLiteral("GSM level: %1").arg(levelsText(result.gsmLevels)));
        ctlPrint(QStringLiteral("new events: %1").arg(result.newEvents.size()));
        for (const auto& f : findings)
            ctlPrint(escapeControls(f.reason + QStringLiteral(": ") + f.detail, Lines::Escaped));
        if (findings.empty())
            ctlPrint(QStringLiteral("ok"));
    }
    return findings.empty() ? kExitOk : kExitDifferent;
}

// --- sweep ----------------------------------------------------------------------------------

struct SweepEntry {
    // One module's state through the whole sweep: chosen from the book, given its passwords,
    // filled in by the runner's signals, then turned into a printed line, report rows and a
    // verdict. Findings may be added before the check starts (no password), when it finishes, or
    // at the end for a module that was not reached.
    BookModule module;
    FleetModule session; // what the runner starts the check with
    std::vector<maintenance::Finding> findings;
    bool checked = false;
    QString identity;
    // -1 means that no check result came in, which the report shows as an empty cell; 0 is a real
    // answer, a check that found no new events.
    int newEvents = -1;
    QString gsm;
    QString started;
    // Stays -1 for a module the runner did not finish, for example one without a password. A
    // finished module has its elapsed time here even when its check failed.
    double seconds = -1;
};

// Without patterns the whole book is selected. Otherwise one pattern hitting the site, the relay
// serial or the account is enough, so patterns widen the selection rather than narrow it.
bool matchesAny(const BookModule& m, const QList<QRegularExpression>& patterns) {
    if (patterns.isEmpty())
        return true;
    for (const QRegularExpression& p : patterns) {
        if (p.match(m.site).hasMatch() || p.match(m.relaySerial).hasMatch() ||
            p.match(m.account).hasMatch())
            return true;
    }
    return false;
}

// Why a module could not be checked, as the report's reason.
maintenance::Finding failureFinding(const QString& error) {
    // The alternatives are the beginnings of error messages and the match is anchored to the start
    // of the text. Rewording one of those messages elsewhere would silently move its modules from
    // "unreachable" to "check failed".
    static const QRegularExpression unreachable(
        QStringLiteral("^(the module was disconnected|the module did not answer|could not connect "
                       "to the relay server|no end after)"));
    if (unreachable.match(error).hasMatch())
        return {QStringLiteral("unreachable"), error};
    // Looked for anywhere in the text, unlike the messages above, so words before it do not
    // matter. What matches neither test falls through to "check failed", with the error itself
    // kept as the detail.
    if (error.contains(QStringLiteral("refused the password")))
        return {QStringLiteral("password refused"), error};
    return {QStringLiteral("check failed"), error};
}

// The check's result line (the last JSON object it printed).
std::optional<QJsonObject> checkResultOf(const QByteArray& output) {
    // Searched from the end, because other lines may surround the result. For the lines
    // "connecting", "{...}" and "done", the last is skipped for not starting with a brace and the
    // middle one is returned. A line that starts with a brace but does not parse as an object is
    // passed over too.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray text = line->trimmed();
        if (!text.startsWith('{'))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        if (doc.isObject())
            return doc.object();
    }
    return std::nullopt;
}

// Builds the module's line for stdout, such as "North  12:34  drift (P: 1 -> 2); password refused
// (...)". An empty site becomes "-" so that the columns keep their places.
QString moduleLine(const SweepEntry& e) {
    QString verdict;
    if (e.findings.empty()) {
        verdict = QStringLiteral("ok");
    } else {
        QStringList items;
        for (const auto& f : e.findings)
            items << QStringLiteral("%1 (%2)").arg(f.reason, f.detail);
        verdict = items.join(QStringLiteral("; "));
    }
    const QString site = e.module.site.isEmpty() ? QStringLiteral("-") : e.module.site;
    return escapeControls(QStringLiteral("%1  %2  %3").arg(site, e.module.relaySerial, verdict),
                          Lines::Escaped);
}

// Goes from the book's modules to passwords, then parallel checks, then output, report and the
// book's record. A problem with one module becomes a finding of that module and the others go on;
// an unreadable secrets file, an unreadable book or an empty selection ends the sweep before a
// check starts.
int sweepCommand(CtlContext& c) {
    // Taken once at the start: the report's heading and the recorded verdicts share this time,
    // which is what ties the visits together as one run.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    SweepSecrets secrets;
    if (!c.sweep.secrets.isEmpty()) {
        auto read = readSweepSecrets(c.sweep.secrets);
        if (const QString* problem = std::get_if<QString>(&read))
            return ctlFail(*problem);
        secrets = std::get<SweepSecrets>(std::move(read));
        // ctlFail is used here for its message; its exit code is dropped and the sweep goes on.
        for (const QString& warning : secrets.warnings)
            ctlFail(QStringLiteral("warning: ") + warning);
    }
    SweepBook book(bookOf(c));
    auto listed = book.relayModules();
    if (!listed)
        return ctlFail(listed.error());

    QList<QRegularExpression> patterns;
    // The unanchored conversion lets a pattern match inside the text and case is ignored: "north"
    // selects the site "Depot North 2".
    for (const QString& p : c.sweep.sites)
        patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                           p, QRegularExpression::UnanchoredWildcardConversion),
                                       QRegularExpression::CaseInsensitiveOption);

    // The two sources are not mixed: with a secrets file given, a module that is absent from it is
    // reported as having no password, and the secret service is not asked.
    bool desktop = c.sweep.secrets.isEmpty() && DesktopSecrets::available();

    std::vector<SweepEntry> entries;
    for (const BookModule& m : *listed) {
        if (matchesAny(m, patterns))
            entries.push_back(SweepEntry{m, {}, {}, false, {}, -1, {}, {}, -1});
    }
    if (entries.empty())
        return ctlFail(patterns.isEmpty()
                           ? QStringLiteral("the book %1 holds no module with a relay serial")
                                 .arg(book.displayName())
                           : QStringLiteral("no module of the book %1 matches --site")
                                 .arg(book.displayName()));

    // These are pointers into entries, and the addresses also serve as keys in entryOf below. From
    // here on, entries must not grow, shrink or be reordered, or the runner and the signal
    // handlers would hold dangling pointers.
    std::vector<const FleetModule*> toRun;
    for (SweepEntry& e : entries) {
        FleetModule& s = e.session;
        // The position in the selection, counted from 1, worked out from the element's address in
        // the vector.
        s.line = int(&e - entries.data()) + 1;
        s.account = e.module.relayAccount;
        s.unit = e.module.relayUnit;
        // The unit as upper-case hexadecimal padded to three digits: unit 42 gives "02A".
        s.serial = QStringLiteral("%1").arg(s.unit, 3, 16, QLatin1Char('0')).toUpper();
        s.label = e.module.relaySerial;
        s.siteLabel = e.module.site;
        s.file = e.module.relaySerial;
        const auto found = secrets.modules.find({s.account, s.unit});
        if (found != secrets.modules.end()) {
            s.serverPassword = found->second.serverPassword;
            s.modulePassword = found->second.modulePassword;
        } else if (desktop) {
            QString problem;
            s.serverPassword =
                DesktopSecrets::serverPassword(s.account, &problem).value_or(QString());
            s.modulePassword =
                DesktopSecrets::modulePassword(s.account, s.unit, &problem).value_or(QString());
            if (!problem.isEmpty()) {
                // A service that fails once is not asked again for every module (each time
                // out of the bus's patience).
                desktop = false;
                ctlFail(QStringLiteral("warning: the secret service: ") + problem);
            }
        }
        // Both passwords are required. A module lacking one is left out of the run but stays in
        // entries, so it still gets its line, its report row and its verdict. When both are
        // missing, the message names the server password.
        if (s.serverPassword.isEmpty() || s.modulePassword.isEmpty()) {
            e.findings.push_back(
                {QStringLiteral("no password"),
                 QStringLiteral("no %1 for %2 (--secrets FILE.csv or the secret service)")
                     .arg(s.serverPassword.isEmpty() ? QStringLiteral("server password")
                                                     : QStringLiteral("module password"),
                          e.module.relaySerial)});
            continue;
        }
        toRun.push_back(&s);
    }

    FleetRunSettings settings;
    // The checks are run by this same executable, so the JSON that checkCommand prints and the
    // parsing below come from one build.
    settings.program = QCoreApplication::applicationFilePath();
    settings.commonArgs = {QStringLiteral("--relay"), c.fleet.relay, QStringLiteral("--timeout"),
                           QString::number(c.timeout)};
    if (!c.fleet.config.isEmpty())
        settings.commonArgs += {QStringLiteral("--config"), c.fleet.config};
    // Points the checks at the book this sweep reads, so that their baselines and visits come from
    // and go to the same place.
    settings.commonArgs += book.argumentsForChecks();
    settings.jobs = c.fleet.jobs;
    settings.mode = FleetMode::Check;
    settings.retries = 1;

    // The runner's signals carry a FleetModule, and this map leads from its address back to the
    // entry. It relies on the runner passing on the very objects it was given; a copy would make
    // at() throw.
    std::map<const FleetModule*, SweepEntry*> entryOf;
    for (SweepEntry& e : entries)
        entryOf[&e.session] = &e;
    // Progress goes to stderr, so that stdout holds the result lines and the totals alone. It is
    // flushed at once, so that it can be followed during a long run.
    const auto progress = [](const SweepEntry& e, const QString& what) {
        std::fprintf(stderr, "%s: %s\n",
                     escapeControls(e.module.relaySerial, Lines::Escaped).toLocal8Bit().constData(),
                     escapeControls(what, Lines::Escaped).toLocal8Bit().constData());
        std::fflush(stderr);
    };

    // Declared before the runner that refers to it, so it is destroyed after it.
    QtScheduler scheduler;
    FleetRunner runner(settings, scheduler);
    QObject::connect(&runner, &FleetRunner::moduleStarted, [&](const FleetModule& m) {
        SweepEntry& e = *entryOf.at(&m);
        e.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        progress(e, QStringLiteral("started"));
    });
    QObject::connect(&runner, &FleetRunner::moduleRetrying,
                     [&](const FleetModule& m, int, const QString& reason, Millis pause) {
                         // Whole seconds by integer division: a pause of 1500 reads "1 s".
                         progress(
                             *entryOf.at(&m),
                             QStringLiteral("retry in %1 s (%2)").arg(pause / 1000).arg(reason));
                     });
    QObject::connect(
        &runner, &FleetRunner::moduleFinished,
        [&](const FleetModule& m, const FleetOutcome& outcome) {
            SweepEntry& e = *entryOf.at(&m);
            e.seconds = double(outcome.elapsed) / 1000.0;
            // Success is judged by the presence of a result object and not by the exit code,
            // because a check that finds exceptions also ends with a nonzero code. The outcome's
            // own reason counts only when there is no such object.
            const auto json =
                outcome.output.isEmpty() ? std::nullopt : checkResultOf(outcome.output);
            if (!json) {
                e.findings.push_back(failureFinding(outcome.reason.isEmpty()
                                                        ? QStringLiteral("the check gave no result")
                                                        : outcome.reason));
            } else {
                e.checked = true;
                e.identity = json->value(QStringLiteral("identity")).toString();
                e.newEvents = json->value(QStringLiteral("new_events")).toInt();
                QStringList levels;
                for (const QJsonValue v : json->value(QStringLiteral("gsm")).toArray())
                    levels << QString::number(v.toInt());
                e.gsm = levels.join(u' ');
                for (const QJsonValue v : json->value(QStringLiteral("findings")).toArray()) {
                    const QJsonObject f = v.toObject();
                    e.findings.push_back({f.value(QStringLiteral("reason")).toString(),
                                          f.value(QStringLiteral("detail")).toString()});
                }
                // A string here is the check's reason for not recording its visit. It is shown as
                // progress and does not become an exception, since the module itself was checked.
                const QJsonValue recorded = json->value(QStringLiteral("book"));
                if (recorded.isString())
                    progress(e, QStringLiteral("not recorded in the book: ") + recorded.toString());
            }
            progress(e, e.findings.empty()
                            ? QStringLiteral("ok")
                            : QStringLiteral("%1 exception(s)").arg(e.findings.size()));
        });
    // A termination request stops the runner but not this function: the loop below ends once the
    // runner is done, and the modules finished so far are still printed, reported and recorded.
    // Declared after the runner, this object goes first, so its handler cannot reach a destroyed
    // runner.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested,
                     [&] { runner.stopAll(QStringLiteral("stopped")); });
    runner.run(toRun);
    scheduler.processUntil([&] { return runner.done(); });

    // One line a module in the book's order, then the totals.
    SweepSummary summary;
    summary.started = started.toString(Qt::ISODate);
    summary.relay = c.fleet.relay;
    summary.book = book.displayName();
    std::vector<SweepReportRow> rows;
    for (SweepEntry& e : entries) {
        // No findings normally means ok, so a module that was not reached must be given one here,
        // before the counting. The text matches no special case in failureFinding and comes out as
        // "check failed".
        if (e.findings.empty() && !e.checked)
            e.findings.push_back(failureFinding(QStringLiteral("not checked (stopped)")));
        ctlPrint(moduleLine(e));
        ++summary.modules;
        if (e.findings.empty())
            ++summary.ok;
        else
            ++summary.withExceptions;
        // Modules and exceptions are counted apart. Three modules with no, one and two findings
        // give "3 modules: 1 ok, 2 with exceptions (3 exceptions)".
        summary.exceptions += int(e.findings.size());
        SweepReportRow row;
        row.time = e.started;
        row.site = e.module.site;
        row.relaySerial = e.module.relaySerial;
        row.account = e.module.account;
        row.identity = e.identity;
        row.newEvents = e.newEvents;
        row.gsm = e.gsm;
        row.durationSeconds = e.seconds;
        // An ok module gives one row and any other gives a row for each finding, with the shared
        // columns repeated. The report can therefore have more rows than the sweep has modules.
        if (e.findings.empty()) {
            row.result = QStringLiteral("ok");
            rows.push_back(row);
        }
        for (const auto& f : e.findings) {
            row.result = f.reason;
            row.detail = f.detail;
            rows.push_back(row);
        }
    }
    ctlPrint(QStringLiteral("%1 modules: %2 ok, %3 with exceptions (%4 exceptions)")
                 .arg(summary.modules)
                 .arg(summary.ok)
                 .arg(summary.withExceptions)
                 .arg(summary.exceptions));

    bool setupFailed = false;
    if (!c.fleet.report.isEmpty()) {
        // A report that cannot be written is remembered for the exit code, and the run is still
        // recorded in the book below.
        if (const auto error = writeSweepReport(c.fleet.report, summary, rows)) {
            ctlFail(QStringLiteral("report not written: ") + *error);
            setupFailed = true;
        }
    }
    // Built after the loop above, so that a module that was not reached carries its reason into
    // the book as well.
    std::vector<SweepVerdict> verdicts;
    for (const SweepEntry& e : entries)
        verdicts.push_back({e.module, e.checked, e.findings});
    if (const QString problem = book.recordRun(started, verdicts); !problem.isEmpty())
        ctlFail(QStringLiteral("warning: the run was not recorded in the book: ") + problem);
    // Exceptions take precedence over a failed report: kExitError is returned only when the
    // modules were all ok and the report could not be written.
    if (summary.withExceptions > 0)
        return kExitDifferent;
    return setupFailed ? kExitError : kExitOk;
}

} // namespace

// Checks the sweep's options and copies them into the two structures; returns the message for the
// first problem, or nothing when they are accepted. On an error the structures may be partly
// filled: a refused job count has already been stored.
std::optional<QString> readSweepOptions(const QCommandLineParser& parser, CtlFleetOptions& fleet,
                                        CtlSweepOptions& sweep) {
    const auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    if (!isSet("relay"))
        return QStringLiteral("sweep needs --relay HOST:PORT");
    const QString relay = value("relay");
    // The last colon separates the port, so a host with colons of its own, such as "[::1]:9000",
    // is split correctly. With no colon, or with nothing before it as in ":9000", portOk stays
    // false and the value is refused.
    const qsizetype colon = relay.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? relay.mid(colon + 1).toUInt(&portOk) : 0;
    if (!portOk || port < 1 || port > 65535)
        return QStringLiteral("--relay needs HOST:PORT with a port from 1 to 65535");
    for (const char* name :
         {"server-password", "server-password-fd", "serial", "password", "password-fd"}) {
        if (isSet(name))
            return QStringLiteral("sweep takes the serial numbers from the book and the passwords "
                                  "from --secrets FILE.csv or the secret service");
    }
    // Options of the fleet command are refused rather than ignored, so that nobody believes they
    // had an effect on the sweep.
    for (const char* name :
         {"resume", "collect", "verify-only", "retries", "same-account", "no-backup"}) {
        if (isSet(name))
            return QStringLiteral("--%1 goes with fleet").arg(QLatin1String(name));
    }
    bool jobsOk = false;
    fleet.jobs = value("jobs").toInt(&jobsOk);
    if (!jobsOk || fleet.jobs < 1 || fleet.jobs > 64)
        return QStringLiteral("--jobs needs a number from 1 to 64");
    fleet.relay = relay;
    fleet.config = value("config");
    fleet.report = value("report");
    // Checked before the run, so that a wrong name does not come to light after a long sweep. An
    // empty name given with --report is refused too.
    if (isSet("report") && !isSweepReportName(fleet.report))
        return QStringLiteral("--report needs a FILE ending in .csv, .json or .html");
    sweep.secrets = value("secrets");
    return std::nullopt;
}

// The entries that tie both commands to their help text, argument check and function. The argument
// check returns a message for unwanted arguments and nothing when the command may run; both
// commands take their input from options alone.
std::vector<CtlCommand> sweepCommands() {
    return {
        {"check",
         "check [--json] [--language CODE]\n"
         "                          the module's maintenance check: identity, parameters\n"
         "                          compared with the book's last version (drift), GSM level,\n"
         "                          only the new events into the book's archive, the periodic\n"
         "                          test and the SIM expiry; exit 1: exceptions",
         [](const QStringList&) { return true; },
         [](const QStringList& args) -> std::optional<QString> {
             if (!args.isEmpty())
                 return QStringLiteral("check takes no arguments");
             return std::nullopt;
         },
         checkCommand},
        {"sweep",
         "sweep [--secrets FILE.csv] [--site PATTERN]... [--jobs N]\n"
         "      [--report FILE.csv|.json|.html]  (with --relay HOST:PORT)\n"
         "                          check every module of the book that has a relay serial\n"
         "                          (or those whose site, serial or account matches a\n"
         "                          PATTERN), N at once (default 4), one line a module (ok\n"
         "                          or its exceptions) and the totals; exit 1: exceptions",
         [](const QStringList&) { return false; },
         [](const QStringList& args) -> std::optional<QString> {
             if (!args.isEmpty())
                 return QStringLiteral("usage: --relay HOST:PORT sweep [--secrets FILE.csv] "
                                       "[--site PATTERN]... [--jobs N] [--report FILE]");
             return std::nullopt;
         },
         sweepCommand, false},
    };
}

} // namespace zalvo
