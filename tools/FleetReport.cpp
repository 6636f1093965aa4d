/*
 * Turns the rows of a fleet run into a report file in one of three formats chosen by the file's
 * extension. CSV and Excel share one table builder, while JSON is built directly from the rows and
 * keeps numbers and missing values as such. Rows may be incomplete: empty texts and numbers out of
 * range stand for "not known" and become empty cells or nulls. The file is built anew from all
 * rows at each call, so the caller passes the whole list every time.
 */
#include "FleetReport.h"

#include <EventExport.h>
#include <WholeFile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace zalvo {
namespace {

QJsonValue textOrNull(const QString& text) {
    // Null tells a reader of the JSON that the value is not known, which an empty text would leave
    // open.
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject valuesObject(const std::vector<std::pair<QString, QString>>& values) {
    QJsonObject o;
    // A name that occurs twice keeps its last value, as in the table below.
    for (const auto& [name, value] : values)
        o.insert(name, value);
    return o;
}

} // namespace

QString spreadsheetCell(const QString& text) {
    // Spreadsheet programs may run a cell that begins with one of these as a formula. The
    // apostrophe makes it text: "+48" becomes "'+48". Only the first character matters, so "1-2"
    // stays as it is.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        return u'\'' + text;
    return text;
}

void setIdentity(FleetReportRow& row, const QString& identity) {
    // Two spaces separate the parts, so a single space may stand inside one. "A  B  C
    // DataVersion:5" gives type "A B", firmware "C" and data version "5".
    const QStringList parts = identity.trimmed().split(QStringLiteral("  "));
    const QString version = QStringLiteral("DataVersion:");
    if (parts.size() == 4 && parts[3].startsWith(version)) {
        row.type = parts[0] + u' ' + parts[1];
        row.firmware = parts[2];
        row.dataVersion = parts[3].mid(version.size());
        return;
    }
    // An identity of another shape is kept whole as the type, so nothing of it is lost; firmware
    // and data version stay as they were.
    row.type = identity.trimmed();
}

// With asText, as for CSV, free texts are guarded against being read as formulas. The Excel writer
// gets them unchanged.
QList<QStringList> fleetReportTable(const std::vector<FleetReportRow>& rows, bool asText) {
    const auto cell = [asText](const QString& text) {
        return asText ? spreadsheetCell(text) : text;
    };
    QStringList header{
        QStringLiteral("time"),         QStringLiteral("serial"),     QStringLiteral("account"),
        QStringLiteral("label"),        QStringLiteral("type"),       QStringLiteral("firmware"),
        QStringLiteral("data_version"), QStringLiteral("sha256"),     QStringLiteral("backup"),
        QStringLiteral("result"),       QStringLiteral("duration_s"), QStringLiteral("attempts"),
        QStringLiteral("site"),         QStringLiteral("slot")};
    // Value columns begin here, at index 14.
    const qsizetype fixed = header.size();
    for (const FleetReportRow& r : rows) {
        for (const auto& [name, value] : r.values) {
            // Looks only among the value columns, so a parameter named like a fixed column still
            // gets a column of its own. New names are added in the order they are first met.
            if (!header.mid(fixed).contains(name))
                header << name;
        }
    }
    QList<QStringList> table{header};
    for (const FleetReportRow& r : rows) {
        // The order must follow the header above. An account or attempt count of 0 and a negative
        // duration give empty cells; a duration of 12.34 is written as "12.3".
        QStringList line{r.time,
                         cell(r.serial),
                         r.account > 0 ? QString::number(r.account) : QString(),
                         cell(r.label),
                         cell(r.type),
                         cell(r.firmware),
                         cell(r.dataVersion),
                         r.sha256,
                         cell(r.backup),
                         cell(r.result),
                         r.durationSeconds < 0 ? QString()
                                               : QString::number(r.durationSeconds, 'f', 1),
                         r.attempts > 0 ? QString::number(r.attempts) : QString(),
                         cell(r.site),
                         r.slot};
        // Every line is filled to the full width: a module without a value for some column gets an
        // empty cell, which keeps the later ones in place.
        for (qsizetype c = fixed; c < header.size(); ++c) {
            QString value;
            for (const auto& [name, given] : r.values) {
                if (name == header[c])
                    value = given;
            }
            line << cell(value);
        }
        table << line;
    }
    return table;
}

QByteArray fleetReportCsv(const std::vector<FleetReportRow>& rows, QChar separator) {
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding.
    return QByteArrayLiteral("\xEF\xBB\xBF") +
           event_export::csvText(fleetReportTable(rows, true), separator);
}

QByteArray fleetReportJson(const QString& plan, const std::vector<FleetReportRow>& rows) {
    QJsonArray modules;
    for (const FleetReportRow& r : rows) {
        // Texts go in unguarded, as no spreadsheet reads them as cells, and the duration is not
        // rounded. Serial and result are written as text even when empty. QJsonObject sorts its
        // keys, so the order here is not that of the file.
        modules.append(QJsonObject{
            {QStringLiteral("time"), textOrNull(r.time)},
            {QStringLiteral("serial"), r.serial},
            {QStringLiteral("account"), r.account > 0 ? QJsonValue(r.account) : QJsonValue()},
            {QStringLiteral("label"), textOrNull(r.label)},
            {QStringLiteral("type"), textOrNull(r.type)},
            {QStringLiteral("firmware"), textOrNull(r.firmware)},
            {QStringLiteral("data_version"), textOrNull(r.dataVersion)},
            {QStringLiteral("sha256"), textOrNull(r.sha256)},
            {QStringLiteral("backup"), textOrNull(r.backup)},
            {QStringLiteral("result"), r.result},
            {QStringLiteral("duration_s"),
             r.durationSeconds < 0 ? QJsonValue() : QJsonValue(r.durationSeconds)},
            {QStringLiteral("attempts"), r.attempts > 0 ? QJsonValue(r.attempts) : QJsonValue()},
            {QStringLiteral("site"), textOrNull(r.site)},
            {QStringLiteral("slot"), r.slot.isEmpty() ? QJsonValue() : QJsonValue(r.slot.toInt())},
            {QStringLiteral("values"), valuesObject(r.values)},
        });
    }
    return QJsonDocument(
               QJsonObject{{QStringLiteral("plan"), plan}, {QStringLiteral("modules"), modules}})
        .toJson(QJsonDocument::Indented);
}

bool isFleetReportName(const QString& path) {
    for (const char* extension : {".csv", ".json", ".xlsx"}) {
        // Case does not matter, so "Report.CSV" is accepted. An extension added here also needs
        // its branch in writeFleetReport, or it would be written as CSV.
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QString> writeFleetReport(const QString& path, const QString& plan,
                                        const std::vector<FleetReportRow>& rows, QChar separator) {
    // Excel goes through its own writer, which takes the path. The other two are built in memory
    // and written as bytes; any ending but .xlsx and .json gives CSV. The separator matters only
    // there.
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        const auto written =
            event_export::write(fleetReportTable(rows, false), path, event_export::Format::Excel);
        // Both writers are brought to one form: nothing on success, otherwise the error text.
        return written.ok ? std::nullopt : std::optional<QString>(written.error);
    }
    const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    return writeWholeFile(path,
                          json ? fleetReportJson(plan, rows) : fleetReportCsv(rows, separator));
}

} // namespace zalvo
