// zalvo3ctl: the configurator's link core on the command line, for scripted and bulk work.

#include "CtlCommands.h"
#include "CtlSession.h"

#include <Configuration.h>
#include <DeviceChoice.h>
#include <LinkCore.h>
#include <PasswordCommands.h>
#include <ProgramPaths.h>
#include <QtScheduler.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <memory>

using namespace zalvo;

namespace {

QString usage() {
    QString text = QStringLiteral("Works with a Zalvo3 module over USB.\n\nCommands:\n");
    for (const CtlCommand& command : ctlCommands())
        text += QStringLiteral("  ") + QString::fromLatin1(command.synopsis) + u'\n';
    text += QStringLiteral("\nThe module password comes from --password, else $ZALVO3_PASSWORD, "
                           "else the configured factory password; it is never printed.");
    return text;
}

// The password from the option, the environment or the configuration, in that order.
QByteArray modulePassword(const QCommandLineParser& parser, const QCommandLineOption& option,
                          const Configuration& configuration) {
    QString secret = parser.value(option);
    if (secret.isEmpty())
        secret = QString::fromLocal8Bit(qgetenv("ZALVO3_PASSWORD"));
    if (secret.isEmpty())
        secret = configuration.value(QStringLiteral("Module/DefaultPassword")).value_or(QString());
    return modulePasswordBytes(secret);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("How long to wait for the module (ms)."),
                                     QStringLiteral("MS"), QStringLiteral("5000"));
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("status: keep printing every status."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("export: write JSON."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("export, import: write to FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("events: how many events (8-1000, default 50)."),
                                   QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("events: write CSV to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption xlsx(QStringLiteral("xlsx"),
                                  QStringLiteral("events: write a spreadsheet to FILE."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption text(QStringLiteral("text"),
                                  QStringLiteral("events: write a text table to FILE."),
                                  QStringLiteral("FILE"));
    parser.addOptions({simulate, port, password, config, timeout, watch, json, output});
    parser.addOptions({count, csv, xlsx, text});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    if (!parser.parse(QCoreApplication::arguments()))
        return ctlFail(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        ctlPrint(parser.helpText());
        return kExitOk;
    }
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return ctlFail(QStringLiteral("no command given (try --help)"));
    const CtlCommand* command = findCtlCommand(args.takeFirst());
    if (!command)
        return ctlFail(QStringLiteral("unknown command '%1' (try --help)")
                           .arg(parser.positionalArguments().first()));
    if (const auto error = command->checkArgs(args))
        return ctlFail(*error);
    CtlEventOptions eventOptions;
    bool countOk = false;
    eventOptions.count = parser.value(count).toInt(&countOk);
    eventOptions.csv = parser.value(csv);
    eventOptions.xlsx = parser.value(xlsx);
    eventOptions.text = parser.value(text);
    if (!countOk)
        return ctlFail(QStringLiteral("--count needs a number"));
    if (qstrcmp(command->name, "events") == 0) {
        if (const auto error = checkEventOptions(eventOptions))
            return ctlFail(*error);
    }
    if (parser.isSet(simulate) && parser.isSet(port))
        return ctlFail(QStringLiteral("--simulate and --port exclude each other"));
    bool timeoutOk = false;
    const Millis waitMs = parser.value(timeout).toLongLong(&timeoutOk);
    if (!timeoutOk || waitMs <= 0)
        return ctlFail(QStringLiteral("--timeout needs a positive number of milliseconds"));

    QStringList configFiles = ProgramPaths::configurationOverrides();
    if (parser.isSet(config))
        configFiles << parser.value(config);
    const Configuration configuration = Configuration::load(configFiles);
    const auto linkKey = linkKeyFrom(configuration);
    if (!linkKey)
        return ctlFail(QStringLiteral("the configuration holds no valid Link/LinkKey"));

    if (!command->needsDevice) {
        CtlContext context{nullptr,
                           configuration,
                           args,
                           waitMs,
                           parser.isSet(watch),
                           parser.isSet(json),
                           parser.value(output)};
        context.events = eventOptions;
        return command->run(context);
    }

    QtScheduler scheduler;
    const std::unique_ptr<FtdiDriver> driver =
        chooseFtdiDriver(parser.isSet(simulate), parser.value(port), scheduler, configuration);

    CtlSession session(scheduler, *driver, *linkKey);
    if (!session.waitConnected(waitMs))
        return ctlFail(QStringLiteral("no module found (no \"KEBO USB DEVICE\" could be opened)"));
    if (command->needsLogin(args) && session.login(modulePassword(parser, password, configuration),
                                                   3000) == CtlSession::Login::Refused)
        return ctlFail(QStringLiteral("the module refused the password"));

    CtlContext context{&session,           configuration,       args, waitMs, parser.isSet(watch),
                       parser.isSet(json), parser.value(output)};
    context.events = eventOptions;
    return command->run(context);
}
