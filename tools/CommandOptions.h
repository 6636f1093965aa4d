#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zalvo {

// Which options each zalvo3ctl command takes. An option a command does not take is a usage
// error, never read and then ignored: a script that passes `--count 3` to the wrong command
// would otherwise write every module of a plan.

// The options every command takes.
inline const QStringList kEveryCommandOptions{QStringLiteral("help"), QStringLiteral("config")};

// The options of every command that reaches a module: how (USB, named port, emulated, relay),
// with which password, how long to wait, and where its visit is recorded.
inline const QStringList kModuleLinkOptions{QStringLiteral("simulate"),
                                            QStringLiteral("port"),
                                            QStringLiteral("relay"),
                                            QStringLiteral("server-password"),
                                            QStringLiteral("server-password-fd"),
                                            QStringLiteral("serial"),
                                            QStringLiteral("relay-silence"),
                                            QStringLiteral("timeout"),
                                            QStringLiteral("password"),
                                            QStringLiteral("password-fd"),
                                            QStringLiteral("book"),
                                            QStringLiteral("site"),
                                            QStringLiteral("no-book"),
                                            QStringLiteral("book-action")};

// One line of the table: a command and the options it takes beside kEveryCommandOptions,
// named by their long names without the dashes.
struct CommandOptions {
    QString command;
    QStringList options;
};

// The table, in the order of the help text.
const std::vector<CommandOptions>& commandOptionTable();

// The options `command` takes, kEveryCommandOptions included; a command without a line takes
// only those.
QStringList optionsOf(const QString& command);

// The first of `given` (long or short option names, as QCommandLineParser::optionNames gives
// them) that `command` does not take, worded for the user: "--count goes with events and
// provision". Nothing when it takes all of them.
std::optional<QString> refusedOption(const QString& command, const QStringList& given);

} // namespace zalvo
