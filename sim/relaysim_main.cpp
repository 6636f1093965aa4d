// zalvo3-relaysim: a relay server for the program and emulated modules to meet at. Prints
// "listening on <address>:<port>" as its first line, then serves until SIGTERM or SIGINT.
// With --strict it also judges every client's packets and ends with exit code 1 when any broke
// the protocol.

#include "RelayServer.h"

#include <CommandLine.h>
#include <Configuration.h>
#include <LinkCore.h>
#include <TerminationSignals.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <limits>

namespace {

// Returns the usage exit code so that main can end with "return fail(...)". A port that cannot be
// opened ends with this code too, not only a bad option. The message goes to stderr and leaves the
// first line of stdout to the "listening on" report.
int fail(const QString& message) {
    std::fprintf(stderr, "zalvo3-relaysim: %s\n", qPrintable(message));
    return zalvo::kExitUsage;
}

// One GPRS path seldom takes more than a few seconds; a minute is surely a typing error.
constexpr zalvo::Millis kMaxDelay = 60'000;

// Takes "250" as a fixed delay (low = high = 250) and "100-400" as a range; a sign, a blank or a
// unit such as "250ms" does not match. "400-100" and "70000" do match the pattern and are turned
// down by the last line, after low and high have been overwritten, so the caller must not use them
// when this returns false.
bool parseDelay(const QString& text, zalvo::Millis& low, zalvo::Millis& high) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})(?:-(\\d{1,9}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern lets through nine digits at most, which fit a 64-bit integer, so the conversion
    // cannot overflow and needs no success flag.
    low = match.captured(1).toLongLong();
    high = match.hasCaptured(2) ? match.captured(2).toLongLong() : low;
    return low <= high && high <= kMaxDelay;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zalvo3-relaysim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulates the relay server through which the program reaches Zalvo3 modules over GPRS."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port (default 3333; 0 = any free port, "
                                                 "printed on the first line)."),
                                  QStringLiteral("N"), QStringLiteral("3333"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                    QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Extra configuration file ([Relay] ConnectKey, TestPatch, "
                       "TestAnswerBytes)."),
        QStringLiteral("FILE"));
    const QCommandLineOption delay(
        QStringLiteral("delay"),
        QStringLiteral("One-way delay of every forwarded packet and of the test answer in ms, "
                       "fixed or drawn from MIN-MAX for each packet; order is kept (default 0)."),
        QStringLiteral("MS|MIN-MAX"), QStringLiteral("0"));
    const QCommandLineOption queryPeriod(
        QStringLiteral("query-period"),
        QStringLiteral("How often the PC is queried, in ms (default 60000; 0 = never)."),
        QStringLiteral("MS"), QStringLiteral("60000"));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("One line per session event on stderr: connect, test, drop, close."));
    const QCommandLineOption strict(
        QStringLiteral("strict"),
        QStringLiteral("Judge every packet the clients send by the protocol's rules: each "
                       "violation is printed on stderr with its packet, the count at the end; "
                       "exit code 1 when there was any."));
    const QCommandLineOption swallowWrites(
        QStringLiteral("swallow-writes"),
        QStringLiteral("Hostile: once a module has acknowledged one written block, swallow the "
                       "PC's later writes and answer each with that acknowledgement (needs "
                       "[Link] LinkKey)."));
    parser.addOptions({port, listen, config, delay, queryPeriod, verbose, strict, swallowWrites});
    // A value here is the exit code to end with at once; without one the options are parsed and
    // the program goes on.
    if (const auto exitCode = zalvo::readCommandLine(parser, QCoreApplication::arguments()))
        return *exitCode;

    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok, 10);
    // toUInt clears ok for a negative number or for text that is no number. The upper limit is
    // needed as well, because the port is later cast to quint16: 65536 would become 0 there and
    // quietly ask for any free port.
    if (!ok || portNumber > 65535)
        return fail(QStringLiteral("--port takes 0 to 65535"));
    const QHostAddress address(parser.value(listen));
    // QHostAddress parses numeric addresses only and looks no name up, so a host name such as
    // "localhost" leaves it null and ends here.
    if (address.isNull())
        return fail(QStringLiteral("--listen takes a numeric IPv4 or IPv6 address"));
    zalvo::sim::RelayServerOptions options;
    if (!parseDelay(parser.value(delay), options.minDelay, options.maxDelay))
        return fail(QStringLiteral("--delay takes MS or MIN-MAX, 0 to %1 ms").arg(kMaxDelay));
    const qlonglong period = parser.value(queryPeriod).toLongLong(&ok, 10);
    // The value is read as 64 bits but must fit an int: 2147483647 is taken, 2147483648 is refused
    // with the same message as a negative number.
    if (!ok || period < 0 || period > std::numeric_limits<int>::max())
        return fail(QStringLiteral("--query-period takes 0 or more ms"));
    options.queryPeriod = period;

    QStringList configFiles;
    if (const auto exitCode = zalvo::configurationFiles(parser.value(config), configFiles))
        return *exitCode;
    QString error;
    const zalvo::Configuration configuration = zalvo::Configuration::load(configFiles);
    const auto settings = zalvo::relay::Settings::from(configuration, &error);
    // Settings::from leaves its reason in error when it yields no settings, and that reason
    // becomes the whole message.
    if (!settings)
        return fail(error);
    options.settings = *settings;
    options.strict = parser.isSet(strict);
    // The link key is asked for only with this switch, so a configuration without one still serves
    // every other use.
    if (parser.isSet(swallowWrites)) {
        const auto linkKey = zalvo::linkKeyFrom(configuration);
        if (!linkKey)
            return fail(QStringLiteral("--swallow-writes needs a valid Link/LinkKey"));
        options.swallowWritesLinkKey = *linkKey;
    }

    // Quitting through the event loop, not ending the process on the signal, lets exec() return,
    // so that the strict count and the exit code below are still produced.
    zalvo::TerminationSignals termination;
    QObject::connect(&termination, &zalvo::TerminationSignals::terminationRequested, &app,
                     &QCoreApplication::quit);

    zalvo::sim::RelayServer server(options);
    // --strict alone installs the handler too but prints violations only; --verbose prints every
    // event, violations included. It is installed before listen(), so the first client's events
    // are not missed.
    if (parser.isSet(verbose) || options.strict) {
        const bool all = parser.isSet(verbose);
        // Captured by value, because the handler is called long after this block and its local
        // variable are gone.
        server.setEventHandler([all](const zalvo::sim::RelayEvent& event) {
            if (!all && event.kind != zalvo::sim::RelayEvent::Kind::Violation)
                return;
            std::fprintf(stderr, "%s\n", qPrintable(zalvo::sim::describe(event)));
            std::fflush(stderr);
        });
    }
    if (!server.listen(address, static_cast<quint16>(portNumber), &error))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(address.toString())
                        .arg(portNumber)
                        .arg(error));
    // The port is asked of the server and not taken from portNumber, since with --port 0 the real
    // number is known only once it listens.
    std::printf("listening on %s:%u\n", qPrintable(server.address().toString()),
                static_cast<unsigned>(server.port()));
    // Into a pipe stdout is buffered in full. Without the flush a script waiting for this line
    // would wait for as long as the server runs.
    std::fflush(stdout);
    const int result = QCoreApplication::exec();
    if (!options.strict)
        return result;
    // Must come before the count is read, so that what this last judgement finds is counted as
    // well.
    server.judgeNow();
    const int violations = server.violationCount();
    std::fprintf(stderr, "strict: %d violation(s)\n", violations);
    std::fflush(stderr);
    // Violations outweigh the event loop's own result: with 3 of them the exit code is 1 even when
    // exec() returned 0, and with none the loop's result stands.
    return violations > 0 ? 1 : result;
}
