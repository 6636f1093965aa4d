// zalvo3ctl: the configurator's link core on the command line, for scripted and bulk work.

#include "CommandOptions.h"
#include "CtlCommands.h"
#include "CtlSession.h"
#include "FleetReport.h"

#include <BookLocation.h>
#include <CommandLine.h>
#include <Configuration.h>
#include <ContactIdMeanings.h>
#include <DeviceChoice.h>
#include <LinkCore.h>
#include <PasswordCommands.h>
#include <QtScheduler.h>
#include <SecretArguments.h>
#include <ServerLogin.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>

using namespace zalvo;

namespace {

// The command list is built from the synopsis of each entry in ctlCommands(), so a command added
// to that table appears in the help by itself. main() hands the text to the parser as the
// application description.
QString usage() {
    QString text = QStringLiteral(
        "Works with a Zalvo3 module over USB or through a relay server.\n\nCommands:\n");
    for (const CtlCommand& command : ctlCommands())
        text += QStringLiteral("  ") + QString::fromLatin1(command.synopsis) + u'\n';
    text += QStringLiteral(
        "\nThe module password comes from --password or --password-fd, else $ZALVO3_PASSWORD, "
        "else the configured factory password; it is never printed. A command line is visible "
        "to every user of the machine: the environment ($ZALVO3_PASSWORD, "
        "$ZALVO3_SERVER_PASSWORD) or a descriptor (--password-fd, --server-password-fd) is the "
        "safer way to pass a password.\n\n"
        "fleet reads its plan, a CSV file with the header\n"
        "  serial,server_password,file,module_password\n"
        "(relative file paths from the plan's folder; an empty module password follows the "
        "rules above), checks all of it first, then writes and compares each module through "
        "the relay server. Logs and the state for --resume go to PLAN.csv.fleet/ beside the "
        "plan.\n\n"
        "Each command takes only its own options; --config and --help go with every command.\n"
        "Exit status: 0 done; 1 done, and the result is a difference or a module not verified;\n"
        "2 an error (one line on standard error).");
    return text;
}

// A secret from "--NAME-fd FD" when that is given, else from "--NAME TEXT"; empty when neither.
// Nothing, and `problem` says why, when the descriptor cannot give it.
std::optional<QString> secretOption(const QCommandLineParser& parser, const QString& name,
                                    QString& problem) {
    // The descriptor's option name is derived from the secret's: "password" gives "password-fd".
    // Both names must be registered with the parser in main(), because QCommandLineParser only
    // warns about an unknown name and reports it as not set.
    const QString fdOption = name + QStringLiteral("-fd");
    // The secret options have no default value, so an option that was not given yields an empty
    // string here. Empty therefore means "not given", while nullopt is kept for a descriptor that
    // failed.
    if (!parser.isSet(fdOption))
        return parser.value(name);
    if (parser.isSet(name)) {
        problem = QStringLiteral("--%1 and --%2 exclude each other").arg(name, fdOption);
        return std::nullopt;
    }
    const auto fd = descriptorNumber(parser.value(fdOption));
    if (!fd) {
        problem = QStringLiteral("--%1 needs a file descriptor number").arg(fdOption);
        return std::nullopt;
    }
    QString why;
    // The descriptor is consumed by this read, so main() asks for each secret once and keeps the
    // result.
    const auto line = readSecretLine(*fd, &why);
    if (!line) {
        problem = QStringLiteral("--%1: %2").arg(fdOption, why);
        return std::nullopt;
    }
    // Decoded in the locale's 8-bit encoding, as the passwords from the environment are, so that
    // the same bytes give the same text whichever way they come in.
    return QString::fromLocal8Bit(*line);
}

// The password given on the command line, else the environment's or the configuration's.
QString modulePassword(QString secret, const Configuration& configuration) {
    // An empty secret counts as not given: `--password ""` still falls through to the environment.
    // qgetenv returns an empty array both for an unset variable and for an empty one, so either
    // leads on to the configuration.
    if (secret.isEmpty())
        secret = QString::fromLocal8Bit(qgetenv("ZALVO3_PASSWORD"));
    if (secret.isEmpty())
        secret = configuration.value(QStringLiteral("Module/DefaultPassword")).value_or(QString());
    // May still be empty when no source holds a password.
    return secret;
}

// A bare --csv (the last argument, or one followed by another option) is status's switch to
// CSV lines on standard output; events takes --csv FILE.
QStringList markBareCsv(QStringList arguments) {
    // Starts at 1 because argument 0 is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // After "--" everything is positional, so a "--csv" found there is an argument of the
        // command and stays as it is.
        if (arguments[i] == QStringLiteral("--"))
            break;
        // Only the exact word is looked at; "--csv=FILE" already carries its value.
        if (arguments[i] != QStringLiteral("--csv"))
            continue;
        const bool last = i + 1 == arguments.size();
        // QCommandLineParser takes the next argument as the value of an option that needs one,
        // whatever it looks like. Without this step, "status --csv --watch" would read "--watch"
        // as the file name, and a final "--csv" would be an error for its missing value. A lone
        // "-" has size 1 and so remains a value, as does the name in "events --csv out.csv".
        if (last || (arguments[i + 1].startsWith(u'-') && arguments[i + 1].size() > 1))
            arguments[i] = QStringLiteral("--csv=") + kCsvToStdout;
    }
    return arguments;
}

// --relay HOST:PORT with the server password and the serial number, read as the connection
// tab reads them; the text of the first problem otherwise.
std::optional<QString> relayAddressProblem(const QString& relay) {
    // The last colon splits host from port, so that a host part with colons of its own stays
    // whole. relayTargetFrom() must split at the same place.
    const qsizetype colon = relay.lastIndexOf(u':');
    bool portOk = false;
    // The test for colon > 0 refuses both a missing colon (-1) and an empty host (0, as in
    // ":9000"); portOk then stays false. An empty or non-numeric port fails in toUInt, while
    // "relay:70000" converts and is caught by the range check below.
    const uint port = colon > 0 ? relay.mid(colon + 1).toUInt(&portOk) : 0;
    if (!portOk || port < 1 || port > 65535)
        return QStringLiteral("--relay needs HOST:PORT with a port from 1 to 65535");
    return std::nullopt;
}

// Gives either a target with address, port, account and unit filled in, or the text of the first
// problem. The silence limit and the relay settings are not set here: main() adds them before it
// makes the session.
std::variant<CtlRelayTarget, QString> relayTargetFrom(const QString& relay, QString password,
                                                      const QString& serial) {
    CtlRelayTarget target;
    if (auto problem = relayAddressProblem(relay))
        return *problem;
    // relayAddressProblem() has passed by now, so the colon exists and has at least one character
    // before it.
    const qsizetype colon = relay.lastIndexOf(u':');
    target.address = relay.left(colon);
    target.port = relay.mid(colon + 1);
    // The environment is asked only when no server password was given on the command line or by
    // descriptor. Unlike the module password, this one has no fallback in the configuration.
    if (password.isEmpty())
        password = QString::fromLocal8Bit(qgetenv("ZALVO3_SERVER_PASSWORD"));
    if (password.isEmpty())
        return QStringLiteral("--relay needs the server password (--server-password or "
                              "$ZALVO3_SERVER_PASSWORD)");
    // A text that does not parse shows itself only by an account outside 1 to 0xFFF (4095), so
    // this range check is what turns a bad password into an error message.
    target.account = parseServerPassword(password);
    if (target.account < 1 || target.account > 0xFFF)
        return QStringLiteral("the server password is not 20 hexadecimal digits");
    // The unit is held to what three hexadecimal digits can express without 000, which is 1 to
    // 4095.
    target.unit = parseSerialNumber(serial);
    if (target.unit < 1 || target.unit > 0xFFF)
        return QStringLiteral("--serial needs the module's serial number (its last three "
                              "hexadecimal digits, not 000)");
    return target;
}

} // namespace

// Runs in stages whose order matters. The command line is parsed and every option checked against
// the command, then secrets and configuration are read and the CtlContext is filled. A command
// that needs no device runs at that point; for the others the link is opened and the login made
// first. Each problem ends the run through ctlFail or an exit code, so a mistake in the options is
// reported before a module is contacted.
int main(int argc, char** argv) {
    // The application object has to exist before QCoreApplication::arguments() is used below, and
    // it must outlive the scheduler and the session, which are declared after it.
    const auto app = makeCtlApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zalvo3ctl"));

    QCommandLineParser parser;
    parser.setApplicationDescription(usage());
    parser.addHelpOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Use an emulated module."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Use the serial port PATH as the module."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("Module password."), QStringLiteral("TEXT"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Extra configuration file."),
                                    QStringLiteral("FILE"));
    // Options with a default, such as this one, go through the same number checks whether they
    // were given or not. value() cannot tell the two cases apart, so the code asks isSet() where
    // that matters.
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("How long to wait for the module (ms); "
                                                    "with --relay also for the server "
                                                    "connection and each block's answer."),
                                     QStringLiteral("MS"), QStringLiteral("5000"));
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("status: keep printing every status."));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("export: write JSON. events: one JSON object a line on stdout."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("read, export, import, set, book export: write "
                                                   "to FILE. events: write FILE.csv, .xlsx or "
                                                   ".txt."),
                                    QStringLiteral("FILE"));
    // The default of 50 is meant for events. provision looks at --count only when it is set, so
    // this default does not become its number of modules.
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("How many items the command handles before it "
                                                  "ends. events: the N newest events (8-1000, "
                                                  "default 50). provision: N verified modules."),
                                   QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption csv(
        QStringLiteral("csv"),
        QStringLiteral("events: write CSV to FILE. status: bare --csv, CSV lines on stdout."),
        QStringLiteral("FILE"));
    const QCommandLineOption language(
        QStringLiteral("language"),
        QStringLiteral("events: language of the list (headers, states, events, Contact ID "
                       "meanings, the count): hu, en, sk or ro (default en). diff, compare --all: "
                       "name the parameters and values as "
                       "the configurator's editor does in that language. commission: the "
                       "language of the report."),
        QStringLiteral("CODE"), QStringLiteral("en"));
    const QCommandLineOption xlsx(QStringLiteral("xlsx"),
                                  QStringLiteral("events: write a spreadsheet to FILE."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption text(QStringLiteral("text"),
                                  QStringLiteral("events: write a text table to FILE."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption relay(
        QStringLiteral("relay"),
        QStringLiteral("Reach the module through the relay server HOST:PORT (IP mode)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption serverPassword(
        QStringLiteral("server-password"),
        QStringLiteral("--relay: the server login password (20 hexadecimal digits; else "
                       "$ZALVO3_SERVER_PASSWORD)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("--relay: the module's serial number."),
                                    QStringLiteral("SERIAL"));
    const QCommandLineOption relaySilence(
        QStringLiteral("relay-silence"),
        QStringLiteral("--relay: end the session after N keep-alives (10 s apart) without an "
                       "answer (default 3)."),
        QStringLiteral("N"), QString::number(TGPRS::kDefaultSilenceLimit));
    const QCommandLineOption passwordFd(
        QStringLiteral("password-fd"),
        QStringLiteral("Read the module password from the first line of descriptor FD."),
        QStringLiteral("FD"));
    const QCommandLineOption serverPasswordFd(
        QStringLiteral("server-password-fd"),
        QStringLiteral("--relay: read the server password from the first line of descriptor FD."),
        QStringLiteral("FD"));
    const QCommandLineOption all(
        QStringLiteral("all"),
        QStringLiteral("compare: read the whole module and list every differing parameter."));
    const QCommandLineOption noVerify(
        QStringLiteral("no-verify"),
        QStringLiteral("write: do not compare the module with the file after writing."));
    const QCommandLineOption jobs(QStringLiteral("jobs"),
                                  QStringLiteral("fleet, sweep: how many modules at once "
                                                 "(default 4)."),
                                  QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption secrets(
        QStringLiteral("secrets"),
        QStringLiteral("sweep: the passwords of the modules (CSV: serial,server_password,"
                       "module_password); else the desktop's secret service."),
        QStringLiteral("FILE"));
    const QCommandLineOption resume(
        QStringLiteral("resume"),
        QStringLiteral("fleet: skip the modules verified in an earlier run of the plan."));
    const QCommandLineOption sameAccount(
        QStringLiteral("same-account"),
        QStringLiteral("fleet, provision: no warning when modules get the same Contact ID "
                       "account."));
    const QCommandLineOption noBackup(
        QStringLiteral("no-backup"),
        QStringLiteral("fleet, provision: write without reading each module's image into "
                       "backup/ first."));
    const QCommandLineOption values(
        QStringLiteral("values"),
        QStringLiteral("provision: the values of each module, row K for the K-th (CSV: "
                       "parameter columns and label). commission: with --row N."),
        QStringLiteral("FILE"));
    const QCommandLineOption collect(
        QStringLiteral("collect"),
        QStringLiteral("fleet: only read every module of the plan into collected/."));
    const QCommandLineOption verifyOnly(
        QStringLiteral("verify-only"),
        QStringLiteral("fleet: only compare every module with its file of the plan."));
    const QCommandLineOption retries(
        QStringLiteral("retries"),
        QStringLiteral("fleet: how often a module is tried again after a lost session or a "
                       "time-out, with a growing pause (default 2)."),
        QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("fleet, provision: write a report of every module to FILE (.csv in the "
                       "plan's separator, .json or .xlsx), rewritten after each module. "
                       "commission: the handover report "
                       "(.pdf or .html). sweep: .csv, .json or .html."),
        QStringLiteral("FILE"));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("fleet, provision: check the whole plan or values file and list what each "
                       "module gets that differs from its file, reaching no module."));
    const QCommandLineOption bookOption(
        QStringLiteral("book"),
        QStringLiteral("The site book: a file, or postgresql://HOST/DATABASE (password from "
                       "~/.pgpass); default [SiteBook] Database= of the configuration, else "
                       "the user's own book."),
        QStringLiteral("PATH|URL"));
    const QCommandLineOption site(
        QStringLiteral("site"),
        QStringLiteral("The site a module new to the book is recorded under. sweep: only the "
                       "modules whose site, relay serial or account matches NAME as a pattern "
                       "(* and ?; repeatable)."),
        QStringLiteral("NAME"));
    const QCommandLineOption noBook(QStringLiteral("no-book"),
                                    QStringLiteral("Record nothing in the site book."));
    const QCommandLineOption newEvents(
        QStringLiteral("new"),
        QStringLiteral("events: download only the events the book does not hold yet."));
    QCommandLineOption bookAction(QStringLiteral("book-action"),
                                  QStringLiteral("The step's name in the book."),
                                  QStringLiteral("NAME"));
    // Hidden from --help only; the parser still accepts the option, and its value reaches
    // context.book.action below.
    bookAction.setFlags(QCommandLineOption::HiddenFromHelp);
    // This list serves twice: it registers the options, and markNegativeNumbers() uses it to know
    // which arguments are option values. A new option that takes a number belongs here; one that
    // is registered nowhere makes the parser refuse the command line.
    const QList<QCommandLineOption> options{
        bookOption, site,        noBook,   newEvents, bookAction, retries,        report,
        values,     sameAccount, noBackup, collect,   verifyOnly, simulate,       port,
        password,   passwordFd,  config,   timeout,   watch,      json,           output,
        count,      csv,         xlsx,     text,      relay,      serverPassword, serverPasswordFd,
        serial,     language,    all,      noVerify,  jobs,       resume,         relaySilence};
    parser.addOptions(options);
    // Takes no value, so the list above, which tells option values from negative numbers,
    // needs it not.
    parser.addOption(dryRun);
    parser.addOptions(commissionOptions());
    // sweep's, which takes no numbers.
    parser.addOption(secrets);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    // Works from the inside out: negative numbers are marked in the raw arguments first, then a
    // bare --csv gets its value, and only then does the parser see the list. When an exit code
    // comes back, the run ends with it.
    if (const auto exitCode = readCommandLine(
            parser, markBareCsv(markNegativeNumbers(QCoreApplication::arguments(), options))))
        return *exitCode;
    // Has to follow the parsing. QCoreApplication::arguments() builds its list from argv, so the
    // values must still be there when it is called; by now the parser holds its own copies.
    hideOptionValues(argc, argv, {QStringLiteral("password"), QStringLiteral("server-password")});
    // The positional arguments went through markNegativeNumbers() too, so they pass unmarked()
    // before a command sees them.
    QStringList args = unmarked(parser.positionalArguments());
    if (args.isEmpty())
        return ctlFail(QStringLiteral("no command given (try --help)"));
    // Taking the name off leaves args with the command's own arguments only: "diff A B" leaves A
    // and B. checkArgs, needsLogin and the context all rely on that.
    const QString commandName = args.takeFirst();
    const CtlCommand* command = findCtlCommand(commandName);
    if (!command)
        return ctlFail(QStringLiteral("unknown command '%1' (try --help)").arg(commandName));
    if (const auto error = command->checkArgs(args))
        return ctlFail(*error);
    // Filled for every command, since the options without a value are simply empty or false. That
    // way "--count abc" is refused whatever the command is; the closer checks in
    // checkEventOptions() run for events alone.
    CtlEventOptions eventOptions;
    bool countOk = false;
    eventOptions.count = parser.value(count).toInt(&countOk);
    eventOptions.csv = parser.value(csv);
    eventOptions.xlsx = parser.value(xlsx);
    eventOptions.text = parser.value(text);
    // For events the output name picks one of its list formats. The other commands take it from
    // the context, which is given the same value below.
    if (qstrcmp(command->name, "events") == 0)
        eventOptions.output = parser.value(output);
    eventOptions.json = parser.isSet(json);
    eventOptions.language = parser.value(language);
    eventOptions.newOnly = parser.isSet(newEvents);
    // Kept apart from the number because --count has a default: 50 may have been typed or may only
    // be the default.
    eventOptions.countGiven = parser.isSet(count);
    if (eventOptions.newOnly && qstrcmp(command->name, "events") != 0)
        return ctlFail(QStringLiteral("--new goes with events"));
    if (!countOk)
        return ctlFail(QStringLiteral("--count needs a number"));
    if (qstrcmp(command->name, "events") == 0) {
        if (const auto error = checkEventOptions(eventOptions))
            return ctlFail(*error);
    }
    // Adds up the flags that are set, so a sum of 2 or 3 is a conflict. A sum of 0 is allowed and
    // leaves the choice of the device to chooseFtdiDriver().
    if (int(parser.isSet(simulate)) + int(parser.isSet(port)) + int(parser.isSet(relay)) > 1)
        return ctlFail(QStringLiteral("--simulate, --port and --relay exclude each other"));
    bool timeoutOk = false;
    // "5s" fails the conversion, while 0 and -5 convert and fail the test for a positive number.
    // The same wait is later given to the command and to waitConnected().
    const Millis waitMs = parser.value(timeout).toLongLong(&timeoutOk);
    if (!timeoutOk || waitMs <= 0)
        return ctlFail(QStringLiteral("--timeout needs a positive number of milliseconds"));

    // Used for fleet and provision only. commission and sweep write other kinds of report, so
    // their file names are not held to these endings.
    const auto checkReport = [&](const QString& file) -> std::optional<QString> {
        if (!isFleetReportName(file))
            return QStringLiteral("--report needs a FILE ending in .csv, .json or .xlsx");
        return std::nullopt;
    };
    const bool isFleet = qstrcmp(command->name, "fleet") == 0;
    const bool isBench = qstrcmp(command->name, "provision") == 0;
    const bool isCommission = qstrcmp(command->name, "commission") == 0;
    // fleetOptions is not for fleet alone: provision shares its backup, report and dry-run fields,
    // and sweep puts its relay, jobs and report there. Whether its relay is empty also decides
    // further down if a single relay target is built.
    CtlFleetOptions fleetOptions;
    CtlBenchOptions benchOptions;
    CtlSweepOptions sweepOptions;
    if (isBench) {
        if (parser.isSet(simulate) || parser.isSet(relay))
            return ctlFail(QStringLiteral("provision works on modules plugged in over USB (the "
                                          "FTDI adapters found, or --port PATH)"));
        if (parser.isSet(jobs) || parser.isSet(resume) || parser.isSet(collect) ||
            parser.isSet(verifyOnly) || parser.isSet(retries))
            return ctlFail(QStringLiteral("--jobs, --resume, --collect, --verify-only and "
                                          "--retries go with fleet"));
        // Without --count the field keeps the default of CtlBenchOptions, not the parser's 50.
        if (parser.isSet(count)) {
            bool benchCountOk = false;
            benchOptions.count = parser.value(count).toInt(&benchCountOk);
            if (!benchCountOk || benchOptions.count < 1 || benchOptions.count > 100000)
                return ctlFail(QStringLiteral("provision: --count takes 1 to 100000"));
        }
        benchOptions.port = parser.value(port);
        benchOptions.values = parser.value(values);
    } else if (parser.isSet(values) && !isCommission) {
        return ctlFail(QStringLiteral("--values goes with provision or commission"));
    }
    // sweep's own options; the relay, the jobs and the report go where fleet's do.
    const bool isSweep = qstrcmp(command->name, "sweep") == 0;
    if (isSweep) {
        // Must run before the relay block below, which reads fleetOptions.relay to see whether the
        // command handles its relay by itself.
        if (const auto problem = readSweepOptions(parser, fleetOptions, sweepOptions))
            return ctlFail(*problem);
    } else if (parser.isSet(secrets)) {
        return ctlFail(QStringLiteral("--secrets goes with sweep"));
    }
    if (isFleet) {
        // A dry run reaches no relay, so it needs none.
        if (!parser.isSet(relay) && !parser.isSet(dryRun))
            return ctlFail(QStringLiteral("fleet needs --relay HOST:PORT"));
        // A relay given along with --dry-run is still checked for its form, although the dry run
        // does not need one.
        if (parser.isSet(relay)) {
            if (const auto problem = relayAddressProblem(parser.value(relay)))
                return ctlFail(*problem);
        }
        if (parser.isSet(serverPassword) || parser.isSet(serverPasswordFd) ||
            parser.isSet(serial) || parser.isSet(password) || parser.isSet(passwordFd))
            return ctlFail(QStringLiteral("fleet takes the serial numbers and passwords from its "
                                          "plan (an empty module password: $ZALVO3_PASSWORD, "
                                          "else the configured one)"));
        bool jobsOk = false;
        // When --jobs is not given, its default "4" is parsed and passes the same range check.
        fleetOptions.jobs = parser.value(jobs).toInt(&jobsOk);
        if (!jobsOk || fleetOptions.jobs < 1 || fleetOptions.jobs > 64)
            return ctlFail(QStringLiteral("--jobs needs a number from 1 to 64"));
        // A relay set here keeps the block for a single relay target from running: fleet has no
        // one serial number or server password, as each row of its plan brings its own.
        fleetOptions.relay = parser.value(relay);
        fleetOptions.resume = parser.isSet(resume);
        fleetOptions.collect = parser.isSet(collect);
        fleetOptions.verifyOnly = parser.isSet(verifyOnly);
        if (fleetOptions.collect && fleetOptions.verifyOnly)
            return ctlFail(QStringLiteral("--collect and --verify-only exclude each other"));
        bool retriesOk = false;
        // 0 is valid and means that a module gets one attempt and no repeat.
        fleetOptions.retries = parser.value(retries).toInt(&retriesOk);
        if (!retriesOk || fleetOptions.retries < 0 || fleetOptions.retries > 10)
            return ctlFail(QStringLiteral("--retries needs a number from 0 to 10"));
    } else if (!isBench && !isSweep &&
               (parser.isSet(jobs) || parser.isSet(resume) || parser.isSet(sameAccount) ||
                parser.isSet(noBackup) || parser.isSet(collect) || parser.isSet(verifyOnly) ||
                parser.isSet(retries) || (parser.isSet(report) && !isCommission))) {
        // provision has already had the fleet-only options refused in its own branch, and
        // commission may carry --report, which is why the condition lets that pair through.
        return ctlFail(QStringLiteral("--jobs, --resume, --collect, --verify-only and --retries "
                                      "go with fleet; --same-account, --no-backup and --report "
                                      "with fleet or provision"));
    }
    // What fleet and the bench share.
    if (isFleet || isBench) {
        fleetOptions.sameAccount = parser.isSet(sameAccount);
        fleetOptions.backup = !parser.isSet(noBackup);
        fleetOptions.config = parser.value(config);
        fleetOptions.report = parser.value(report);
        fleetOptions.dryRun = parser.isSet(dryRun);
        // An option that was not given leaves the name empty and must not be held to the endings;
        // `--report ""` was given and is checked.
        if (parser.isSet(report)) {
            if (const auto problem = checkReport(fleetOptions.report))
                return ctlFail(*problem);
        }
    }

    QString secretProblem;
    // Read for every command, even one that will not log in, so a bad descriptor or a clash of the
    // two password options is reported in each case. The result serves both the bench and the
    // login below, because a descriptor's line cannot be read twice.
    const auto givenPassword = secretOption(parser, QStringLiteral("password"), secretProblem);
    if (!givenPassword)
        return ctlFail(secretProblem);
    // Stays empty unless the command works on one module through the relay; the choice between
    // relay and USB below depends on it alone.
    std::optional<CtlRelayTarget> relayTarget;
    if (parser.isSet(relay) && fleetOptions.relay.isEmpty()) {
        const auto givenServerPassword =
            secretOption(parser, QStringLiteral("server-password"), secretProblem);
        if (!givenServerPassword)
            return ctlFail(secretProblem);
        auto target =
            relayTargetFrom(parser.value(relay), *givenServerPassword, parser.value(serial));
        // The problem is looked for first because std::get would throw on a variant that holds the
        // text.
        if (const QString* problem = std::get_if<QString>(&target))
            return ctlFail(*problem);
        relayTarget = std::get<CtlRelayTarget>(std::move(target));
        bool silenceOk = false;
        // Counts unanswered keep-alives, not seconds: at 10 s apart, a limit of 3 ends a silent
        // session after about 30 s.
        relayTarget->silenceLimit = parser.value(relaySilence).toInt(&silenceOk);
        if (!silenceOk || relayTarget->silenceLimit < 1 || relayTarget->silenceLimit > 1000)
            return ctlFail(QStringLiteral("--relay-silence needs a number from 1 to 1000"));
    } else if (parser.isSet(serverPassword) || parser.isSet(serverPasswordFd) ||
               parser.isSet(serial) || parser.isSet(relaySilence)) {
        return ctlFail(
            QStringLiteral("--server-password, --serial and --relay-silence go with --relay"));
    }

    QStringList configFiles;
    if (const auto exitCode = configurationFiles(parser.value(config), configFiles))
        return *exitCode;
    const Configuration configuration = Configuration::load(configFiles);
    const auto linkKey = linkKeyFrom(configuration);
    // Needed by every command, also by those that reach no device, so a configuration without a
    // valid key stops them all here.
    if (!linkKey)
        return ctlFail(QStringLiteral("the configuration holds no valid Link/LinkKey"));

    // Initialised by position, so the order must match the fields of CtlContext; the two
    // neighbouring booleans (watch, then json) could be swapped without a compiler error. The
    // leading null pointer is the session, which is set only once the module is connected and
    // logged in.
    CtlContext context{nullptr,
                       configuration,
                       args,
                       waitMs,
                       parser.isSet(watch),
                       parser.isSet(json),
                       parser.value(output)};
    context.events = eventOptions;
    context.all = parser.isSet(all);
    // These are copies. From here on a change has to be made in the context, as the local option
    // structs no longer reach the command.
    context.fleet = fleetOptions;
    context.bench = benchOptions;
    context.sweep = sweepOptions;
    // For sweep --site picks modules of the book; for every other command it names the site.
    if (isSweep)
        context.sweep.sites = parser.values(site);
    // The bench gets the password just as it was given, possibly empty, without the fallback to
    // the environment or the configuration. Its length is measured on the encoded bytes, because
    // these must fit the password block.
    if (isBench) {
        context.bench.password = *givenPassword;
        if (modulePasswordBytes(context.bench.password).size() > kPasswordBlockCapacity)
            return ctlFail(QStringLiteral("the module password is longer than the %1 characters "
                                          "the module takes")
                               .arg(kPasswordBlockCapacity));
    }
    context.book.location = parser.value(bookOption);
    // Trimmed, so that a --site of blanks ends up empty and is refused below. For sweep it stays
    // empty, since its names are patterns and not a site to record under.
    context.book.site = isSweep ? QString() : parser.value(site).trimmed();
    context.book.disabled = parser.isSet(noBook);
    context.book.action = parser.value(bookAction);
    if (context.book.disabled && (parser.isSet(bookOption) || parser.isSet(site)))
        return ctlFail(QStringLiteral("--no-book excludes --book and --site"));
    if (parser.isSet(site) && !isSweep && context.book.site.isEmpty())
        return ctlFail(QStringLiteral("--site needs a NAME"));
    if (parser.isSet(bookOption)) {
        QString problem;
        // Parsed only to test it; the context keeps the text. A location that comes from the
        // configuration is not examined here.
        if (!BookLocation::parse(context.book.location, &problem))
            return ctlFail(QStringLiteral("--book: ") + problem);
    }
    if (context.all && qstrcmp(command->name, "compare") != 0 &&
        qstrcmp(command->name, "book") != 0)
        return ctlFail(QStringLiteral("--all goes with compare"));
    // The option has the default "en", so isSet() is what counts: without --language these
    // commands keep the context's own wording and do not switch to English names. events has taken
    // its language from the event options above.
    if (parser.isSet(language) &&
        (qstrcmp(command->name, "diff") == 0 || qstrcmp(command->name, "compare") == 0 ||
         qstrcmp(command->name, "check") == 0 || qstrcmp(command->name, "book") == 0)) {
        if (!uiLanguageOfCode(parser.value(language)))
            return ctlFail(QStringLiteral("%1: --language takes hu, en, sk or ro")
                               .arg(QString::fromLatin1(command->name)));
        context.wording = parser.value(language);
    }
    if (isCommission) {
        if (const auto problem = readCommissionOptions(parser, context.commission))
            return ctlFail(*problem);
    }
    context.noVerify = parser.isSet(noVerify);
    if (context.noVerify && qstrcmp(command->name, "write") != 0)
        return ctlFail(QStringLiteral("--no-verify goes with write"));
    // Optional in the command table, hence the test. It sees the context with all options filled
    // in but without a session, so a check must not use that pointer.
    if (command->checkUsage) {
        if (const auto error = command->checkUsage(context))
            return ctlFail(*error);
    }
    // The checks above word the common mistakes; the table refuses whatever else the command
    // does not take, so that no option is read and then ignored.
    if (const auto refused = refusedOption(commandName, parser.optionNames()))
        return ctlFail(*refused);
    // Commands without a device end here with the session still null, before the password
    // fallbacks are consulted or a link is opened.
    if (!command->needsDevice)
        return command->run(context);

    // Whether a login is needed can depend on the arguments. When it is not, the secret stays
    // empty and passes the length check below.
    const bool login = command->needsLogin(args);
    const QByteArray secret =
        login ? modulePasswordBytes(modulePassword(*givenPassword, configuration)) : QByteArray();
    if (secret.size() > kPasswordBlockCapacity)
        return ctlFail(QStringLiteral("the module password is longer than the %1 characters the "
                                      "module takes")
                           .arg(kPasswordBlockCapacity));

    // The order of these three declarations matters: they are destroyed in reverse, so the session
    // goes first, then the driver and the scheduler it was built with.
    QtScheduler scheduler;
    std::unique_ptr<FtdiDriver> driver;
    std::unique_ptr<CtlSession> sessionHolder;
    if (relayTarget) {
        QString problem;
        // The relay values of the configuration are read only on this path, so a wrong one does
        // not hinder work over USB.
        const auto settings = relay::Settings::from(configuration, &problem);
        if (!settings)
            return ctlFail(QStringLiteral("the configuration's relay values: ") + problem);
        // Has to be filled in before the session is made, because the constructor is given the
        // target.
        relayTarget->settings = *settings;
        sessionHolder = std::make_unique<CtlSession>(scheduler, *linkKey, *relayTarget);
    } else {
        driver =
            chooseFtdiDriver(parser.isSet(simulate), parser.value(port), scheduler, configuration);
        sessionHolder =
            std::make_unique<CtlSession>(scheduler, *driver, *linkKey, parser.value(port));
    }
    CtlSession& session = *sessionHolder;
    // Set before the wait for the connection, according to the command's name.
    session.setViewMode(CtlSession::viewModeForCommand(commandName));
    if (!session.waitConnected(waitMs))
        return ctlFail(session.connectProblem());
    // Without a login the first half is false and nothing is sent. Only a refusal ends the run
    // here; with any other outcome the command still runs. The limit of 3000 is fixed and does not
    // follow --timeout.
    if (login && session.login(secret, 3000) == CtlSession::Login::Refused)
        return ctlFail(QStringLiteral("the module refused the password"));
    // The context borrows the session; sessionHolder owns it and lives until main() returns, which
    // is after the command has run.
    context.session = &session;
    const QString factory =
        configuration.value(QStringLiteral("Module/DefaultPassword")).value_or(QString());
    // Compares what is used, not where it came from: typing the configured password with
    // --password counts too. Without the test for an empty factory value, a login with an empty
    // password would match a configuration that names none.
    context.factoryPassword = login && !factory.isEmpty() && secret == modulePasswordBytes(factory);
    // The command's result becomes the exit status that the help text describes.
    return command->run(context);
}
