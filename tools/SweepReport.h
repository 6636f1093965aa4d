#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zalvo {

// One line of a sweep's report: a module that was found ok, or one of its exceptions (a module
// with three exceptions has three lines, so that a spreadsheet's filter on `result` lists
// every module with, say, "periodic test late").
struct SweepReportRow {
    QString time; // when its check started, UTC
    QString site;
    QString relaySerial; // ACCOUNT:UNIT
    QString account;     // Contact ID account
    QString identity;
    QString result; // "ok", or the exception's reason
    QString detail;
    int newEvents = -1; // below zero: not known
    QString gsm;        // the levels seen, "18 19 18"
    double durationSeconds = -1;
};

// What the run as a whole did.
struct SweepSummary {
    QString started; // UTC
    QString relay;
    QString book;
    int modules = 0;
    int ok = 0;
    int withExceptions = 0;
    int exceptions = 0;
};

// The report as CSV (a header line, then the rows; cells a spreadsheet would take for a
// formula start with an apostrophe), as JSON ({"sweep": summary, "rows": [...]}) or as an HTML
// page (a table a browser or a spreadsheet opens; every text escaped).
QByteArray sweepReportCsv(const std::vector<SweepReportRow>& rows);
QByteArray sweepReportJson(const SweepSummary& summary, const std::vector<SweepReportRow>& rows);
QByteArray sweepReportHtml(const SweepSummary& summary, const std::vector<SweepReportRow>& rows);

// Written whole, in the form the name's extension (.csv, .json, .html) asks for; the reason
// when it could not be.
std::optional<QString> writeSweepReport(const QString& path, const SweepSummary& summary,
                                        const std::vector<SweepReportRow>& rows);
bool isSweepReportName(const QString& path);

} // namespace zalvo
