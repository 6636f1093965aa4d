// zalvo3ctl fleet: modules tried again after a lost session or a time-out, never after a
// refused password or a difference after the write; the report of a run, CSV or JSON,
// rewritten after each module.

#include "FleetTestFiles.h"

#include <ProgramRunner.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

using namespace zalvo::test;

namespace {

// Taken off the relay in the middle of a write in the first test; the other tests use it as the
// module that behaves.
constexpr PlannedModule kDropping{"0C1", "00112233445566778899", 256, 0x0C1};
constexpr PlannedModule kRefusing{"0C2", "10112233445566778899", 257, 0x0C2};

// The password the plans give to each module. The emulator of kRefusing is started with 1357
// instead.
const QString kModulePassword = QStringLiteral("Kx7#pw");
const QString kHeader = QStringLiteral("serial,server_password,file,module_password");

// Prepares a parameter file that differs from the factory content and a configuration with short
// pauses; each test brings its own relay, as they need different ones. The emulators belong to the
// tests, which drop a module by resetting its pointer and bring it back with startModule(). To act
// at the right moment, a test starts the fleet as a process of its own and waits for a text in the
// module's log.
class FleetRetries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString factory = dir_.filePath(QStringLiteral("factory.GZD"));
        const ProgramResult read = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("--simulate"), QStringLiteral("read"), QStringLiteral("-o"), factory});
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        QByteArray site = contents(factory);
        const int alarmTime = recordData(site, "ALARMTIME");
        // Guards the indexed write below, which needs a valid position within the file.
        ASSERT_GT(alarmTime, 0);
        site[alarmTime] = 12;
        writeFile(dir_.filePath(QStringLiteral("site.GZD")), site);
        // Pauses of 2 s and 4 s instead of the shipped 5 s and 10 s: still growing, and long
        // enough for a module emulator to come up between two tries.
        writeFile(config_, QByteArrayLiteral("[Fleet]\nRetryPauseSeconds=2\n"));
    }

    // Comes back after the relay has logged the connection, so the module can be reached from then
    // on. The checks are EXPECTs because ASSERT cannot leave a function that returns a value; the
    // caller receives the pointer even if they fail.
    std::unique_ptr<ModsimProcess> startModule(RelaysimProcess& relay, const PlannedModule& m,
                                               const QString& password) {
        auto module = std::make_unique<ModsimProcess>(
            QStringList{QStringLiteral("--relay"), relay.address(), QStringLiteral("--account"),
                        QString::number(m.account), QStringLiteral("--unit"),
                        QString::number(m.unit), QStringLiteral("--password"), password});
        EXPECT_TRUE(module->started());
        EXPECT_TRUE(relay.waitForLog(QStringLiteral("connect %1/%2 (").arg(m.account).arg(m.unit)));
        return module;
    }

    // The file is named without a directory and lies beside the plan. Each call overwrites
    // plan.csv, so a second plan in one test shares the log directory of the first.
    QString writePlan(const QList<PlannedModule>& modules) {
        QStringList lines{kHeader};
        for (const PlannedModule& m : modules)
            lines << QStringLiteral("%1,%2,site.GZD,%3")
                         .arg(QLatin1String(m.serial), QLatin1String(m.serverPassword),
                              kModulePassword);
        const QString path = dir_.filePath(QStringLiteral("plan.csv"));
        writeFile(path, lines.join(u'\n').toUtf8() + '\n');
        return path;
    }

    // The short time-out and config_ keep the tries against an absent module brief. Options for a
    // single test go after the plan.
    QStringList fleetArgs(RelaysimProcess& relay, const QString& plan,
                          const QStringList& extra) const {
        return QStringList{QStringLiteral("--relay"),   relay.address(),
                           QStringLiteral("--timeout"), QStringLiteral("2000"),
                           QStringLiteral("--config"),  config_,
                           QStringLiteral("fleet"),     plan} +
               extra;
    }

    QString log(const char* name) const {
        return QString::fromUtf8(
            contents(dir_.filePath(QStringLiteral("plan.csv.fleet/%1").arg(QLatin1String(name)))));
    }

    // Waits (bounded) until the module's log holds `text`.
    bool waitForLog(const char* name, const QString& text, QProcess& running,
                    int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        // Looks for the text anywhere in the log, so it suits texts that no earlier run of the
        // same test has written.
        while (!log(name).contains(text)) {
            if (clock.elapsed() > timeoutMs || running.state() == QProcess::NotRunning)
                return false;
            // Pause and process update in one: without an event loop, state() changes just when a
            // waiting call handles the program's end.
            running.waitForFinished(20);
        }
        return true;
    }

    QTemporaryDir dir_;
    // Built from dir_, which must therefore stay declared above it: members are initialised in the
    // order of their declaration.
    const QString config_ = dir_.filePath(QStringLiteral("zalvo3.conf"));
};

TEST_F(FleetRetries, ALostSessionAndATimeOutAreRetriedWithAGrowingPauseARefusalIsNot) {
    // A slow relay, so that the test can drop the module while its write is under way.
    RelaysimProcess relay({QStringLiteral("--delay"), QStringLiteral("30")});
    ASSERT_TRUE(relay.started());
    auto dropping = startModule(relay, kDropping, kModulePassword);
    auto refusing = startModule(relay, kRefusing, QStringLiteral("1357"));
    const QString plan = writePlan({kDropping, kRefusing});

    // A local object, so that leaving the test early through an ASSERT kills a fleet still
    // running.
    QProcess run;
    run.start(programPath(QStringLiteral("zalvo3ctl")),
              fleetArgs(relay, plan, {QStringLiteral("--no-backup")}));
    ASSERT_TRUE(run.waitForStarted(5000));
    // The module drops in the middle of the write ...
    ASSERT_TRUE(waitForLog("0C1.log", QStringLiteral("write block 10/42"), run))
        << log("0C1.log").toStdString();
    dropping.reset();
    // ... and is still away at the first retry, which runs out of time ...
    ASSERT_TRUE(waitForLog("0C1.log",
                           QStringLiteral("retry 1 of 2 in 2 s: write: the module was "
                                          "disconnected"),
                           run))
        << log("0C1.log").toStdString();
    // The expected text stops after "write: " because this try may fail for another reason than
    // the first. The pause has grown from 2 s to 4 s.
    ASSERT_TRUE(waitForLog("0C1.log", QStringLiteral("retry 2 of 2 in 4 s: write: "), run))
        << log("0C1.log").toStdString();
    // ... and back for the second.
    dropping = startModule(relay, kDropping, kModulePassword);
    // The module was started again within the pause of 4 s, so the last permitted retry reaches
    // it.
    ASSERT_TRUE(run.waitForFinished(180000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString err = QString::fromUtf8(run.readAllStandardError());
    // 0C1 is verified in the end, yet the run exits with 1 on account of the refused 0C2.
    EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
    const auto rows = summaryRows(out);
    EXPECT_TRUE(rows.at(QStringLiteral("0C1")).startsWith(QStringLiteral("verified ")))
        << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("0C1: retry 1 of 2 in 2 s (write: the module was "
                                            "disconnected")))
        << err.toStdString();
    // One write session for the first try and one for each of the two retries.
    EXPECT_EQ(log("0C1.log").count(QStringLiteral("0C1 write ")), 3)
        << log("0C1.log").toStdString();

    // A refused password is final at once.
    EXPECT_TRUE(rows.at(QStringLiteral("0C2"))
                    .startsWith(QStringLiteral("failed: write: the module refused the password")))
        << out.toStdString();
    EXPECT_FALSE(log("0C2.log").contains(QStringLiteral("retry"))) << log("0C2.log").toStdString();
    // With --no-backup the write is the first session for a module, and the refusal leaves it the
    // only one.
    EXPECT_EQ(log("0C2.log").count(QStringLiteral("$ zalvo3ctl")), 1);

    // A module that stays away: the retries run out and the write cut off is still said.
    dropping.reset();
    // The new plan leaves 0C2 out, so exit code and summary depend on the absent module alone.
    // With --retries 0 the first failure is final.
    const ProgramResult away =
        runProgram(QStringLiteral("zalvo3ctl"),
                   fleetArgs(relay, writePlan({kDropping}),
                             {QStringLiteral("--no-backup"), QStringLiteral("--retries"),
                              QStringLiteral("0")}),
                   120000);
    EXPECT_EQ(away.exitCode, 1);
    // Through the relay the silent module ends the session before a block's answer times out,
    // and a write whose session was lost is told as cut off.
    const QString awayRow = summaryRows(away.out)[QStringLiteral("0C1")];
    EXPECT_TRUE(awayRow.startsWith(QStringLiteral("failed: write: the module did not answer")) ||
                awayRow.startsWith(QStringLiteral("interrupted during the write")))
        << away.out.toStdString();
    EXPECT_FALSE(away.err.contains(QStringLiteral("retry"))) << away.err.toStdString();
}

TEST_F(FleetRetries, ADifferenceAfterTheWriteIsNotRetried) {
    // A relay that acknowledges writes it never passes on: the compare finds the old content.
    RelaysimProcess relay({QStringLiteral("--swallow-writes")});
    ASSERT_TRUE(relay.started());
    auto module = startModule(relay, kDropping, kModulePassword);
    const ProgramResult r = runProgram(
        QStringLiteral("zalvo3ctl"),
        fleetArgs(relay, writePlan({kDropping}), {QStringLiteral("--no-backup")}), 120000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(summaryRows(r.out)[QStringLiteral("0C1")].startsWith(
        QStringLiteral("failed: the module differs from the file after writing")))
        << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(log("0C1.log").contains(QStringLiteral("retry"))) << log("0C1.log").toStdString();
    // Two sessions, the write and the compare. A retry would have added to them.
    EXPECT_EQ(log("0C1.log").count(QStringLiteral("$ zalvo3ctl")), 2);
}

// The lines of a CSV report after its byte order mark (no field of these holds a comma or a
// quote).
QList<QStringList> csvRows(const QString& path) {
    QList<QStringList> rows;
    const QByteArray bytes = contents(path);
    // Three bytes, the UTF-8 byte order mark, which mid(3) then cuts off. The check does not stop
    // the function, so without the mark the first heading would lose its first characters.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString();
    for (const QString& line :
         QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(u',');
    // Row 0 is the header; the modules begin at row 1.
    return rows;
}

// Runs one plan three times: in full with a CSV report, as a compare with a JSON report, and once
// more killed after the first module. The compare relies on the first run having written 0C1.
TEST_F(FleetRetries, TheReportHoldsALineAModuleAndIsRewrittenAfterEach) {
    RelaysimProcess relay;
    ASSERT_TRUE(relay.started());
    auto good = startModule(relay, kDropping, kModulePassword);
    auto refusing = startModule(relay, kRefusing, QStringLiteral("1357"));
    const QString plan = dir_.filePath(QStringLiteral("plan.csv"));
    // A label a spreadsheet would take for a formula.
    writeFile(plan, (kHeader + QStringLiteral(",label\n%1,%2,site.GZD,%3,Main St 5\n"
                                              "%4,%5,site.GZD,%3,=SUM(A1)\n")
                                   .arg(QLatin1String(kDropping.serial),
                                        QLatin1String(kDropping.serverPassword), kModulePassword,
                                        QLatin1String(kRefusing.serial),
                                        QLatin1String(kRefusing.serverPassword)))
                        .toUtf8());
    const QString csv = dir_.filePath(QStringLiteral("report.csv"));
    const ProgramResult r =
        runProgram(QStringLiteral("zalvo3ctl"),
                   fleetArgs(relay, plan, {QStringLiteral("--report"), csv}), 120000);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QList<QStringList> rows = csvRows(csv);
    ASSERT_EQ(rows.size(), 3) << contents(csv).toStdString();
    EXPECT_EQ(rows[0].join(u',').toStdString(),
              "time,serial,account,label,type,firmware,data_version,sha256,backup,result,"
              "duration_s,attempts,site,slot");
    // Computed from the file the plan names, so the report's digest has to be that of what was
    // written and not that of the backup.
    const QString siteDigest = QString::fromLatin1(
        QCryptographicHash::hash(contents(dir_.filePath(QStringLiteral("site.GZD"))),
                                 QCryptographicHash::Sha256)
            .toHex());
    const QStringList& written = rows[1];
    ASSERT_EQ(written.size(), 14);
    EXPECT_TRUE(QDateTime::fromString(written[0], Qt::ISODate).isValid())
        << written[0].toStdString();
    // Fields 1 to 7, from the serial to the digest. The label comes from the plan's extra column.
    EXPECT_EQ(written.mid(1, 7).join(u'|').toStdString(),
              "0C1|256|Main St 5|GPRS Zalvo3|GPRS Zalvo3 v2.04|110|" + siteDigest.toStdString());
    // The backup is what the module held before.
    EXPECT_EQ(contents(written[8]), contents(dir_.filePath(QStringLiteral("factory.GZD"))))
        << written[8].toStdString();
    EXPECT_EQ(written[9].toStdString(), "verified");
    EXPECT_GT(written[10].toDouble(), 0.0);
    // The number of tries: verified at the first one, without a retry.
    EXPECT_EQ(written[11].toStdString(), "1");
    // Nothing written, no backup: the identity is known all the same.
    const QStringList& refused = rows[2];
    // Fields 1 to 9, from the serial to the result. The three bars after 110 enclose the empty
    // digest and backup. The apostrophe before =SUM(A1) makes a spreadsheet take the label as
    // text.
    EXPECT_EQ(refused.mid(1, 9).join(u'|').toStdString(),
              "0C2|257|'=SUM(A1)|GPRS Zalvo3|GPRS Zalvo3 v2.04|110|||failed: backup: "
              "the module refused the password");

    // As JSON, after a compare only.
    const QString json = dir_.filePath(QStringLiteral("report.json"));
    const ProgramResult verified = runProgram(
        QStringLiteral("zalvo3ctl"),
        fleetArgs(relay, plan, {QStringLiteral("--verify-only"), QStringLiteral("--report"), json}),
        120000);
    // 0C1 still holds what the first run wrote and compares equal; the refusing module again makes
    // the exit code 1.
    EXPECT_EQ(verified.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(contents(json)).object();
    EXPECT_EQ(report.value(QStringLiteral("plan")).toString(), plan);
    const QJsonArray modules = report.value(QStringLiteral("modules")).toArray();
    ASSERT_EQ(modules.size(), 2) << contents(json).toStdString();
    const QJsonObject first = modules[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("label")).toString().toStdString(), "Main St 5");
    EXPECT_EQ(first.value(QStringLiteral("result")).toString().toStdString(), "verified");
    EXPECT_EQ(first.value(QStringLiteral("sha256")).toString(), siteDigest);
    EXPECT_EQ(first.value(QStringLiteral("data_version")).toString().toStdString(), "110");
    // A compare overwrites nothing, so there is no backup, and JSON says so with null instead of
    // an empty text.
    EXPECT_TRUE(first.value(QStringLiteral("backup")).isNull());
    // No apostrophe here: it belongs to the CSV form, and JSON keeps the label as the plan has it.
    EXPECT_EQ(modules[1].toObject().value(QStringLiteral("label")).toString().toStdString(),
              "=SUM(A1)");

    // A run cut short: the report already holds the modules done before.
    refusing.reset();
    // With one job the modules take their turns, so 0C2 is still under way when the file appears.
    // Its emulator has been taken away because a refusal would be final at once, whereas an absent
    // module is tried again after pauses and leaves time for the kill.
    const QString cut = dir_.filePath(QStringLiteral("cut.csv"));
    QProcess run;
    run.start(programPath(QStringLiteral("zalvo3ctl")),
              fleetArgs(relay, plan,
                        {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--report"),
                         cut}));
    ASSERT_TRUE(run.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(cut) && clock.elapsed() < 60000 && run.state() == QProcess::Running)
        run.waitForFinished(20);
    // Had the fleet already ended, the report could have been written at the end and the kill
    // would prove nothing.
    ASSERT_EQ(run.state(), QProcess::Running) << "the report came only at the end";
    ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
    ASSERT_TRUE(run.waitForFinished(5000));
    const QList<QStringList> before = csvRows(cut);
    // The header and the row of 0C1. SIGKILL gives the fleet no chance to complete the file, so
    // these rows were on disk before.
    ASSERT_EQ(before.size(), 2) << contents(cut).toStdString();
    // value() gives an empty text for a missing column, so a short row fails the comparison
    // instead of reading outside the list.
    EXPECT_EQ(before[1].value(1).toStdString(), "0C1");
    EXPECT_EQ(before[1].value(9).toStdString(), "verified");
}

} // namespace
