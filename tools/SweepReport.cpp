/*
 * Turns the rows and totals of a sweep into a CSV, JSON or HTML report and writes it to a file,
 * with the format chosen by the file name's ending. The three formats share one column list and
 * one conversion of a row into text cells, so they agree on order and content. JSON then puts
 * numbers and nulls back where the text form lost them. The totals appear in JSON and HTML; CSV
 * holds the table alone. The builders return bytes and touch no file, which leaves writing and its
 * errors to one function.
 */
#include "SweepReport.h"

#include "FleetReport.h"

#include <EventExport.h>
#include <WholeFile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace zalvo {
namespace {

// The order must match cellsOf, because the JSON builder pairs names and cells by index and the
// tables print them side by side. The names are also the JSON keys.
const QStringList kColumns{QStringLiteral("time"),     QStringLiteral("site"),
                           QStringLiteral("serial"),   QStringLiteral("account"),
                           QStringLiteral("identity"), QStringLiteral("result"),
                           QStringLiteral("detail"),   QStringLiteral("new_events"),
                           QStringLiteral("gsm"),      QStringLiteral("duration_s")};

// Negative numbers stand for "not known" and become empty cells, while 0 is printed. The duration
// is rounded to one decimal: 12.34 becomes "12.3".
QStringList cellsOf(const SweepReportRow& r) {
    return {r.time,
            r.site,
            r.relaySerial,
            r.account,
            r.identity,
            r.result,
            r.detail,
            r.newEvents < 0 ? QString() : QString::number(r.newEvents),
            r.gsm,
            r.durationSeconds < 0 ? QString() : QString::number(r.durationSeconds, 'f', 1)};
}

bool endsWith(const QString& path, const char* extension) {
    return path.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
}

} // namespace

QByteArray sweepReportCsv(const std::vector<SweepReportRow>& rows) {
    QList<QStringList> table{kColumns};
    for (const SweepReportRow& r : rows) {
        QStringList cells = cellsOf(r);
        // Data cells pass through spreadsheetCell before they are joined as CSV; the header is
        // fixed text and goes in unchanged.
        for (QString& cell : cells)
            cell = spreadsheetCell(cell);
        table << cells;
    }
    return event_export::csvText(table);
}

QByteArray sweepReportJson(const SweepSummary& s, const std::vector<SweepReportRow>& rows) {
    QJsonArray lines;
    for (const SweepReportRow& r : rows) {
        const QStringList cells = cellsOf(r);
        QJsonObject o;
        // An empty cell becomes null, so a reader of the JSON can tell a missing value from a
        // text.
        for (qsizetype i = 0; i < kColumns.size(); ++i)
            o.insert(kColumns[i], cells[i].isEmpty() ? QJsonValue() : QJsonValue(cells[i]));
        // Inserting an existing key replaces its value, so these lines must follow the loop. They
        // swap the text forms for real numbers: 3 instead of "3", and a duration without the
        // rounding to one decimal.
        o.insert(QStringLiteral("new_events"), r.newEvents < 0 ? QJsonValue() : r.newEvents);
        o.insert(QStringLiteral("duration_s"),
                 r.durationSeconds < 0 ? QJsonValue() : r.durationSeconds);
        // Put back as a string, so that the result is not null even when its text is empty.
        o.insert(QStringLiteral("result"), r.result);
        lines.append(o);
    }
    const QJsonObject sweep{{QStringLiteral("started"), s.started},
                            {QStringLiteral("relay"), s.relay},
                            {QStringLiteral("book"), s.book},
                            {QStringLiteral("modules"), s.modules},
                            {QStringLiteral("ok"), s.ok},
                            {QStringLiteral("with_exceptions"), s.withExceptions},
                            {QStringLiteral("exceptions"), s.exceptions}};
    return QJsonDocument(
               QJsonObject{{QStringLiteral("sweep"), sweep}, {QStringLiteral("rows"), lines}})
        .toJson(QJsonDocument::Indented);
}

QByteArray sweepReportHtml(const SweepSummary& s, const std::vector<SweepReportRow>& rows) {
    QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>Maintenance sweep "
            "%1</title>\n<style>body{font-family:sans-serif} table{border-collapse:collapse} "
            "td,th{border:1px solid #999;padding:2px 6px;text-align:left} "
            "tr.exception td{background:#fde8e8}</style>\n</head><body>\n")
            .arg(s.started.toHtmlEscaped());
    html += QStringLiteral("<h1>Maintenance sweep %1</h1>\n<p>Relay server %2, book %3: %4 "
                           "modules, %5 ok, %6 with exceptions (%7 exceptions).</p>\n")
                .arg(s.started.toHtmlEscaped(), s.relay.toHtmlEscaped(), s.book.toHtmlEscaped())
                .arg(s.modules)
                .arg(s.ok)
                .arg(s.withExceptions)
                .arg(s.exceptions);
    html += QStringLiteral("<table>\n<tr>");
    for (const QString& column : kColumns)
        html += QStringLiteral("<th>%1</th>").arg(column.toHtmlEscaped());
    html += QStringLiteral("</tr>\n");
    for (const SweepReportRow& r : rows) {
        // Compared with the exact text sweepCommand sets for a module without findings; other
        // results get the highlighted row.
        html += r.result == QStringLiteral("ok") ? QStringLiteral("<tr>")
                                                 : QStringLiteral("<tr class=\"exception\">");
        for (const QString& cell : cellsOf(r))
            html += QStringLiteral("<td>%1</td>").arg(cell.toHtmlEscaped());
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body></html>\n");
    return html.toUtf8();
}

// The endings are compared without regard to case, so "Report.CSV" is accepted. A new format needs
// its ending here and its branch in writeSweepReport, or it would be written as CSV.
bool isSweepReportName(const QString& path) {
    return endsWith(path, ".csv") || endsWith(path, ".json") || endsWith(path, ".html");
}

std::optional<QString> writeSweepReport(const QString& path, const SweepSummary& summary,
                                        const std::vector<SweepReportRow>& rows) {
    // A name with neither ending falls through to CSV, so callers check it with isSweepReportName
    // first. The returned text is the write error, or nothing on success.
    if (endsWith(path, ".json"))
        return writeWholeFile(path, sweepReportJson(summary, rows));
    if (endsWith(path, ".html"))
        return writeWholeFile(path, sweepReportHtml(summary, rows));
    return writeWholeFile(path, sweepReportCsv(rows));
}

} // namespace zalvo
