// The reports of fleet and the bench as a spreadsheet set for another region opens them: the
// columns scripts read kept in their order, the values each module got after them, the plan's
// separator, a byte order mark, or a workbook.

#include <FleetReport.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

std::vector<FleetReportRow> twoModules() {
    FleetReportRow a;
    a.serial = QStringLiteral("0A7");
    a.account = 1234;
    a.label = QStringLiteral("Bolt; Fő utca 3");
    a.result = QStringLiteral("verified");
    a.durationSeconds = 9.84;
    a.attempts = 1;
    a.values = {{QStringLiteral("CTID_ACCOUNT"), QStringLiteral("0A01")},
                {QStringLiteral("PHONE_NUMBERS.5"), QStringLiteral("+3612345678")}};
    FleetReportRow b;
    b.serial = QStringLiteral("KB3A0F17");
    b.slot = QStringLiteral("2");
    b.label = QStringLiteral("=HYPERLINK(\"x\")");
    b.result = QStringLiteral("failed: the module refused the password");
    // Another value column, and one of the first row's left empty: each keeps its column.
    b.values = {{QStringLiteral("EVENT_SMS.1"), QStringLiteral("Riasztás")},
                {QStringLiteral("CTID_ACCOUNT"), QStringLiteral("0A02")}};
    return {a, b};
}

TEST(FleetReport, OldColumnsKeepTheirPlacesTheSlotAndValuesComeAfter) {
    const QList<QStringList> table = fleetReportTable(twoModules(), true);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0].join(u',').toStdString(),
              "time,serial,account,label,type,firmware,data_version,sha256,backup,result,"
              "duration_s,attempts,site,slot,CTID_ACCOUNT,PHONE_NUMBERS.5,EVENT_SMS.1");
    const struct {
        int row;
        int column;
        const char* cell;
    } cells[] = {
        {1, 1, "0A7"},
        {1, 2, "1234"},
        {1, 10, "9.8"},
        {1, 13, ""},
        {1, 14, "0A01"},
        {1, 15, "'+3612345678"},
        {1, 16, ""},
        {2, 1, "KB3A0F17"},
        {2, 13, "2"},
        {2, 14, "0A02"},
        {2, 15, ""},
        {2, 16, "Riasztás"},
        {2, 3, "'=HYPERLINK(\"x\")"}, // a text from a plan is never a formula
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        ASSERT_EQ(table[c.row].size(), table[0].size());
        EXPECT_EQ(table[c.row][c.column].toStdString(), c.cell);
    }
    // A workbook's cells are text: nothing to guard there.
    EXPECT_EQ(fleetReportTable(twoModules(), false)[1][15], QStringLiteral("+3612345678"));
}

TEST(FleetReport, CsvHasAByteOrderMarkAndThePlansSeparator) {
    for (const QChar separator : {QChar(u','), QChar(u';')}) {
        SCOPED_TRACE(QString(separator).toStdString());
        const QByteArray csv = fleetReportCsv(twoModules(), separator);
        ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("time%1serial%1account").arg(separator)))
            << lines[0].toStdString();
        // The cell holding the separator is quoted; the other one is not.
        EXPECT_EQ(lines[1].contains(QStringLiteral("\"Bolt; Fő utca 3\"")), separator == u';')
            << lines[1].toStdString();
        EXPECT_EQ(lines[1].count(separator), lines[0].count(separator) + (separator == u';'));
    }
}

TEST(FleetReport, JsonHasTheSlotAndTheValuesByName) {
    const QJsonArray modules = QJsonDocument::fromJson(fleetReportJson("plan.csv", twoModules()))
                                   .object()
                                   .value(QStringLiteral("modules"))
                                   .toArray();
    ASSERT_EQ(modules.size(), 2);
    EXPECT_TRUE(modules[0][QStringLiteral("slot")].isNull());
    EXPECT_EQ(modules[1][QStringLiteral("slot")].toInt(), 2);
    EXPECT_EQ(modules[0][QStringLiteral("values")][QStringLiteral("PHONE_NUMBERS.5")].toString(),
              QStringLiteral("+3612345678"));
    EXPECT_EQ(modules[1][QStringLiteral("values")][QStringLiteral("EVENT_SMS.1")].toString(),
              QStringLiteral("Riasztás"));
}

TEST(FleetReport, TheNameSaysTheForm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        const char* starts;
    } forms[] = {{"r.csv", "\xEF\xBB\xBFtime;serial"}, {"r.JSON", "{"}, {"r.xlsx", "PK\x03\x04"}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(isFleetReportName(QLatin1String(f.name)));
        const QString path = dir.filePath(QLatin1String(f.name));
        ASSERT_EQ(writeFleetReport(path, QStringLiteral("plan.csv"), twoModules(), u';'),
                  std::nullopt);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith(f.starts));
    }
    EXPECT_FALSE(isFleetReportName(QStringLiteral("r.html")));
    EXPECT_FALSE(isFleetReportName(QStringLiteral("r.xls")));
    // A workbook that cannot be written says why, and leaves nothing.
    const auto error = writeFleetReport(dir.filePath(QStringLiteral("none/r.xlsx")),
                                        QStringLiteral("plan.csv"), twoModules(), u',');
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("none/r.xlsx"))) << error->toStdString();
}

} // namespace
