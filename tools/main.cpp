// zalvo3ctl: the configurator's link core on the command line, for scripted and bulk work.

#include "CtlSession.h"
#include "StatusText.h"

#include <CommandCatalogue.h>
#include <Configuration.h>
#include <ModuleIdentity.h>
#include <NamedPortFtdiDriver.h>
#include <ProgramPaths.h>
#include <QtScheduler.h>
#include <SerialPortFtdiDriver.h>
#include <SimulatedFtdiDriver.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

using namespace zalvo;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 2;
constexpr std::int32_t kBlockTicks = 15; // 1.5 s a block over USB
constexpr int kBlockTries = 3;

int fail(const QString& message) {
    std::fprintf(stderr, "zalvo3ctl: %s\n", qPrintable(message));
    return kExitError;
}

void printLine(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString hexDump(const std::array<std::uint8_t, 64>& block) {
    QStringList lines;
    for (int row = 0; row < 4; ++row) {
        QString hex;
        QString text;
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t b = block[static_cast<std::size_t>(row * 16 + i)];
            hex += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
            text += (b >= 0x20 && b < 0x7F) ? QChar(b) : QChar(u'.');
        }
        lines << QStringLiteral("%1: %2 |%3|").arg(row * 16, 4, 16, QLatin1Char('0')).arg(hex, text);
    }
    return lines.join(u'\n');
}

std::optional<std::uint8_t> parseBlockNumber(const QString& text) {
    bool ok = false;
    const uint value = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                           ? text.mid(2).toUInt(&ok, 16)
                           : text.toUInt(&ok, 10);
    if (!ok || (value >= cmd::ParameterBlockCount && value != cmd::IdentityBlock))
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zalvo3ctl"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Works with a Zalvo3 module over USB.\n\nCommands:\n"
        "  identity        print the module's type and version\n"
        "  read-block N    hex dump of memory block N (0-41, or 254 / 0xFE for the identity)\n"
        "  status          wait for the next status the module sends and print it"));
    parser.addHelpOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Use an emulated module."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Use the serial port PATH as the module."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption password(
        QStringLiteral("password"),
        QStringLiteral("Module password (default: $ZALVO3_PASSWORD, then the configured one)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Extra configuration file."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("How long to wait for the module (ms)."),
                                     QStringLiteral("MS"), QStringLiteral("5000"));
    parser.addOptions({simulate, port, password, config, timeout});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        printLine(parser.helpText());
        return kExitOk;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return fail(QStringLiteral("no command given (try --help)"));
    if (parser.isSet(simulate) && parser.isSet(port))
        return fail(QStringLiteral("--simulate and --port exclude each other"));
    bool timeoutOk = false;
    const Millis waitMs = parser.value(timeout).toLongLong(&timeoutOk);
    if (!timeoutOk || waitMs <= 0)
        return fail(QStringLiteral("--timeout needs a positive number of milliseconds"));

    QStringList configFiles = ProgramPaths::configurationOverrides();
    if (parser.isSet(config))
        configFiles << parser.value(config);
    const Configuration configuration = Configuration::load(configFiles);
    const auto linkKey = linkKeyFrom(configuration);
    if (!linkKey)
        return fail(QStringLiteral("the configuration holds no valid Link/LinkKey"));

    const QString command = args.first();
    std::optional<std::uint8_t> block;
    if (command == QStringLiteral("read-block")) {
        if (args.size() != 2 || !(block = parseBlockNumber(args[1])))
            return fail(QStringLiteral("read-block needs a block number 0-41 or 254"));
    } else if (command != QStringLiteral("identity") && command != QStringLiteral("status")) {
        return fail(QStringLiteral("unknown command '%1' (try --help)").arg(command));
    } else if (args.size() != 1) {
        return fail(QStringLiteral("%1 takes no arguments").arg(command));
    }

    QtScheduler scheduler;
    std::unique_ptr<FtdiDriver> driver;
    if (parser.isSet(simulate))
        driver = sim::SimulatedFtdiDriver::fromConfiguration(scheduler, configuration);
    else if (parser.isSet(port))
        driver = std::make_unique<NamedPortFtdiDriver>(parser.value(port));
    else
        driver = std::make_unique<SerialPortFtdiDriver>();

    CtlSession session(scheduler, *driver, *linkKey);
    if (!session.waitConnected(waitMs))
        return fail(QStringLiteral("no module found (no \"KEBO USB DEVICE\" could be opened)"));

    if (command == QStringLiteral("identity")) {
        const auto identityBlock =
            readModuleBlock(session.link(), cmd::IdentityBlock, kBlockTicks, kBlockTries);
        if (!identityBlock)
            return fail(session.deviceLost() ? QStringLiteral("the module was disconnected")
                                             : QStringLiteral("the module did not answer"));
        const auto identity = composeModuleIdentity(*identityBlock);
        if (!identity)
            return fail(QStringLiteral("the module's identity block holds no identity text"));
        printLine(*identity);
        return kExitOk;
    }

    if (command == QStringLiteral("status")) {
        const auto status = session.nextStatus(std::max<Millis>(waitMs, 15000));
        if (!status)
            return fail(session.deviceLost() ? QStringLiteral("the module was disconnected")
                                             : QStringLiteral("no status arrived"));
        printLine(describeModuleStatus(*status));
        return kExitOk;
    }

    // read-block: parameter memory needs the module password; the identity block does not.
    if (*block != cmd::IdentityBlock) {
        QByteArray secret = parser.value(password).toLatin1();
        if (secret.isEmpty())
            secret = qgetenv("ZALVO3_PASSWORD");
        if (secret.isEmpty())
            secret = configuration.value(QStringLiteral("Module/DefaultPassword"))
                         .value_or(QString())
                         .toLatin1();
        if (session.login(secret, 3000) == CtlSession::Login::Refused)
            return fail(QStringLiteral("the module refused the password"));
    }
    const auto data = readModuleBlock(session.link(), *block, kBlockTicks, kBlockTries);
    if (!data)
        return fail(session.deviceLost() ? QStringLiteral("the module was disconnected")
                                         : QStringLiteral("block %1 could not be read").arg(*block));
    printLine(hexDump(*data));
    return kExitOk;
}
