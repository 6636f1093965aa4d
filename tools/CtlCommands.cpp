/*
 * Implements the commands that act directly on one module and holds the table through which every
 * command of the program is found by name. Each entry pairs argument checks with a function that
 * works on a CtlContext and returns an exit code. The argument check has to pass before an entry's
 * login question or its function is called, because those index the arguments without testing
 * them. Text leaves through ctlPrint or ctlFail, which both replace control characters, so module
 * data cannot steer the terminal.
 */
#include "CtlCommands.h"

#include "StatusText.h"

#include <CommandCatalogue.h>
#include <ModuleCommands.h>
#include <ModuleIdentity.h>
#include <TerminationSignals.h>

#include <cstdio>

namespace zalvo {
namespace {

constexpr int kBlockTries = 3;
constexpr Millis kStatusAfterCommandMs = 3000;

// Once the link is gone, its own reason replaces the caller's text: a block that could not be read
// is then only a consequence of the loss.
QString lostOr(const CtlContext& c, const QString& otherwise) {
    return c.link().deviceLost() ? c.link().lostText() : otherwise;
}

// Four rows of 16 bytes, each labelled with its offset in hex: row 2 starts with "0020:". A byte
// 0x41 shows as "41" on the left and as "A" between the bars.
QString hexDump(const std::array<std::uint8_t, 64>& block) {
    QStringList lines;
    for (int row = 0; row < 4; ++row) {
        QString hex;
        QString text;
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t b = block[static_cast<std::size_t>(row * 16 + i)];
            hex += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
            // Only printable ASCII is shown as itself. Everything else becomes a dot, which keeps
            // the right column 16 characters wide.
            text += (b >= 0x20 && b < 0x7F) ? QChar(b) : QChar(u'.');
        }
        lines
            << QStringLiteral("%1: %2 |%3|").arg(row * 16, 4, 16, QLatin1Char('0')).arg(hex, text);
    }
    return lines.join(u'\n');
}

// Accepts decimal, or hex after "0x": "0xFE" and "254" both give 254, while "010" is decimal 10.
// Empty, negative or otherwise malformed text gives nullopt.
std::optional<std::uint8_t> parseBlockNumber(const QString& text) {
    bool ok = false;
    const uint value = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                           ? text.mid(2).toUInt(&ok, 16)
                           : text.toUInt(&ok, 10);
    // The range is checked on the wide value, before the cast to a byte; 256 would otherwise wrap
    // to block 0.
    if (!ok || (value >= cmd::ParameterBlockCount && value != cmd::IdentityBlock))
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

bool always(const QStringList&) {
    return true;
}
bool never(const QStringList&) {
    return false;
}

// The returned check keeps the bare pointer, not a copy of the name, so pass a string literal or
// something else that lives as long as the command table.
std::function<std::optional<QString>(const QStringList&)> noArguments(const char* name) {
    return [name](const QStringList& args) -> std::optional<QString> {
        if (!args.isEmpty())
            return QStringLiteral("%1 takes no arguments").arg(QString::fromLatin1(name));
        return std::nullopt;
    };
}

int identity(CtlContext& c) {
    const auto block =
        readModuleBlock(c.link().link(), cmd::IdentityBlock, c.link().blockTicks(), kBlockTries);
    // Two failures are kept apart: no block arrived at all, or a block arrived from which no
    // identity text could be composed.
    if (!block)
        return ctlFail(lostOr(c, QStringLiteral("the module did not answer")));
    const auto text = composeModuleIdentity(*block);
    if (!text)
        return ctlFail(QStringLiteral("the module's identity block holds no identity text"));
    ctlPrint(*text);
    return kExitOk;
}

int readBlock(CtlContext& c) {
    // The dereference relies on the entry's argument check having parsed the same text
    // successfully.
    const std::uint8_t n = *parseBlockNumber(c.args.first());
    const auto data = readModuleBlock(c.link().link(), n, c.link().blockTicks(), kBlockTries);
    if (!data)
        return ctlFail(lostOr(c, QStringLiteral("block %1 could not be read").arg(n)));
    ctlPrint(hexDump(*data));
    return kExitOk;
}

// The csv option has three states: empty means not given, kCsvToStdout means a bare --csv, and
// anything else is a file name, which status refuses.
std::optional<QString> checkStatusUsage(const CtlContext& c) {
    if (!c.events.csv.isEmpty() && c.events.csv != kCsvToStdout)
        return QStringLiteral("status: --csv writes to standard output and takes no file name "
                              "(redirect it: status --watch --csv > FILE)");
    if (!c.events.xlsx.isEmpty() || !c.events.text.isEmpty() || c.json)
        return QStringLiteral("status takes --watch and --csv only");
    return std::nullopt;
}

// Prints one status and ends, or with --watch keeps printing until it is stopped or the link is
// lost. Only the second case of the watch, and a single status that never comes, give an error
// exit code.
int status(CtlContext& c) {
    const bool csv = c.events.csv == kCsvToStdout;
    const auto print = [&](const ModuleStatus& s) {
        if (csv)
            ctlPrint(moduleStatusCsvLine(s, QDateTime::currentDateTime()));
        else
            ctlPrint(describeModuleStatus(s) + (c.watch ? QStringLiteral("\n") : QString()));
    };
    // The header goes out before the wait, so it appears even when no status follows.
    if (csv)
        ctlPrint(moduleStatusCsvHeader());
    if (!c.watch) {
        // The time-out is raised to at least 15 seconds here: 5000 waits 15000 ms, while 20000
        // stays as it is.
        const auto s = c.link().nextStatus(std::max<Millis>(c.timeout, 15000));
        if (!s)
            return ctlFail(lostOr(c, QStringLiteral("no status arrived")));
        print(*s);
        return kExitOk;
    }
    // Every status as it arrives, until Ctrl+C or the end of the session.
    TerminationSignals termination;
    bool stop = false;
    // The handler only sets flags. The loop below notices `stop` and returns in the normal way, so
    // the session is still closed by its destructor.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&] {
        stop = true;
        c.link().link().state.abortRequested = true;
    });
    for (;;) {
        const auto s = c.link().nextStatusUntil([&] { return stop; });
        // Tested before the status, because a stop also leaves the result empty and would
        // otherwise be reported as a lost link.
        if (stop)
            return kExitOk;
        if (!s)
            return ctlFail(lostOr(c, QStringLiteral("the link ended")));
        print(*s);
    }
}

// Control commands are fire and forget; the next status shows what the module made of them.
int afterControl(CtlContext& c, const QString& done) {
    ctlPrint(done);
    // No status within this time is not an error, since the command was already sent. Only a lost
    // link turns the result into a failure.
    if (const auto s = c.link().nextStatus(kStatusAfterCommandMs))
        ctlPrint(describeModuleStatus(*s));
    return c.link().deviceLost() ? ctlFail(QStringLiteral("the module was disconnected")) : kExitOk;
}

int switchRelayCommand(CtlContext& c) {
    const int number = c.args[0].toInt();
    // Any word but "on" would mean off here; the entry's argument check lets only "on" and "off"
    // through.
    const bool on = c.args[1] == QStringLiteral("on");
    module_commands::switchRelay(c.link().link().sender, number, on);
    return afterControl(c, QStringLiteral("relay %1 switched %2").arg(number).arg(c.args[1]));
}

} // namespace

QString escapeControls(const QString& text, Lines lines) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The control category covers 0x00 to 0x1F and 0x7F to 0x9F, so ESC becomes "\x1b" and a
        // carriage return "\x0d". A backslash already in the text is left alone, so the result
        // cannot be turned back unambiguously.
        if (c.category() != QChar::Other_Control || c == u'\t' ||
            (c == u'\n' && lines == Lines::Kept))
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return out;
}

int ctlFail(const QString& message) {
    std::fprintf(stderr, "zalvo3ctl: %s\n",
                 escapeControls(message, Lines::Escaped).toLocal8Bit().constData());
    return kExitError;
}

void ctlPrint(const QString& text) {
    std::fprintf(stdout, "%s\n", escapeControls(text).toLocal8Bit().constData());
    // Output to a pipe or file is normally buffered in blocks; without the flush a reader of
    // status --watch would get its lines late and in bursts.
    std::fflush(stdout);
}

const std::vector<CtlCommand>& ctlCommands() {
    // Built on the first call and not changed afterwards, which keeps the pointers handed out by
    // findCtlCommand valid.
    static const std::vector<CtlCommand> all = [] {
        std::vector<CtlCommand> list;
        for (auto group : {moduleCommands, parameterFileCommands, transferCommands, eventCommands,
                           fleetCommands, provisionCommands, commissionCommands, sweepCommands, bookCommands}) {
            // The group's temporary vector lives until the loop ends, so its entries can be moved
            // out instead of copied.
            for (CtlCommand& command : group())
                list.push_back(std::move(command));
        }
        return list;
    }();
    return all;
}

// The values of each entry follow the field order of CtlCommand. Entries that stop after the
// function keep the defaults: a device is needed and there is no usage check.
std::vector<CtlCommand> moduleCommands() {
    return {
        {"identity", "identity                print the module's type and version", never,
         noArguments("identity"), identity},
        {"read-block",
         "read-block N            hex dump of memory block N (0-41, or 254 / 0xFE for the "
         "identity)",
         // Parameter memory needs the module password; the identity block does not.
         [](const QStringList& args) { return parseBlockNumber(args[0]) != cmd::IdentityBlock; },
         [](const QStringList& args) -> std::optional<QString> {
             // The count is tested first so that args[0] exists when it is parsed. The login
             // question above and readBlock both depend on this check.
             if (args.size() != 1 || !parseBlockNumber(args[0]))
                 return QStringLiteral("read-block needs a block number 0-41 or 254");
             return std::nullopt;
         },
         readBlock},
        {"status",
         "status [--watch] [--csv] print the next status the module sends (--watch: every one,\n"
         "                          until Ctrl+C; --csv: a header, then one CSV line a status:\n"
         "                          time, GSM level, inputs, zones, relays, state)",
         never, noArguments("status"), status, true, checkStatusUsage},
        {"relay", "relay 1|2 on|off        switch a relay", always,
         [](const QStringList& args) -> std::optional<QString> {
             // Here too the count comes first, as it guards the indexing that follows. The words
             // are compared exactly, so "ON" is refused.
             if (args.size() != 2 ||
                 (args[0] != QStringLiteral("1") && args[0] != QStringLiteral("2")) ||
                 (args[1] != QStringLiteral("on") && args[1] != QStringLiteral("off")))
                 return QStringLiteral("relay needs 1 or 2 and on or off");
             return std::nullopt;
         },
         switchRelayCommand},
        {"test-report", "test-report             make the module send a test report now", always,
         noArguments("test-report"),
         [](CtlContext& c) {
             module_commands::sendTestReport(c.link().link().sender);
             return afterControl(c, QStringLiteral("test report requested"));
         }},
        {"stop-alarm", "stop-alarm              stop the running alarm", always,
         noArguments("stop-alarm"),
         [](CtlContext& c) {
             module_commands::stopAlarm(c.link().link().sender);
             return afterControl(c, QStringLiteral("alarm stop sent"));
         }},
    };
}

// The match is exact and case-sensitive, and the first entry with the name wins. An unknown name
// gives nullptr; the caller does not own the result.
const CtlCommand* findCtlCommand(const QString& name) {
    for (const CtlCommand& command : ctlCommands()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

} // namespace zalvo
