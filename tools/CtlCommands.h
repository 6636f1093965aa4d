#pragma once

#include "CtlSession.h"

#include <BookLocation.h>
#include <Configuration.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <functional>
#include <memory>

class QCommandLineParser;
#include <optional>
#include <vector>

namespace zalvo {

class FleetStepLauncher;

inline constexpr int kExitOk = 0;
inline constexpr int kExitDifferent = 1;
inline constexpr int kExitError = 2;

// The value of a bare --csv (no file name follows): CSV on standard output.
inline const QString kCsvToStdout = QStringLiteral("-");

// events: --count N and at most one of --csv, --xlsx, --text FILE and --json; --language of
// the meanings. status: a bare --csv.
struct CtlEventOptions {
    int count = 50;
    QString csv;
    QString xlsx;
    QString text;
    QString output; // -o FILE: the format from its extension
    bool json = false;
    QString language = QStringLiteral("en");
    // --new: only the events the book does not hold yet (at most --count when given, else
    // the module's whole log)
    bool newOnly = false;
    bool countGiven = false;
};

// fleet: the relay server and how the modules' sessions run.
struct CtlFleetOptions {
    QString relay; // HOST:PORT
    int jobs = 4;
    bool resume = false;
    bool sameAccount = false; // --same-account: no warning for a shared Contact ID account
    bool backup = true;       // off with --no-backup
    bool collect = false;     // --collect: only read every module
    bool verifyOnly = false;  // --verify-only: only compare
    QString config;           // --config, handed on to the sessions
    int retries = 2;          // --retries: tries again after a lost session or a time-out
    QString report;           // --report FILE.csv|.json
    // --dry-run (fleet and provision): check everything and list what each module gets,
    // reaching no module and writing nothing
    bool dryRun = false;
};

// provision: the USB bench (the report, --no-backup, --same-account and --config are in the
// fleet options).
struct CtlBenchOptions {
    QString port;     // --port PATH, empty: the FTDI adapters of the machine
    QString values;   // --values VALUES.csv
    int count = 0;    // --count N verified modules, 0: until stopped or the rows are used
    QString password; // --password or --password-fd, empty: the usual rules in each session
};

// commission: what the run does beyond the module's link.
struct CtlCommissionOptions {
    QString values;        // --values VALUES.csv
    int row = 0;           // --row N, counted from 1 over the file's modules
    Millis survey = 60000; // --survey SECONDS
    QStringList positions; // --position NAME, in order
    int minLevel = -1;     // --min-level N; -1: the level the GSM bar shows as weak
    Millis wait = 180000;  // --wait SECONDS
    QString report;        // --report FILE.pdf|FILE.html
    QString language = QStringLiteral("en");
};

// sweep: where the passwords come from and which modules of the book (the relay server, the
// jobs and the report are in the fleet options).
struct CtlSweepOptions {
    QString secrets;   // --secrets FILE.csv; empty: the desktop's secret service
    QStringList sites; // --site PATTERN...; empty: every module with a relay serial
};

// The site book: which one, the site a new module is recorded under, and whether to record.
struct CtlBookOptions {
    QString location;      // --book PATH|URL; empty: [SiteBook] Database=, else the user's book
    QString site;          // --site NAME
    bool disabled = false; // --no-book
    // The step's name in the book when fleet or the bench runs this session (backup, fleet,
    // bench); empty: the command's own.
    QString action;
};

// What a command runs with.
struct CtlContext {
    CtlSession* session; // null for commands that need no module
    CtlSession& link() const { return *session; }
    const Configuration& configuration;
    QStringList args; // the command's own arguments
    Millis timeout;
    bool watch = false;
    bool json = false; // --json
    QString output;    // -o/--output FILE
    bool all = false;  // compare --all: every differing parameter, not only the first block
    // write --no-verify: no compare of the module with the file after the write
    bool noVerify = false;
    CtlEventOptions events{};
    CtlFleetOptions fleet{};
    CtlBenchOptions bench{};
    CtlSweepOptions sweep{};
    CtlBookOptions book{};
    // diff, compare --all: --language, the editor's words in that language; empty: the
    // listing's own words
    QString wording{};
    CtlCommissionOptions commission{};
    // The module accepted the factory password of the configuration.
    bool factoryPassword = false;
    // fleet: the clock of the run and where its steps run; null: the event loop's clock and
    // child processes of this program.
    Scheduler* fleetClock = nullptr;
    FleetStepLauncher* fleetSteps = nullptr;
};

// One command of the command line: its name, how it is called, whether it needs the module
// password, a check of its arguments (an error text) and the work itself (an exit code).
// `checkUsage`, when set, looks at the options and the files named before the module is asked,
// so that a usage error never waits for a module first.
struct CtlCommand {
    const char* name;
    const char* synopsis;
    std::function<bool(const QStringList& args)> needsLogin;
    std::function<std::optional<QString>(const QStringList& args)> checkArgs;
    std::function<int(CtlContext& context)> run;
    bool needsDevice = true;
    std::function<std::optional<QString>(const CtlContext& context)> checkUsage{};
};

// Every command, gathered from the groups below.
const std::vector<CtlCommand>& ctlCommands();
std::vector<CtlCommand> moduleCommands();        // identity, read-block, status, relay, ...
std::vector<CtlCommand> parameterFileCommands(); // show, export, import
std::vector<CtlCommand> transferCommands();      // read, write, compare
std::vector<CtlCommand> eventCommands();         // events
std::vector<CtlCommand> fleetCommands();         // fleet, set
std::vector<CtlCommand> provisionCommands();     // provision
std::vector<CtlCommand> commissionCommands();    // commission
// The application object: commission prints its report with QtGui, so it gets a (windowless)
// QGuiApplication; every other command a QCoreApplication.
std::unique_ptr<QCoreApplication> makeCtlApplication(int& argc, char** argv);
// commission's options, read from the parser; the usage error if any.
std::optional<QString> readCommissionOptions(const QCommandLineParser& parser,
                                             CtlCommissionOptions& options);
// The options only commission takes.
QList<QCommandLineOption> commissionOptions();
std::vector<CtlCommand> sweepCommands(); // check, sweep
// sweep's options (--relay, --secrets, --jobs, --report, --config; no password of one module)
// into `fleet` and `sweep`; the first problem otherwise.
std::optional<QString> readSweepOptions(const QCommandLineParser& parser, CtlFleetOptions& fleet,
                                        CtlSweepOptions& sweep);
std::vector<CtlCommand> bookCommands(); // book ...
// The events options' error, if any.
std::optional<QString> checkEventOptions(const CtlEventOptions& options);
const CtlCommand* findCtlCommand(const QString& name);
// One event as `events --json` writes it, its meanings in the language of the code; nullopt for
// an unknown code.
std::optional<QJsonObject> eventJsonObject(int number, const std::uint8_t* record,
                                           const QString& languageCode);

// One line on stderr, prefixed with the program's name; returns kExitError.
int ctlFail(const QString& message);
void ctlPrint(const QString& text);
// Texts from files and modules may hold control characters that a terminal would act on
// (ESC sequences): every control character but tab (and line feed, when lines are kept) becomes
// "\xNN". Error messages keep to one line.
enum class Lines { Kept, Escaped };
QString escapeControls(const QString& text, Lines lines = Lines::Kept);

} // namespace zalvo
