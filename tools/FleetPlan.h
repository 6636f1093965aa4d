#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <variant>
#include <vector>

namespace zalvo {

// One module of a provisioning plan: where it is reached (server password and serial number),
// the parameter file it gets and its module password (empty: the usual rules apply).
struct FleetModule {
    int line = 0; // in the plan, for messages
    QString serial;
    QString serverPassword;
    QString file; // as the plan names it
    QString path; // the file, relative paths taken from the plan's folder
    QString modulePassword;
    // The plan's `label` column (a site name for the report), if it has one.
    QString siteLabel;
    // The plan's own values for this module (column name, cell), set over the file's.
    std::vector<std::pair<QString, QString>> values;
    // Texts of those values that the module keeps otherwise than given ("column NAME: stored
    // as ...").
    QStringList notes;
    int account = 0;
    int unit = 0;
    // The parameter image the module gets, read when the plan was checked: the run writes and
    // compares this copy, whatever happens to the file later.
    QByteArray image;
    // SHA-256 of `image` in hexadecimal: a later run knows by it that the module would get the
    // same content. No password goes into it.
    QByteArray digest;
    // The copy of `image` the sessions send and compare with (made by the run).
    QString sendPath;
    // How messages and the summary name the module: its serial number, with "/ACCOUNT" when
    // modules of two accounts share it.
    QString label;
    // The module's log file name in the plan's work folder ("0A7.log", "0A7-256.log"), and
    // the same name without ".log" for its other files.
    QString logName;
    QString fileBase;
};

struct FleetPlan {
    QString path;
    QChar separator = u','; // the plan's, for the report
    QString workFolder;     // PLAN.fleet beside the plan: logs and the state file
    std::vector<FleetModule> modules;
    // Lines to show before the run (a plan others may read, two modules with one Contact ID
    // account, ...).
    QStringList warnings;
    // Warnings that --same-account silences.
    QStringList sharedAccounts;
};

// The CSV header a plan starts with.
inline constexpr const char* kFleetPlanHeader = "serial,server_password,file,module_password";

// Reads and checks a whole plan before any module is reached: the header, four columns a line
// (fields may be quoted as in CSV; the last may be empty or left out) and after them one column
// a parameter the plan sets per module (named as `export --json` names it, "PHONE_NUMBERS.1";
// an empty cell keeps the file's value), a server password of 20
// hexadecimal digits, a serial number giving a unit, a parameter file that opens as this
// program's, a module password the module can take, no module twice. Otherwise every line's
// problem as "PLAN.csv:LINE: what", one a line. Empty lines are skipped.
//
// Plans saved by spreadsheet programs are read as they come: "," or ";" between the fields
// (the header's tells which), UTF-8 with or without a byte order mark or else Windows-1250,
// CRLF line ends; every field is trimmed of the spaces around it.
std::variant<FleetPlan, QString> readFleetPlan(const QString& path);

} // namespace zalvo
