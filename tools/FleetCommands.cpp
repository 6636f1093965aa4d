#include "CtlCommands.h"
#include "FleetPlan.h"
#include "FleetRunner.h"
#include "FleetState.h"

#include <QtScheduler.h>
#include <TerminationSignals.h>
#include <WholeFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <map>

namespace zalvo {
namespace {

void progress(const FleetModule& m, const QString& what) {
    std::fprintf(stderr, "%s: %s\n",
                 escapeControls(m.label, Lines::Escaped).toLocal8Bit().constData(),
                 escapeControls(what, Lines::Escaped).toLocal8Bit().constData());
    std::fflush(stderr);
}

QString secondsText(Millis ms) {
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

struct Row {
    QString result;
    QString time;
};

// serial, result, time: one line a module in plan order, the columns aligned.
QString summary(const FleetPlan& plan, const std::map<int, Row>& rows) {
    int serialWidth = 6;
    int resultWidth = 6;
    for (const FleetModule& m : plan.modules) {
        serialWidth = std::max(serialWidth, int(m.label.size()));
        resultWidth = std::max(resultWidth, int(rows.at(m.line).result.size()));
    }
    QStringList lines{QStringLiteral("serial").leftJustified(serialWidth) + QStringLiteral("  ") +
                      QStringLiteral("result").leftJustified(resultWidth) +
                      QStringLiteral("  time")};
    for (const FleetModule& m : plan.modules) {
        const Row& row = rows.at(m.line);
        lines << escapeControls(m.label, Lines::Escaped).leftJustified(serialWidth) +
                     QStringLiteral("  ") + row.result.leftJustified(resultWidth) +
                     QStringLiteral("  ") + row.time;
    }
    return lines.join(u'\n');
}

int fleetCommand(CtlContext& c) {
    auto read = readFleetPlan(c.args.first());
    if (const QString* problem = std::get_if<QString>(&read))
        return ctlFail(*problem);
    const FleetPlan plan = std::get<FleetPlan>(std::move(read));
    if (!QDir().mkpath(plan.workFolder))
        return ctlFail(QStringLiteral("%1: cannot be created").arg(plan.workFolder));
    // The state holds hashes of the passwords: for the plan's owner only, like the plan.
    QFile::setPermissions(plan.workFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDir work(plan.workFolder);
    const QString statePath = work.filePath(QStringLiteral("state.csv"));
    FleetState state = FleetState::load(statePath);
    state.keepOnly(plan);

    std::map<int, Row> rows;
    std::vector<const FleetModule*> toRun;
    for (const FleetModule& m : plan.modules) {
        if (c.fleet.resume && state.verified(m)) {
            rows[m.line] = {QStringLiteral("verified earlier"), QStringLiteral("-")};
            progress(m, QStringLiteral("skipped, verified in an earlier run"));
        } else {
            toRun.push_back(&m);
        }
    }

    FleetRunSettings settings;
    settings.program = QCoreApplication::applicationFilePath();
    settings.commonArgs = {QStringLiteral("--relay"), c.fleet.relay, QStringLiteral("--timeout"),
                           QString::number(c.timeout)};
    if (!c.fleet.config.isEmpty())
        settings.commonArgs += {QStringLiteral("--config"), c.fleet.config};
    settings.jobs = c.fleet.jobs;

    QtScheduler scheduler;
    FleetRunner runner(settings, scheduler);
    bool saveFailed = false;
    QObject::connect(&runner, &FleetRunner::moduleStarted,
                     [](const FleetModule& m) { progress(m, QStringLiteral("started")); });
    QObject::connect(&runner, &FleetRunner::moduleWritten,
                     [](const FleetModule& m) { progress(m, QStringLiteral("written")); });
    QObject::connect(
        &runner, &FleetRunner::moduleFinished,
        [&](const FleetModule& m, const FleetOutcome& outcome) {
            const QString result = outcome.verified ? QStringLiteral("verified")
                                                    : QStringLiteral("failed: ") + outcome.reason;
            rows[m.line] = {result, secondsText(outcome.elapsed)};
            progress(m, result);
            if (const auto error = writeWholeFile(work.filePath(m.logName), outcome.log))
                progress(m, QStringLiteral("log not written: ") + *error);
            state.record(m, outcome.verified);
            if (const auto error = state.save(statePath); error && !saveFailed) {
                saveFailed = true;
                ctlFail(QStringLiteral("state not saved: ") + *error);
            }
        });
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested,
                     [&] { runner.stopAll(QStringLiteral("stopped")); });

    runner.run(toRun);
    scheduler.processUntil([&] { return runner.done(); });
    // Modules never started (stopped before their turn) are named too.
    for (const FleetModule& m : plan.modules) {
        if (!rows.count(m.line))
            rows[m.line] = {QStringLiteral("failed: not started"), QStringLiteral("-")};
    }
    // Also when nothing ran: the state then names exactly the plan's modules.
    if (const auto error = state.save(statePath); error && !saveFailed)
        ctlFail(QStringLiteral("state not saved: ") + *error);
    ctlPrint(summary(plan, rows));
    for (const auto& [line, row] : rows) {
        if (!row.result.startsWith(QStringLiteral("verified")))
            return kExitDifferent;
    }
    return kExitOk;
}

} // namespace

std::vector<CtlCommand> fleetCommands() {
    return {
        {"fleet",
         "fleet PLAN.csv [--jobs N] [--resume]   (with --relay HOST:PORT)\n"
         "                          write each module of the plan through the relay server and\n"
         "                          verify it by a compare, N sessions at once (default 4);\n"
         "                          --resume skips modules verified in an earlier run",
         [](const QStringList&) { return false; },
         [](const QStringList& args) -> std::optional<QString> {
             if (args.size() != 1 || args.first().isEmpty())
                 return QStringLiteral("usage: --relay HOST:PORT fleet PLAN.csv [--jobs N] "
                                       "[--resume]");
             return std::nullopt;
         },
         fleetCommand, false},
    };
}

} // namespace zalvo
