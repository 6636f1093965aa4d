// provision: the USB bench. Modules are plugged in one after the other; each is identified,
// backed up, written with the template and its row of values, and compared.

#include "BenchLoop.h"
#include "BenchValues.h"
#include "BookRecording.h"
#include "CtlCommands.h"
#include "DiffReport.h"
#include "FleetReport.h"
#include "FleetRunner.h"
#include "ProgressLine.h"
#include "WorkFolder.h"

#include <DeviceChoice.h>
#include <ParameterFile.h>
#include <PasswordCommands.h>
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
#include <unistd.h>

namespace zalvo {
namespace {

// Prompts for the installer, on stderr: standard output keeps one line a module.
void say(const QString& text) {
    std::fprintf(stderr, "%s\n", escapeControls(text, Lines::Escaped).toLocal8Bit().constData());
    std::fflush(stderr);
}

// The installer at the bench looks at the module, not at the screen: a bell after each module,
// on the terminal the prompts go to (never into a file or a pipe).
void ringBell() {
    if (isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

// Whether an FTDI adapter with the module's description is there: the search the USB link
// makes, without opening the device (the sessions that work on it do that). Its chip's serial
// number when it is (empty when it has none): it names the module in the report. Only
// printable ASCII is kept of it, as a USB string may hold anything.
std::optional<QString> presentModule(FtdiDriver& driver) {
    std::uint32_t count = 0;
    // A driver error and an empty list both count as no module plugged in.
    if (driver.createDeviceInfoList(count) != ft::Ok || count == 0)
        return std::nullopt;
    std::vector<FtdiDeviceInfo> list;
    if (driver.getDeviceInfoList(list, count) != ft::Ok)
        return std::nullopt;
    for (const FtdiDeviceInfo& device : list) {
        // The description may carry a NUL and more bytes behind it; only the part before the first
        // NUL is compared, or all of it when there is none.
        const qsizetype end = device.description.indexOf('\0');
        if (device.description.left(end < 0 ? device.description.size() : end) != "KEBO USB DEVICE")
            continue;
        QString serial;
        for (const char c : device.serialNumber) {
            if (c == '\0')
                break;
            // A space is dropped as well: "A1 B" becomes "A1B". Bytes from 0x80 up fail one of the
            // two tests whether char is signed or not.
            if (c > ' ' && c < 0x7F)
                serial += QLatin1Char(c);
        }
        // The first matching adapter decides. An empty text still means present; absence is
        // nullopt, and callers must keep the two apart.
        return serial;
    }
    return std::nullopt;
}

QString moduleName(int slot, const QString& label) {
    return label.isEmpty() ? QStringLiteral("module %1").arg(slot)
                           : QStringLiteral("module %1 (%2)").arg(slot).arg(label);
}

// "verified, GPRS Zalvo3 v2.04, data version 110, 9.8 s", "failed: why (3.1 s)".
QString resultLine(const FleetReportRow& row, const FleetOutcome& outcome) {
    const QString seconds = QStringLiteral("%1 s").arg(double(outcome.elapsed) / 1000.0, 0, 'f', 1);
    if (!outcome.verified)
        return QStringLiteral("%1 (%2)").arg(row.result, seconds);
    QStringList parts{row.result};
    if (!row.firmware.isEmpty())
        parts << row.firmware;
    else if (!row.type.isEmpty())
        parts << row.type;
    if (!row.dataVersion.isEmpty())
        parts << QStringLiteral("data version %1").arg(row.dataVersion);
    parts << seconds;
    return parts.join(QStringLiteral(", "));
}

// The report's line of one module plugged in: its chip's serial number (empty when it has
// none), the values row in the slot's column, the tries of the slot in the attempts' column,
// the values it was given.
FleetReportRow reportRowOf(int slot, int attempt, const QString& serial, const FleetModule& module,
                           const FleetOutcome& outcome) {
    FleetReportRow row;
    // The time the work began, not the time it ended: a try that ends at 10:00:10.0 after 9800 ms
    // is listed as 10:00:00, as this format leaves out the milliseconds.
    row.time = QDateTime::currentDateTimeUtc().addMSecs(-outcome.elapsed).toString(Qt::ISODate);
    row.serial = serial;
    row.slot = QString::number(slot);
    row.values = module.values;
    row.label = module.siteLabel;
    setIdentity(row, outcome.identity);
    // The digest stands for what was sent, so a try that ended before any writing leaves the
    // column empty.
    if (outcome.writeBegan)
        row.sha256 = QString::fromLatin1(module.digest);
    row.backup = outcome.imageFile;
    row.result = outcome.verified ? QStringLiteral("verified")
                 : outcome.interrupted
                     ? kInterruptedText + QStringLiteral(" (%1)").arg(outcome.reason)
                     : QStringLiteral("failed: ") + outcome.reason;
    row.durationSeconds = double(outcome.elapsed) / 1000.0;
    row.attempts = attempt;
    return row;
}

// What prepare() has checked. `values` is unset when no --values file was given, and then every
// slot gets templateImage.
struct Setup {
    QString templatePath;
    std::optional<BenchValues> values;
    QByteArray templateImage;
    QString workFolder;
};

// The template, the values and the warnings, all checked before the first module.
std::variant<Setup, QString> prepare(const CtlContext& c) {
    // The result is either a complete Setup or the text of what is wrong. That text can hold
    // several problems, one a line, which provisionCommand() splits again.
    Setup setup;
    setup.templatePath = c.args.first();
    ParameterImage image;
    const auto opened = ParameterFile::readImageFile(setup.templatePath, image, {});
    if (opened.outcome == ParameterFile::Outcome::Declined)
        return QStringLiteral("%1 is not a parameter file of this module type")
            .arg(setup.templatePath);
    if (opened.outcome != ParameterFile::Outcome::Done)
        return opened.error.isEmpty() ? QStringLiteral("%1 cannot be read").arg(setup.templatePath)
                                      : opened.error;
    setup.templateImage = image.image();
    if (!c.bench.values.isEmpty()) {
        auto read = readBenchValues(c.bench.values, image);
        if (const QString* problem = std::get_if<QString>(&read))
            return *problem;
        setup.values = std::get<BenchValues>(std::move(read));
        const int rows = int(setup.values->rows.size());
        // Twelve modules cannot be served from ten rows, so --count 12 is refused here. A count
        // below the rows is fine, and 0 passes as well: it sets no limit of its own.
        if (c.bench.count > rows)
            return QStringLiteral("--count %1, but %2 has %3 rows")
                .arg(c.bench.count)
                .arg(c.bench.values)
                .arg(rows);
    }
    // The folder lies beside the template: jobs/a.GZD works in jobs/a.GZD.bench.
    const QFileInfo info(setup.templatePath);
    setup.workFolder = info.dir().filePath(info.fileName() + QStringLiteral(".bench"));
    return setup;
}

// Prints through ctlFail() but drops its result, so a warning does not end the command. With a
// values file the shared accounts found while reading it are reported; without one the account in
// the template itself is looked at.
void warnOfSharedAccounts(const CtlContext& c, const Setup& setup) {
    if (c.fleet.sameAccount)
        return;
    const QString silence = QStringLiteral(" (--same-account: no warning)");
    if (setup.values) {
        for (const QString& warning : setup.values->sharedAccounts)
            ctlFail(QStringLiteral("warning: ") + warning + silence);
        return;
    }
    const QString account = contactIdAccount(setup.templateImage);
    // With --count 1 a single module gets the account, so nothing is shared. A count of 0 leaves
    // the number open and is warned about too.
    if (c.bench.count != 1 && !account.isEmpty())
        ctlFail(QStringLiteral("warning: every module gets the Contact ID account %1 of %2 "
                               "(--values FILE gives each its own)")
                    .arg(account, setup.templatePath) +
                silence);
}

// Runs in two parts. First all that can fail without a module is done: template and values,
// folders, the images to send, a first report. Then BenchLoop drives the bench through its hooks:
// `present` looks for a module, `plugged` starts a session for the slot, the session's `finished`
// signal records the outcome and hands it to the loop, which moves on. The lambdas share this
// function's locals by reference, so they must not be called after it returns.
int provisionCommand(CtlContext& c) {
    auto prepared = prepare(c);
    if (const QString* problems = std::get_if<QString>(&prepared)) {
        // Every row's problem, one line each.
        for (const QString& problem : problems->split(u'\n'))
            ctlFail(problem);
        return kExitError;
    }
    const Setup setup = std::get<Setup>(std::move(prepared));
    if (setup.values) {
        for (const QString& note : setup.values->notes)
            ctlFail(QStringLiteral("warning: ") + note);
    }
    warnOfSharedAccounts(c, setup);
    // The dry run returns before the work folder, the report and the driver come into play, so it
    // needs only the files named on the command line.
    if (c.fleet.dryRun) {
        ParameterImage templateImage;
        templateImage.loadBytes(setup.templateImage);
        if (!setup.values) {
            ctlPrint(QStringLiteral("every module gets %1 as it is; no module was reached (dry "
                                    "run)")
                         .arg(setup.templatePath));
            return kExitOk;
        }
        // Counted up before use, so the names start at module 1 and the value left after the loop
        // is the number of rows.
        int slot = 0;
        for (const BenchRow& row : setup.values->rows) {
            ParameterImage moduleImage;
            moduleImage.loadBytes(row.image);
            ctlPrint(dryRunListing(QStringLiteral("%1, line %2")
                                       .arg(moduleName(++slot, row.values.label))
                                       .arg(row.line),
                                   templateImage, moduleImage));
        }
        ctlPrint(QStringLiteral("%1 rows checked; no module was reached (dry run)").arg(slot));
        return kExitOk;
    }
    // Made first, because the backup folder and the run's copies lie inside it.
    if (const auto problem = ownerOnlyFolder(setup.workFolder))
        return ctlFail(*problem);
    const QDir work(setup.workFolder);
    QString imageFolder;
    if (c.fleet.backup) {
        imageFolder = work.filePath(QStringLiteral("backup"));
        if (const auto problem = ownerOnlyFolder(imageFolder))
            return ctlFail(*problem);
    }
    // The images the sessions send and compare with, made once from what was checked.
    RunFolder copies(work);
    if (!copies.isValid())
        return ctlFail(QStringLiteral("%1: %2").arg(work.path(), copies.errorString()));
    // The file is named after the SHA-256 of its content. Slots with equal images share one file,
    // and moduleOfSlot() finds the path again from the bytes alone, without a table.
    const auto sendPathOf = [&](const QByteArray& image) {
        const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
        return copies.filePath(QString::fromLatin1(digest.toHex()) + QStringLiteral(".GZD"));
    };
    // With values, the bare template goes to no slot, so the rows' images take its place in the
    // list.
    std::vector<QByteArray> images{setup.templateImage};
    if (setup.values) {
        images.clear();
        for (const BenchRow& row : setup.values->rows)
            images.push_back(row.image);
    }
    for (const QByteArray& image : images) {
        // The same name means the same bytes, so a second write would change nothing: ten rows of
        // which two are equal give nine files.
        if (QFile::exists(sendPathOf(image)))
            continue;
        if (const auto error = writeWholeFile(sendPathOf(image), image))
            return ctlFail(*error);
    }
    // Builds the job for one slot. The row's image and label must be set before the digest, the
    // send path and the module's name, which are derived from them.
    const auto moduleOfSlot = [&](int slot) {
        FleetModule m;
        m.modulePassword = c.bench.password;
        m.image = setup.templateImage;
        if (setup.values) {
            // Slots count from 1 and rows from 0, so slot 3 takes rows[2]. A slot must lie within
            // 1 and the number of rows.
            const BenchRow& row = setup.values->rows[std::size_t(slot - 1)];
            m.line = row.line;
            m.siteLabel = row.values.label;
            m.values = row.values.values;
            m.image = row.image;
        }
        m.file = setup.templatePath;
        m.digest = QCryptographicHash::hash(m.image, QCryptographicHash::Sha256).toHex();
        m.sendPath = sendPathOf(m.image);
        m.label = moduleName(slot, m.siteLabel);
        m.fileBase = QStringLiteral("module%1").arg(slot);
        m.logName = QStringLiteral("bench.log");
        return m;
    };

    std::vector<FleetReportRow> report;
    BookSites sites(c);
    // The report uses the separator found in the values file, or a comma when there is none.
    FleetReportFile reportFile(c.fleet.report, setup.templatePath,
                               setup.values ? setup.values->separator : QChar(u','));
    // Hands over all rows so far, not just the newest. It runs with no rows before the first
    // module, after each try and once more at the end.
    const auto writeReport = [&] { return reportFile.write(report); };
    // A report that cannot be written is known before the first module, not after it.
    if (!writeReport())
        return kExitError;

    // Shared by all sessions of the run. The arguments repeat this command's own port, timeout,
    // configuration and book choices, with the port and the configuration left out when not given.
    FleetRunSettings settings;
    settings.program = QCoreApplication::applicationFilePath();
    if (!c.bench.port.isEmpty())
        settings.commonArgs += {QStringLiteral("--port"), c.bench.port};
    settings.commonArgs += {QStringLiteral("--timeout"), QString::number(c.timeout)};
    if (!c.fleet.config.isEmpty())
        settings.commonArgs += {QStringLiteral("--config"), c.fleet.config};
    settings.commonArgs += bookArguments(c);
    settings.bookAction = visit_action::Bench;
    settings.jobs = 1;
    settings.logFolder = work.path();
    settings.mode = FleetMode::Provision;
    settings.imageFolder = imageFolder;
    // The module is in the installer's hand: it is plugged in again rather than waited for.
    settings.retries = 0;
    // The printed line and the report take the type, firmware and data version from this identity.
    settings.identify = true;

    QtScheduler scheduler;
    const auto driver = chooseFtdiDriver(false, c.bench.port, scheduler, c.configuration);
    // 0 stands for no values file; below, rows > 0 also guarantees that setup.values is set.
    const int rows = setup.values ? int(setup.values->rows.size()) : 0;
    // `module` is declared before `session`, so on leaving the function the session is destroyed
    // first.
    std::unique_ptr<FleetModule> module;
    std::unique_ptr<FleetSession> session;
    // A later try overwrites an earlier one: a slot that fails and then verifies ends as true. The
    // exit code is taken from this map.
    std::map<int, bool> slotVerified; // the last try of each slot
    bool stopping = false;
    std::unique_ptr<BenchLoop> loop;
    // On a terminal, one line under the prompts: modules verified of the bench's, time left.
    TerminalProgress bar(scheduler, QStringLiteral("bench: modules verified"));
    // Draws nothing while the loop does not exist yet or when the bench has no fixed total, as
    // there is nothing to measure against.
    const auto showBar = [&] {
        if (loop && loop->benchSlots().total() > 0)
            bar.show(loop->benchSlots().verified(), loop->benchSlots().total());
    };
    // The bar shares the terminal with the prompts, so it is taken away, the text printed and the
    // bar drawn anew below it.
    const auto tell = [&](const QString& text) {
        bar.clear();
        say(text);
        showBar();
    };
    // Each successful look for a module updates seenSerial. moduleSerial is copied from it when
    // the work starts and stays until the next plug, so the report names the module that was
    // worked on.
    QString seenSerial;   // of the module plugged in now
    QString moduleSerial; // of the module worked on
    int failedTries = 0;
    int interruptedTries = 0;

    // Ends one try. The row is built while `module` and `moduleSerial` still belong to it, and the
    // loop is told last, when the row, the tallies and the printed line are done.
    const auto finished = [&](int slot, int attempt, const FleetOutcome& outcome) {
        FleetReportRow row = reportRowOf(slot, attempt, moduleSerial, *module, outcome);
        row.site = sites.siteOf(*module);
        report.push_back(row);
        // A failure here does not stop the bench; the last write after the loop decides the exit
        // code.
        writeReport();
        slotVerified[slot] = outcome.verified;
        // An interrupted try goes into its own tally and not among the failed ones, while
        // slotVerified takes its result like any other.
        if (outcome.interrupted)
            ++interruptedTries;
        else if (!outcome.verified)
            ++failedTries;
        // The bar is cleared before the line on standard output, which may be the same terminal.
        // It comes back with the next prompt.
        bar.clear();
        ctlPrint(escapeControls(module->label, Lines::Escaped) + QStringLiteral(": ") +
                 escapeControls(resultLine(row, outcome), Lines::Escaped));
        ringBell();
        if (!outcome.logError.isEmpty())
            tell(QStringLiteral("log not written: ") + outcome.logError);
        loop->moduleEnded(outcome.verified);
    };

    BenchLoop::Hooks hooks;
    // The serial is kept only when a module is there, so an empty look does not wipe the last one.
    hooks.present = [&] {
        const auto serial = presentModule(*driver);
        if (serial)
            seenSerial = *serial;
        return serial.has_value();
    };
    hooks.waitingForPlug = [&](int slot, int attempt) {
        if (stopping)
            return;
        // The total is named only when rows or --count set one; otherwise the bench runs
        // open-ended and the prompt gives just the slot.
        const QString of = rows > 0 || c.bench.count > 0
                               ? QStringLiteral(" of %1").arg(loop->benchSlots().total())
                               : QString();
        // A second attempt means that the slot's values are still unused, so either the same
        // module or a different one may take them.
        tell(attempt > 1 ? QStringLiteral("Plug in module %1%2 again, or another one for its "
                                          "values...")
                               .arg(slot)
                               .arg(of)
                         : QStringLiteral("Plug in module %1%2...").arg(slot).arg(of));
    };
    hooks.plugged = [&](int slot, int attempt) {
        // The old session goes before the module it was built from is replaced in the next line.
        session.reset();
        module = std::make_unique<FleetModule>(moduleOfSlot(slot));
        moduleSerial = seenSerial;
        tell(QStringLiteral("%1: plugged in, writing...").arg(module->label));
        session = std::make_unique<FleetSession>(*module, settings, scheduler);
        // `slot` and `attempt` are parameters of this hook and are gone when the signal arrives,
        // so they are copied; the rest lives in provisionCommand(). The connection is made before
        // start(), so an early end is not missed.
        QObject::connect(
            session.get(), &FleetSession::finished,
            [&, slot, attempt](const FleetOutcome& outcome) { finished(slot, attempt, outcome); });
        session->start();
    };
    hooks.waitingForUnplug = [&](int slot) {
        if (!stopping)
            tell(QStringLiteral("Unplug module %1.").arg(slot));
    };
    // The hooks use `loop` themselves, so it is assigned here and started only further down, after
    // the signal handler is connected.
    loop = std::make_unique<BenchLoop>(scheduler, BenchSlots(rows, c.bench.count), hooks);

    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&] {
        // Set before anything is stopped, so that hooks called on the way out print no more
        // prompts. There is no session until the first module has been plugged in.
        stopping = true;
        if (session)
            session->stop(QStringLiteral("stopped"));
        loop->stop();
    });
    loop->start();
    // Events are handled here until the loop reports its end, whether by the slots being used up
    // or by a stop.
    scheduler.processUntil([&] { return loop->done(); });
    bar.clear();

    // With ten rows, no --count or --count 10 gives the message about the rows; --count 4 gives
    // the one about the modules verified.
    if (stopping)
        say(QStringLiteral("Stopped."));
    else if (rows > 0 && (c.bench.count == 0 || c.bench.count == rows))
        say(QStringLiteral("All %1 rows of %2 are used: the bench is done.")
                .arg(rows)
                .arg(setup.values->path));
    else
        say(QStringLiteral("%1 modules verified: the bench is done.")
                .arg(loop->benchSlots().verified()));
    session.reset();
    // A slot whose module failed was started; the ones never plugged in were not.
    const BenchSlots& benchSlots = loop->benchSlots();
    // Of 10 slots with 6 verified and a failed try on the seventh, 10 - 6 - 1 = 3 were not
    // started. A bench that is full or has no total counts none.
    const int notStarted =
        benchSlots.full() || benchSlots.total() == 0
            ? 0
            : benchSlots.total() - benchSlots.verified() - (benchSlots.tries() > 0 ? 1 : 0);
    // Failed and interrupted count tries, not slots: a slot that fails twice and then verifies
    // adds 2 failed and 1 verified.
    say(recapText({{QStringLiteral("verified"), benchSlots.verified()},
                   {QStringLiteral("failed"), failedTries},
                   {QStringLiteral("interrupted"), interruptedTries},
                   {QStringLiteral("not started"), notStarted}}));
    const bool reported = writeReport();
    // One slot whose last try did not verify is enough, and this result goes before a report that
    // could not be written. When no module was tried the map is empty and the report alone
    // decides.
    for (const auto& [slot, verified] : slotVerified) {
        if (!verified)
            return kExitDifferent;
    }
    return reported ? kExitOk : kExitError;
}

} // namespace

std::vector<CtlCommand> provisionCommands() {
    return {
        {"provision",
         "provision TEMPLATE.GZD [--values VALUES.csv] [--report FILE.csv|.json|.xlsx]\n"
         "      [--count N] [--no-backup] [--same-account] [--port PATH] [--dry-run]\n"
         "                          the USB bench: waits for a module to be plugged in,\n"
         "                          identifies it, reads it into TEMPLATE.GZD.bench/backup/,\n"
         "                          writes the template with the module's row of VALUES.csv\n"
         "                          (parameter columns as in a fleet plan, and label),\n"
         "                          compares, prints one line and rings the bell, waits for\n"
         "                          it to be unplugged; until Ctrl+C, N modules verified or\n"
         "                          the rows used up; a failed module's row goes to the next;\n"
         "                          --dry-run checks the values and lists what each module\n"
         "                          gets that differs from the template, reaching no module",
         [](const QStringList&) { return false; },
         [](const QStringList& args) -> std::optional<QString> {
             // prepare() takes args.first() without a check and relies on this test. The options
             // are not among these arguments; they arrive in the context.
             if (args.size() != 1 || args.first().isEmpty())
                 return QStringLiteral("usage: provision TEMPLATE.GZD [--values VALUES.csv] "
                                       "[--report FILE] [--count N]");
             return std::nullopt;
         },
         provisionCommand, false},
    };
}

} // namespace zalvo
