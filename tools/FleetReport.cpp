#include "FleetReport.h"

#include "CtlCommands.h"

#include <EventExport.h>
#include <WholeFile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace zalvo {
namespace {

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString cell(const QString& text) {
    return spreadsheetCell(text);
}

} // namespace

QString spreadsheetCell(const QString& text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        return u'\'' + text;
    return text;
}

void setIdentity(FleetReportRow& row, const QString& identity) {
    const QStringList parts = identity.trimmed().split(QStringLiteral("  "));
    const QString version = QStringLiteral("DataVersion:");
    if (parts.size() == 4 && parts[3].startsWith(version)) {
        row.type = parts[0] + u' ' + parts[1];
        row.firmware = parts[2];
        row.dataVersion = parts[3].mid(version.size());
        return;
    }
    row.type = identity.trimmed();
}

QByteArray fleetReportCsv(const std::vector<FleetReportRow>& rows) {
    QList<QStringList> table{
        {QStringLiteral("time"), QStringLiteral("serial"), QStringLiteral("account"),
         QStringLiteral("label"), QStringLiteral("type"), QStringLiteral("firmware"),
         QStringLiteral("data_version"), QStringLiteral("sha256"), QStringLiteral("backup"),
         QStringLiteral("result"), QStringLiteral("duration_s"), QStringLiteral("attempts"),
         QStringLiteral("site")}};
    for (const FleetReportRow& r : rows) {
        table << QStringList{r.time,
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
                             cell(r.site)};
    }
    return event_export::csvText(table);
}

QByteArray fleetReportJson(const QString& plan, const std::vector<FleetReportRow>& rows) {
    QJsonArray modules;
    for (const FleetReportRow& r : rows) {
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
        });
    }
    return QJsonDocument(
               QJsonObject{{QStringLiteral("plan"), plan}, {QStringLiteral("modules"), modules}})
        .toJson(QJsonDocument::Indented);
}

std::optional<QString> writeFleetReport(const QString& path, const QString& plan,
                                        const std::vector<FleetReportRow>& rows) {
    const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    return writeWholeFile(path, json ? fleetReportJson(plan, rows) : fleetReportCsv(rows));
}

bool FleetReportFile::write(const std::vector<FleetReportRow>& rows) {
    if (path_.isEmpty())
        return true;
    if (const auto error = writeFleetReport(path_, plan_, rows)) {
        if (!failed_)
            ctlFail(QStringLiteral("report not written: ") + *error);
        failed_ = true;
        return false;
    }
    failed_ = false;
    return true;
}

} // namespace zalvo
