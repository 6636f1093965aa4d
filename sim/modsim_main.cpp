// zalvo3-modsim: one emulated Zalvo3 module on a pseudo-terminal. Prints the terminal's path
// as its first line, then serves any host that opens it until SIGTERM or SIGINT. With --relay
// the module reaches the program through a relay server instead, as over GPRS.

#include "EmulatedLine.h"
#include "ModuleFirmware.h"
#include "PseudoTerminal.h"
#include "RelayModuleClient.h"

#include <CommandLine.h>
#include <Configuration.h>
#include <LinkCore.h>
#include <PasswordCommands.h>
#include <QtScheduler.h>
#include <SecretArguments.h>
#include <TerminationSignals.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <variant>

namespace {

// Messages go to stderr because stdout is kept for the line that a calling program reads. The
// returned 2 becomes the exit status.
int fail(const QString& message) {
    std::fprintf(stderr, "zalvo3-modsim: %s\n", qPrintable(message));
    return 2;
}

// Tells only whether the text is a number; the range is for the caller to check. `out` is written
// even on failure, so it means something only when the result is true.
template <typename T> bool parseNumber(const QString& text, T& out) {
    bool ok = false;
    if constexpr (std::is_floating_point_v<T>)
        out = static_cast<T>(text.toDouble(&ok));
    else
        out = static_cast<T>(text.toLongLong(&ok));
    return ok;
}

// Filled by parseRelayTarget and complete only when that returned true. The host is held without
// the brackets of an IPv6 address.
struct RelayTarget {
    QString host;
    quint16 port = 0;
    int account = 0;
    int unit = 0;
};

// HOST:PORT, the host also as [IPv6]; account and unit decimal 0-4095.
bool parseRelayTarget(const QString& address, const QString& account, const QString& unit,
                      RelayTarget& target, QString& error) {
    // A colon separates the port, so a host that contains colons must stand in brackets. Group 1
    // takes a bracketed host and group 2 a plain one, so just one of them is filled in a match.
    static const QRegularExpression hostPort(
        QStringLiteral("^(?:\\[([^\\]]+)\\]|([^:\\[\\]]+)):(\\d{1,5})$"));
    const QRegularExpressionMatch match = hostPort.match(address);
    // Without a match the captured text is empty and converts to 0, so reading it before the test
    // below is harmless. Five digits can still reach 99999, hence the upper limit.
    const uint port = match.captured(3).toUInt();
    if (!match.hasMatch() || port == 0 || port > 65535) {
        error = QStringLiteral("--relay takes HOST:PORT, the port 1 to 65535");
        return false;
    }
    target.host = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
    target.port = static_cast<quint16>(port);
    // Digits only, so a sign, a space or empty text is refused. Four digits reach 9999, which is
    // why the value is compared with 4095 as well.
    static const QRegularExpression number(QStringLiteral("^\\d{1,4}$"));
    const auto inRange = [](const QString& text, int& out) {
        if (!number.match(text).hasMatch())
            return false;
        out = text.toInt();
        return out <= 4095;
    };
    // An option that was not given arrives as empty text, so this also catches a missing --account
    // or --unit.
    if (!inRange(account, target.account) || !inRange(unit, target.unit)) {
        error = QStringLiteral("--relay needs --account and --unit, each 0 to 4095");
        return false;
    }
    return true;
}

// --state FILE: the module's parameter memory kept across runs, as a real module keeps it when
// it is unplugged. A file of another size is refused rather than half taken.
bool loadState(const QString& path, zalvo::sim::ModuleFirmware& module, QString& error) {
    QFile file(path);
    // A missing file is no error: the first run starts from the module's own memory, and saveState
    // creates the file at exit.
    if (path.isEmpty() || !file.exists())
        return true;
    zalvo::sim::ModuleImage image{};
    if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(image.size())) {
        error = QStringLiteral("--state %1 is not a parameter memory of %2 bytes")
                    .arg(path)
                    .arg(image.size());
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::copy(bytes.begin(), bytes.end(), image.begin());
    // Reached only after the size check, so a refused file leaves the module's memory unchanged.
    module.setImage(image);
    return true;
}

// Runs after the event loop has ended, so a failure only prints a warning and the exit status
// stays that of the run. The old file is truncated because loadState accepts nothing but the exact
// size of the image.
void saveState(const QString& path, const zalvo::sim::ModuleFirmware& module) {
    if (path.isEmpty())
        return;
    QFile file(path);
    const auto& image = module.image();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size())) !=
            qint64(image.size()))
        std::fprintf(stderr, "zalvo3-modsim: --state %s not written\n", qPrintable(path));
}

// --last-test-report: the newest event of the log is a test report with these channel
// outcomes, `ageHours` before now by the PC's clock (the module's clock follows the PC's).
void seedTestReport(zalvo::sim::ModuleFirmware& module,
                    const std::array<std::uint8_t, 12>& channels, double ageHours) {
    // The age is cut to whole seconds: 1.5 hours goes back 5400 s. A negative age dates the report
    // in the future.
    const QDateTime when =
        QDateTime::currentDateTime().addSecs(-static_cast<qint64>(ageHours * 3600));
    const zalvo::sim::EventTime time{when.date().year(),   when.date().month(),
                                     when.date().day(),    when.time().hour(),
                                     when.time().minute(), when.time().second()};
    std::vector<zalvo::sim::EventRecord> log = module.eventLog();
    // The log runs from newest to oldest, so the report goes in front. The change is made on a
    // copy and takes effect with setEventLog.
    log.insert(log.begin(), zalvo::sim::testReportEvent(channels, time));
    module.setEventLog(std::move(log));
}

} // namespace

// Reads and checks the options, then takes one of two paths. With --relay it builds the module and
// a relay client; otherwise it builds a pseudo-terminal, a line and the module. Both then run the
// event loop and save the parameter memory after it. Each return through fail() comes before the
// path or the relay line is printed, so a caller that has read that line knows the start-up checks
// have passed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zalvo3-modsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Emulates one Zalvo3 GPRS module on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption pacing(QStringLiteral("baud-pacing"),
                                    QStringLiteral("Pace bytes at 19200 baud (default)."));
    const QCommandLineOption noPacing(QStringLiteral("no-pacing"),
                                      QStringLiteral("Pass bytes on without line timing."));
    // The default is given as text, so an option left out goes through the same parsing and range
    // check as one that was typed.
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("FTDI latency timer in ms (default 16)."),
                                     QStringLiteral("MS"), QStringLiteral("16"));
    const QCommandLineOption responseDelay(QStringLiteral("response-delay"),
                                           QStringLiteral("Module processing time in ms."),
                                           QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption bitErrors(QStringLiteral("bit-errors"),
                                       QStringLiteral("Probability per byte of a flipped bit."),
                                       QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption drop(QStringLiteral("drop"),
                                  QStringLiteral("Probability per byte of a lost byte."),
                                  QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the line noise and the event log."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("The module never answers."));
    const QCommandLineOption stall(
        QStringLiteral("stall-after-header"),
        QStringLiteral("Send the header of the first parameter block or event asked for, then "
                       "nothing more."));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("The module's access password."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption noLogin(QStringLiteral("no-login"),
                                     QStringLiteral("Serve everything without a log-in."));
    const QCommandLineOption statusPeriod(
        QStringLiteral("status-period"),
        QStringLiteral("Short status period in ms, full status every fifth (0 = none)."),
        QStringLiteral("MS"), QStringLiteral("2000"));
    const QCommandLineOption events(QStringLiteral("events"),
                                    QStringLiteral("Events in the log (at most 1000)."),
                                    QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption newerEvents(
        QStringLiteral("newer-events"),
        QStringLiteral("K more events in front of the log, newer than its newest: the same "
                       "module some time later."),
        QStringLiteral("K"), QStringLiteral("0"));
    const QCommandLineOption identity(QStringLiteral("identity"),
                                      QStringLiteral("Identity text of block 0xFE."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption config(
        QStringLiteral("config"), QStringLiteral("Extra configuration file (link key, password)."),
        QStringLiteral("FILE"));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("Also offer the pseudo-terminal under PATH (a symbolic link that stays the "
                       "same when the emulator is started again; removed at exit)."),
        QStringLiteral("PATH"));
    const QCommandLineOption relay(
        QStringLiteral("relay"),
        QStringLiteral("Reach the program through the relay server at HOST:PORT instead of a "
                       "pseudo-terminal (line options are then ignored)."),
        QStringLiteral("HOST:PORT"));
    // Has no default, because 0 is a valid account and a missing option must be told apart from
    // it. The same holds for --unit.
    const QCommandLineOption account(QStringLiteral("account"),
                                     QStringLiteral("With --relay: the account, 0 to 4095."),
                                     QStringLiteral("A"));
    const QCommandLineOption unit(QStringLiteral("unit"),
                                  QStringLiteral("With --relay: the module's unit, 0 to 4095."),
                                  QStringLiteral("U"));
    const QCommandLineOption state(
        QStringLiteral("state"),
        QStringLiteral("Keep the parameter memory in FILE: read at start when it exists, "
                       "written at exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption lineReport(
        QStringLiteral("line-report"),
        QStringLiteral("At exit, print the bytes that crossed the line each way and the time they "
                       "need on the wire (stderr), for benchmarks."));
    const QCommandLineOption testOutcome(
        QStringLiteral("test-outcome"),
        QStringLiteral("How a test report is delivered: CHANNEL=OUTCOME@SECONDS,... (channels "
                       "G1-G6, S1-S4, K1, K2; outcomes delivered, failed, other, stopped, "
                       "expired, pending). Channels not named do not report it."),
        QStringLiteral("LIST"));
    const QCommandLineOption gsmLevels(
        QStringLiteral("gsm-levels"),
        QStringLiteral("GSM levels of the statuses in turn: a list (5,12,20) or a range "
                       "(8-20, up and down)."),
        QStringLiteral("LEVELS"));
    const QCommandLineOption statusLog(
        QStringLiteral("status-log"),
        QStringLiteral("Append the GSM level of every status pushed to FILE, one a line."),
        QStringLiteral("FILE"));
    // This list is read by parseChannelOutcomes, that of --test-outcome by parseTestOutcomes. The
    // words differ between the two: timed-out and other-centre here, expired and other there.
    const QCommandLineOption lastTestReport(
        QStringLiteral("last-test-report"),
        QStringLiteral("Make the newest event of the log a test report with these outcomes, "
                       "e.g. K1=delivered,K2=failed (G1-G6, S1-S4, K1, K2; delivered, failed, "
                       "stopped, timed-out, other-centre, in-progress, delayed)."),
        QStringLiteral("CHANNELS"));
    const QCommandLineOption lastTestAge(
        QStringLiteral("last-test-age"),
        QStringLiteral("With --last-test-report: how many hours ago it was sent (default 1)."),
        QStringLiteral("HOURS"), QStringLiteral("1"));
    // A new option must be added to this list too, or the parser refuses it as unknown.
    parser.addOptions(
        {pacing,      noPacing,  latency,   responseDelay,  bitErrors,    drop,       seed,
         silent,      stall,     password,  noLogin,        statusPeriod, events,     identity,
         config,      link,      relay,     account,        unit,         state,      lineReport,
         testOutcome, gsmLevels, statusLog, lastTestReport, lastTestAge,  newerEvents});
    // What counts is whether there is an exit code, not its value: even a 0 ends the program here.
    if (const auto exitCode = zalvo::readCommandLine(parser, QCoreApplication::arguments()))
        return *exitCode;
    // Comes after the parsing because it is handed argv itself; by now the parser holds its own
    // copy of the password.
    zalvo::hideOptionValues(argc, argv, {QStringLiteral("password")});

    const auto outside0 = [](int value, int high) { return value < 0 || value > high; };
    QStringList configFiles;
    if (const auto exitCode = zalvo::configurationFiles(parser.value(config), configFiles))
        return *exitCode;
    const zalvo::Configuration configuration = zalvo::Configuration::load(configFiles);
    const auto linkKey = zalvo::linkKeyFrom(configuration);
    // Both modes hand the key to ModuleFirmware, so neither can start without one.
    if (!linkKey)
        return fail(QStringLiteral("no valid Link/LinkKey in the configuration"));

    zalvo::sim::LineOptions line;
    // Pacing is on unless --no-pacing is given, which also wins when both options are present.
    line.pacing = !parser.isSet(noPacing);
    zalvo::sim::FirmwareOptions firmware =
        zalvo::sim::FirmwareOptions::fromConfiguration(configuration);
    zalvo::Millis shortPeriod = 0;
    int eventCount = 0;
    int newerCount = 0;
    if (!parseNumber(parser.value(newerEvents), newerCount) ||
        outside0(newerCount, zalvo::sim::ModuleFirmware::kMaxEvents))
        return fail(QStringLiteral("--newer-events takes 0 to %1")
                        .arg(zalvo::sim::ModuleFirmware::kMaxEvents));
    // Tests only that each text is a number, with one message for them all; the ranges are checked
    // one by one below.
    if (!parseNumber(parser.value(latency), line.latencyMs) ||
        !parseNumber(parser.value(responseDelay), line.responseDelayMs) ||
        !parseNumber(parser.value(bitErrors), line.bitErrorRate) ||
        !parseNumber(parser.value(drop), line.dropRate) ||
        !parseNumber(parser.value(seed), line.seed) ||
        !parseNumber(parser.value(statusPeriod), shortPeriod) ||
        !parseNumber(parser.value(events), eventCount))
        return fail(QStringLiteral("a numeric option has no number"));
    const auto outside = [](double value, double low, double high) {
        return !(value >= low && value <= high);
    };
    if (outside(line.bitErrorRate, 0, 1) || outside(line.dropRate, 0, 1))
        return fail(QStringLiteral("--bit-errors and --drop are probabilities from 0 to 1"));
    if (outside(line.latencyMs, 0, 255))
        return fail(QStringLiteral("--latency takes 0 to 255 ms, as the FTDI latency timer"));
    if (line.responseDelayMs < 0 || shortPeriod < 0)
        return fail(QStringLiteral("--response-delay and --status-period cannot be negative"));
    if (outside(eventCount, 0, zalvo::sim::ModuleFirmware::kMaxEvents))
        return fail(
            QStringLiteral("--events takes 0 to %1").arg(zalvo::sim::ModuleFirmware::kMaxEvents));
    // Parsed here so that a mistake is reported before any module exists. If it stays empty,
    // neither mode adds a report to the log.
    std::optional<std::array<std::uint8_t, 12>> testReportChannels;
    double testReportAge = 1;
    if (parser.isSet(lastTestReport)) {
        QString why;
        testReportChannels = zalvo::sim::parseChannelOutcomes(parser.value(lastTestReport), &why);
        if (!testReportChannels)
            return fail(QStringLiteral("--last-test-report: ") + why);
        // Hours may be negative: -2 dates the report two hours ahead of the PC's clock.
        if (!parseNumber(parser.value(lastTestAge), testReportAge) ||
            outside(testReportAge, -1000, 100000))
            return fail(QStringLiteral("--last-test-age takes a number of hours"));
    } else if (parser.isSet(lastTestAge)) {
        return fail(QStringLiteral("--last-test-age goes with --last-test-report"));
    }
    RelayTarget relayTarget;
    const bool relayMode = parser.isSet(relay);
    QString relayError;
    if (relayMode && !parseRelayTarget(parser.value(relay), parser.value(account),
                                       parser.value(unit), relayTarget, relayError))
        return fail(relayError);
    // Refused rather than ignored, since without a relay these values would have no effect and the
    // user would not learn of it.
    if (!relayMode && (parser.isSet(account) || parser.isSet(unit)))
        return fail(QStringLiteral("--account and --unit go with --relay"));
    if (relayMode && parser.isSet(link))
        return fail(QStringLiteral("--link offers a pseudo-terminal, which --relay has none of"));
    line.silent = parser.isSet(silent);
    firmware.stallAfterHeader = parser.isSet(stall);
    // One seed serves both the line noise and the event log. With --relay there is no line, so
    // only the log uses it.
    firmware.eventSeed = line.seed;
    firmware.eventCount = eventCount;
    firmware.newerEvents = newerCount;
    firmware.shortStatusPeriod = shortPeriod;
    // The default of 2000 ms gives a full status every 10000 ms. A period of 0 makes both 0.
    firmware.fullStatusPeriod = 5 * firmware.shortStatusPeriod;
    // Replaces the password taken from the configuration. The log-in then depends on the new bytes
    // alone: if they come out empty, none is required.
    if (parser.isSet(password)) {
        firmware.password = zalvo::modulePasswordBytes(parser.value(password));
        firmware.loginRequired = !firmware.password.isEmpty();
    }
    if (parser.isSet(identity))
        firmware.identity = parser.value(identity).toLatin1();
    // Stands after the password so that --no-login wins over it. The warning appears only when the
    // log-in is off without having been asked to be.
    if (parser.isSet(noLogin))
        firmware.loginRequired = false;
    else if (!firmware.loginRequired)
        std::fprintf(stderr, "zalvo3-modsim: no module password (--password or "
                             "Module/DefaultPassword): serving without log-in\n");
    {
        // Needs no isSet test: an option left out is empty text, which parses to an empty list.
        // The QString must be ruled out before std::get<0>, which would throw on it. The levels
        // below work the same way.
        auto outcomes = zalvo::sim::parseTestOutcomes(parser.value(testOutcome));
        if (const QString* problem = std::get_if<QString>(&outcomes))
            return fail(QStringLiteral("--test-outcome: ") + *problem);
        firmware.testOutcomes = std::get<0>(std::move(outcomes));
        auto levels = zalvo::sim::parseGsmLevels(parser.value(gsmLevels));
        if (const QString* problem = std::get_if<QString>(&levels))
            return fail(QStringLiteral("--gsm-levels: ") + *problem);
        firmware.gsmLevels = std::get<0>(std::move(levels));
    }
    // Lives in main because the status observer keeps a reference to it and writes for as long as
    // the event loop runs. Opening it now turns a path that cannot be written into a start-up
    // error. Append keeps the levels of earlier runs.
    QFile statusLogFile(parser.value(statusLog));
    if (parser.isSet(statusLog) &&
        !statusLogFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return fail(QStringLiteral("--status-log: cannot write %1").arg(parser.value(statusLog)));
    // Shared by both modes, each passing its own module. Without --status-log the file is not open
    // and no observer is set.
    const auto logStatuses = [&statusLogFile](zalvo::sim::ModuleFirmware& module) {
        if (!statusLogFile.isOpen())
            return;
        module.setStatusObserver([&statusLogFile](const zalvo::sim::ModuleFirmware::SentLevel& s) {
            statusLogFile.write(QByteArray::number(s.level) + '\n');
            // Flushed after every level, so that a program following the file sees it at once and
            // it does not sit in the buffer until exit.
            statusLogFile.flush();
        });
    };

    // A termination request becomes a quit(), so exec() returns and the lines after it still run.
    // Ended by the bare signal, the process would neither save the parameter memory nor remove the
    // link.
    zalvo::TerminationSignals termination;
    QObject::connect(&termination, &zalvo::TerminationSignals::terminationRequested, &app,
                     &QCoreApplication::quit);

    if (relayMode) {
        QString error;
        const auto settings = zalvo::relay::Settings::from(configuration, &error);
        if (!settings)
            return fail(error);
        zalvo::sim::RelayModuleOptions relayOptions;
        relayOptions.settings = *settings;
        relayOptions.host = relayTarget.host;
        relayOptions.port = relayTarget.port;
        relayOptions.account = relayTarget.account;
        relayOptions.unit = relayTarget.unit;
        zalvo::QtScheduler scheduler;
        // The send callback is empty because there is no line in this mode; the client below is
        // given the module itself. The client is declared later and so is destroyed before the
        // module.
        zalvo::sim::ModuleFirmware module(scheduler, *linkKey, firmware, {});
        // The memory is loaded, and the log seeded, before client.start(), so the program meets
        // the module in its final state.
        if (!loadState(parser.value(state), module, error))
            return fail(error);
        logStatuses(module);
        if (testReportChannels)
            seedTestReport(module, *testReportChannels, testReportAge);
        zalvo::sim::RelayModuleClient client(relayOptions, module);
        std::printf("relay %s as %d/%d\n", qPrintable(parser.value(relay)), relayTarget.account,
                    relayTarget.unit);
        std::fflush(stdout);
        client.start();
        const int result = QCoreApplication::exec();
        saveState(parser.value(state), module);
        return result;
    }

    zalvo::sim::PseudoTerminal pty;
    QString error;
    if (!pty.open(&error))
        return fail(error);

    zalvo::QtScheduler scheduler;
    // The module's send callback refers to the wire, so the wire is made first. The way back to
    // the module can be set only once both exist.
    zalvo::sim::EmulatedLine wire(scheduler, line);
    zalvo::sim::ModuleFirmware module(scheduler, *linkKey, firmware,
                                      [&wire](const std::uint8_t* bytes, std::size_t count) {
                                          wire.sendFromModule(bytes, count);
                                      });
    if (!loadState(parser.value(state), module, error))
        return fail(error);
    logStatuses(module);
    if (testReportChannels)
        seedTestReport(module, *testReportChannels, testReportAge);
    // These two receivers close the circle. Host bytes go from the terminal through sendFromHost
    // to receiveFromHost; answers go through sendFromModule to pty.write.
    wire.setModuleReceiver([&module](const std::uint8_t* bytes, std::size_t count) {
        module.receiveFromHost(bytes, count);
    });
    wire.setHostReceiver(
        [&pty](const std::uint8_t* bytes, std::size_t count) { pty.write(bytes, count); });

    QSocketNotifier hostData(pty.masterFd(), QSocketNotifier::Read);
    // Should the master ever fail, look again later instead of spinning on the error.
    QTimer retry;
    retry.setSingleShot(true);
    retry.setInterval(200);
    QObject::connect(&retry, &QTimer::timeout, &hostData,
                     [&hostData] { hostData.setEnabled(true); });
    QObject::connect(&hostData, &QSocketNotifier::activated, &app, [&] {
        std::array<std::uint8_t, 512> buffer{};
        // Reads until nothing is waiting, handing each piece to the wire before fetching the next:
        // 1200 bytes can arrive as 512, 512 and 176, and then a 0 ends the loop. A negative result
        // switches the notifier off until `retry` turns it on again 200 ms later.
        for (;;) {
            const long n = pty.read(buffer.data(), buffer.size());
            if (n < 0) {
                hostData.setEnabled(false);
                retry.start();
                return;
            }
            if (n == 0)
                return;
            wire.sendFromHost(buffer.data(), static_cast<std::size_t>(n));
        }
    });

    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        // A link left behind by a run that was killed would make QFile::link fail, as it does not
        // overwrite an existing name.
        QFile::remove(linkPath);
        // Made before the path is printed, so a caller that has read the first line can already
        // open the link.
        if (!QFile::link(pty.slavePath(), linkPath))
            return fail(QStringLiteral("cannot create the link %1").arg(linkPath));
    }
    std::printf("%s\n", qPrintable(pty.slavePath()));
    // Output to a pipe is held in a buffer, so without the flush a program waiting for the path
    // would not get it while the emulator runs.
    std::fflush(stdout);

    const int result = QCoreApplication::exec();
    // Removed before the terminal is closed, so that PATH does not go on naming a terminal that is
    // gone.
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    // Saved only after the loop has ended, when no host write can change the memory any more.
    saveState(parser.value(state), module);
    // Printed to stderr so that stdout holds nothing but the path. The relay mode has returned by
    // now and gives no line report.
    if (parser.isSet(lineReport))
        std::fprintf(stderr,
                     "line: %llu bytes from the host, %llu from the module, %.0f ms on the "
                     "wire\n",
                     static_cast<unsigned long long>(wire.bytesFromHost()),
                     static_cast<unsigned long long>(wire.bytesFromModule()), wire.wireTimeMs());
    if (parser.isSet(lineReport))
        std::fprintf(stderr, "events: %d records sent\n", module.eventRecordsSent());
    pty.close();
    return result;
}
