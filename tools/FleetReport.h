#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zalvo {

// One module's line of a fleet report. Empty texts are not known (or not done).
struct FleetReportRow {
    QString time;    // when its first session started, UTC
    QString serial;  // at the USB bench: the slot number
    int account = 0; // 0: none (at the USB bench)
    QString label;   // the plan's `label` column
    // From the module's identity block: "GPRS Zalvo3", "GPRS Zalvo3 v2.04", "110".
    QString type;
    QString firmware;
    QString dataVersion;
    QString sha256; // of what was written (compared, collected)
    QString backup; // the image read before the write (or the collected one)
    QString result;
    double durationSeconds = -1; // below zero: no session ran
    int attempts = 0;
    QString site; // the module's site in the site book, when it has one
    // At the USB bench: the values file's row the module got (from 1); else empty.
    QString slot;
    // What the plan or values file set for this module beside its file, by column name
    // ("CTID_ACCOUNT", "PHONE_NUMBERS.5"), as the file gives it: the monitoring station's
    // records are made from them.
    std::vector<std::pair<QString, QString>> values;
};

// A text from a plan, a book or a module as a report cell: one that a spreadsheet would take
// for a formula starts with an apostrophe, so it stays a text.
QString spreadsheetCell(const QString& text);

// The module's type, firmware and data version from the text `zalvo3ctl identity` prints
// ("GPRS  Zalvo3  GPRS Zalvo3 v2.04  DataVersion:110"); a text of another form is all type.
void setIdentity(FleetReportRow& row, const QString& identity);

// The report as a table: the header, then one line a module. The columns are time, serial,
// account, label, type, firmware, data_version, sha256, backup, result, duration_s,
// attempts, site (in this order, for the scripts that read them), slot, then one column a value
// the rows were given, in the order the values first come. `asText`: cells a spreadsheet
// would take for a formula start with an apostrophe (for CSV; a workbook's cells are text).
QList<QStringList> fleetReportTable(const std::vector<FleetReportRow>& rows, bool asText);

// The report as CSV, a byte order mark first (so that a spreadsheet reads it as UTF-8) and
// `separator` between the cells (the plan's, so that a spreadsheet set for ";" splits it), or
// as JSON ({"plan", "modules": [...]}, null for what is not known, the values as an object).
// `plan` names the fleet's plan or the bench's template.
QByteArray fleetReportCsv(const std::vector<FleetReportRow>& rows, QChar separator = u',');
QByteArray fleetReportJson(const QString& plan, const std::vector<FleetReportRow>& rows);

// Whether a report may be written to `path`: .csv, .json or .xlsx.
bool isFleetReportName(const QString& path);

// Written whole, in the form the name's extension (.csv, .json or .xlsx) asks for; the reason
// when it could not be.
std::optional<QString> writeFleetReport(const QString& path, const QString& plan,
                                        const std::vector<FleetReportRow>& rows,
                                        QChar separator = u',');

// The report of a run, rewritten whole after each module. A failure is told once (on standard
// error) until a write succeeds again; without a path nothing is written.
class FleetReportFile {
public:
    FleetReportFile(QString path, QString plan, QChar separator = u',')
        : path_(std::move(path)), plan_(std::move(plan)), separator_(separator) {}
    // False when the report could not be written.
    bool write(const std::vector<FleetReportRow>& rows);

private:
    QString path_;
    QString plan_;
    QChar separator_;
    bool failed_ = false;
};

} // namespace zalvo
