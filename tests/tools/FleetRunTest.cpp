// zalvo3ctl fleet run in-process on a virtual clock: the fleet command and its runner as they
// are, each module's steps served by an emulated module behind a model of the relay server.
// What the runner decides is judged here (retries and their pauses, one session per relay
// account, resume, report rows, order, failures); the real processes are left to e2e_fleet.

#include "InProcessFleet.h"

#include <CtlCommands.h>
#include <FleetTestFiles.h>
#include <ParameterValues.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace zalvo;
using namespace zalvo::test;

namespace {

constexpr PlannedModule kGood1{"0B1", "00112233445566778899", 256, 0x0B1};
constexpr PlannedModule kGood2{"SN-0B2", "10112233445566778899", 257, 0x0B2};
constexpr PlannedModule kRefusing{"0B3", "20112233445566778899", 258, 0x0B3};
constexpr PlannedModule kAbsent{"0B4", "30112233445566778899", 259, 0x0B4};

// Not hexadecimal, so that no hash in the state file can hold it by chance.
const QString kModulePassword = QStringLiteral("Kx7#pw");
const QString kHeader = QStringLiteral("serial,server_password,file,module_password");

struct FleetResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class FleetInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // What an emulated module holds from the factory.
        const FleetTestModule blank(scheduler_, {}, {});
        factory_ = blank.image();
        writeFile(dir_.filePath(QStringLiteral("factory.GZD")), factory_);
        // The file the modules get differs from what they hold, so that the write matters.
        site_ = factory_;
        const int alarmTime = recordData(site_, "ALARMTIME");
        ASSERT_GT(alarmTime, 0);
        site_[alarmTime] = 12;
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("files")));
        writeFile(dir_.filePath(QStringLiteral("files/site.GZD")), site_);
    }

    FleetTestModule& startModule(const PlannedModule& m, const QString& password) {
        return relay_.add(QLatin1String(m.serial), QLatin1String(m.serverPassword), password);
    }

    QString writePlan(const QStringList& lines) {
        const QString path = dir_.filePath(QStringLiteral("plan.csv"));
        writeFile(path, lines.join(u'\n').toUtf8() + '\n');
        return path;
    }

    static QString line(const PlannedModule& m, const QString& file, const QString& password) {
        return QStringLiteral("%1,%2,%3,%4")
            .arg(QLatin1String(m.serial), QLatin1String(m.serverPassword), file, password);
    }

    // The fleet command as zalvo3ctl runs it, its output captured; `options` as the command
    // line would set them.
    FleetResult fleet(const QString& plan,
                      const std::function<void(CtlFleetOptions&)>& options = {},
                      FleetTestRelay* through = nullptr) {
        CtlContext c{nullptr, configuration_, {plan}, 10000, false, false, {}};
        c.book.disabled = true;
        c.fleet.relay = (through ? through : &relay_)->address();
        if (options)
            options(c.fleet);
        c.fleetClock = &scheduler_;
        c.fleetSteps = &launcher_;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        FleetResult r;
        r.exitCode = findCtlCommand(QStringLiteral("fleet"))->run(c);
        r.out = QString::fromLocal8Bit(::testing::internal::GetCapturedStdout());
        r.err = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr());
        return r;
    }

    QString log(const char* name) const {
        return QString::fromUtf8(
            contents(dir_.filePath(QStringLiteral("plan.csv.fleet/%1").arg(QLatin1String(name)))));
    }

    // The steps started for a module (its --serial), in order, with the command's word.
    std::vector<std::pair<Millis, QString>> stepsOf(const char* serial) const {
        std::vector<std::pair<Millis, QString>> steps;
        for (const auto& [at, call] : launcher_.calls) {
            const QStringList& a = call.args;
            if (a.value(a.indexOf(QStringLiteral("--serial")) + 1) == QLatin1String(serial))
                steps.emplace_back(at, a.value(a.indexOf(QLatin1String(serial)) + 1));
        }
        return steps;
    }

    // When the module's steps ended by themselves.
    std::vector<Millis> endingsOf(const char* serial) const {
        std::vector<Millis> ends;
        for (const auto& e : launcher_.endings)
            if (e.serial == QLatin1String(serial))
                ends.push_back(e.at);
        return ends;
    }

    VirtualScheduler scheduler_;
    FleetTestRelay relay_{scheduler_, QStringLiteral("127.0.0.1:41001")};
    FleetTestRelay trial_{scheduler_, QStringLiteral("127.0.0.1:41002")};
    InProcessStepLauncher launcher_{scheduler_, {&relay_, &trial_}};
    const Configuration configuration_ = Configuration::defaults();
    QTemporaryDir dir_;
    QByteArray factory_;
    QByteArray site_; // files/site.GZD as SetUp made it
};

TEST_F(FleetInProcess, FailedModulesAreReportedTheOthersVerifiedAndAResumeRedoesOnlyThem) {
    startModule(kGood1, kModulePassword);
    startModule(kGood2, kModulePassword);
    FleetTestModule& refusing = startModule(kRefusing, QStringLiteral("1357"));
    FleetTestModule& absent = startModule(kAbsent, kModulePassword);
    absent.present = false;
    const QString plan =
        writePlan({kHeader, line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kRefusing, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kAbsent, QStringLiteral("files/site.GZD"), kModulePassword)});

    const FleetResult first = fleet(plan, [](CtlFleetOptions& o) {
        o.jobs = 4;
        o.retries = 0;
    });
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    auto rows = summaryRows(first.out);
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("serial"))) << first.out.toStdString();
    ASSERT_EQ(rows.size(), 4u) << first.out.toStdString();
    EXPECT_TRUE(rows["0B1"].startsWith(QStringLiteral("verified "))) << rows["0B1"].toStdString();
    EXPECT_TRUE(rows["SN-0B2"].startsWith(QStringLiteral("verified ")));
    EXPECT_TRUE(
        rows["0B3"].startsWith(QStringLiteral("failed: backup: the module refused the password")))
        << rows["0B3"].toStdString();
    EXPECT_TRUE(rows["0B4"].startsWith(QStringLiteral("failed: backup: the module did not answer")))
        << rows["0B4"].toStdString();
    for (const auto& [serial, row] : rows)
        EXPECT_TRUE(row.endsWith(QStringLiteral(" s"))) << row.toStdString();
    // The totals end the run, on stderr: standard output keeps a line a module.
    EXPECT_TRUE(first.err.endsWith(QStringLiteral("\n2 verified, 2 failed\n")))
        << first.err.toStdString();
    // Four accounts, four jobs: all at once.
    EXPECT_EQ(relay_.largestAtOnce(), 4);
    EXPECT_EQ(relay_.image(kGood1.serial), site_);
    EXPECT_EQ(relay_.image(kRefusing.serial), factory_);

    EXPECT_TRUE(first.err.contains(
        QStringLiteral("lines 2, 3, 4, 5 give 4 modules the same Contact ID account 1234")))
        << first.err.toStdString();
    for (const char* progress :
         {"0B1: started", "0B1: written", "0B1: verified", "SN-0B2: verified",
          "0B3: failed: backup: the module refused", "0B4: started", "0B4: failed: "})
        EXPECT_TRUE(first.err.contains(QLatin1String(progress))) << progress;

    // A log per module with what its sessions printed, and never a password.
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("--serial 0B1 write")));
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("wrote 42 blocks")));
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("are equal")));
    EXPECT_TRUE(log("0B3.log").contains(QStringLiteral("refused the password")));
    EXPECT_TRUE(
        log("0B4.log").contains(QStringLiteral("failed: backup: the module did not answer")));
    for (const char* name : {"0B1.log", "SN-0B2.log", "0B3.log", "0B4.log", "state.csv"}) {
        EXPECT_FALSE(log(name).contains(kModulePassword)) << name;
        EXPECT_FALSE(log(name).contains(QLatin1String(kGood1.serverPassword))) << name;
    }
    // The passwords went beside each step, never on its command line.
    for (const auto& [at, call] : launcher_.calls) {
        EXPECT_FALSE(call.args.join(u' ').contains(kModulePassword));
        EXPECT_FALSE(call.args.join(u' ').contains(QLatin1String(kGood1.serverPassword)));
        EXPECT_EQ(call.modulePassword, kModulePassword);
    }

    // The refusing module now takes the plan's password, the absent one comes up.
    refusing.firmware.setPassword(kModulePassword.toUtf8());
    absent.present = true;
    const FleetResult resumed = fleet(plan, [](CtlFleetOptions& o) {
        o.resume = true;
        o.sameAccount = true;
    });
    EXPECT_FALSE(resumed.err.contains(QStringLiteral("Contact ID account")));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString() << resumed.out.toStdString();
    rows = summaryRows(resumed.out);
    EXPECT_EQ(rows["0B1"].toStdString(), "verified earlier  -");
    EXPECT_EQ(rows["SN-0B2"].toStdString(), "verified earlier  -");
    EXPECT_TRUE(rows["0B3"].startsWith(QStringLiteral("verified "))) << rows["0B3"].toStdString();
    EXPECT_TRUE(rows["0B4"].startsWith(QStringLiteral("verified "))) << rows["0B4"].toStdString();
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("0B1: skipped, verified in an earlier run")));
    EXPECT_FALSE(resumed.err.contains(QStringLiteral("0B1: started")));
    EXPECT_TRUE(resumed.err.endsWith(QStringLiteral("\n2 verified, 2 verified earlier\n")))
        << resumed.err.toStdString();
    EXPECT_EQ(relay_.image(kAbsent.serial), site_);

    // Another file content counts as not verified: only that module runs again.
    QByteArray other = site_;
    other[recordData(other, "ALARMTIME")] = 13;
    writeFile(dir_.filePath(QStringLiteral("other.GZD")), other);
    writePlan({kHeader, line(kGood1, QStringLiteral("other.GZD"), kModulePassword),
               line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword),
               line(kRefusing, QStringLiteral("files/site.GZD"), kModulePassword),
               line(kAbsent, QStringLiteral("files/site.GZD"), kModulePassword)});
    const FleetResult changed = fleet(plan, [](CtlFleetOptions& o) { o.resume = true; });
    EXPECT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    EXPECT_TRUE(changed.err.contains(QStringLiteral("0B1: verified")));
    for (const char* skipped : {"SN-0B2", "0B3", "0B4"})
        EXPECT_TRUE(changed.err.contains(QStringLiteral("%1: skipped").arg(QLatin1String(skipped))))
            << skipped;
    EXPECT_EQ(relay_.image(kGood1.serial), other);
}

TEST_F(FleetInProcess, ResumeSkipsOnlyModulesVerifiedThroughTheSameRelayWithTheSameContent) {
    startModule(kGood1, kModulePassword);
    const QString plan =
        writePlan({kHeader, line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword)});
    const FleetResult first = fleet(plan);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();

    // The state knows the content by its hash alone: no password goes into it.
    const QByteArray digest = QCryptographicHash::hash(site_, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(log("state.csv")
                    .contains(QStringLiteral("%1,256,177,%2,verified")
                                  .arg(relay_.address(), QLatin1String(digest))))
        << log("state.csv").toStdString();

    // A trial run against another relay server (where the module is not) does not count for
    // this one, nor this one for that.
    const FleetResult elsewhere = fleet(
        plan,
        [](CtlFleetOptions& o) {
            o.resume = true;
            o.retries = 0;
        },
        &trial_);
    EXPECT_EQ(elsewhere.exitCode, 1) << elsewhere.out.toStdString();
    EXPECT_TRUE(elsewhere.err.contains(QStringLiteral("0B1: started")));
    EXPECT_FALSE(summaryRows(elsewhere.out)["0B1"].startsWith(QStringLiteral("verified")));
    const FleetResult back = fleet(plan, [](CtlFleetOptions& o) { o.resume = true; });
    EXPECT_EQ(summaryRows(back.out)["0B1"].toStdString(), "verified earlier  -");
}

TEST_F(FleetInProcess, WritesComeFromTheCheckedCopyAndInterruptedWritesAreNeverCountedDone) {
    FleetTestModule& module = startModule(kGood1, kModulePassword);
    const QString plan =
        writePlan({kHeader, line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword)});
    const QString sitePath = dir_.filePath(QStringLiteral("files/site.GZD"));
    QByteArray changed = site_;
    changed[recordData(changed, "ALARMTIME")] = 13;

    // The file changes while the module is written: the run writes and compares what the plan
    // was checked with.
    module.beforeBlock = [&](const QString& command, int block) {
        if (command == QStringLiteral("write") && block == 10)
            writeFile(sitePath, changed);
    };
    const FleetResult written = fleet(plan, [](CtlFleetOptions& o) { o.backup = false; });
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_EQ(relay_.image(kGood1.serial), site_);
    writeFile(sitePath, site_);

    // The module is lost in the middle of the write and stays away: the write is told as cut
    // off, also after a retry that found no module, and is never counted done.
    module.beforeBlock = [&](const QString& command, int block) {
        if (command == QStringLiteral("write") && block == 10)
            module.present = false;
    };
    const FleetResult lost = fleet(plan, [](CtlFleetOptions& o) {
        o.backup = false;
        o.retries = 1;
    });
    EXPECT_EQ(lost.exitCode, 1);
    const QString interrupted =
        QStringLiteral("interrupted during the write: the module may hold a partial configuration");
    EXPECT_TRUE(summaryRows(lost.out)["0B1"].startsWith(interrupted)) << lost.out.toStdString();
    EXPECT_TRUE(lost.err.contains(QStringLiteral("0B1: retry 1 of 1 in 5 s (write: the module was "
                                                 "disconnected")))
        << lost.err.toStdString();
    EXPECT_TRUE(log("state.csv").contains(QStringLiteral(",interrupted")))
        << log("state.csv").toStdString();

    // Not done for --resume.
    module.beforeBlock = {};
    module.present = true;
    const FleetResult resumed = fleet(plan, [](CtlFleetOptions& o) {
        o.resume = true;
        o.backup = false;
    });
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("0B1: started"))) << resumed.err.toStdString();
    EXPECT_TRUE(summaryRows(resumed.out)["0B1"].startsWith(QStringLiteral("verified ")));
    EXPECT_EQ(relay_.image(kGood1.serial), site_);

    // Every run appended to the log, every line with its time stamp.
    EXPECT_EQ(log("0B1.log").count(QStringLiteral(" fleet: files/site.GZD")), 3);
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
    for (const QString& l : log("0B1.log").split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
}

constexpr PlannedModule kDropping{"0C1", "00112233445566778899", 256, 0x0C1};
constexpr PlannedModule kRefusingToo{"0C2", "10112233445566778899", 257, 0x0C2};

TEST_F(FleetInProcess, ALostSessionAndATimeOutAreRetriedWithAGrowingPauseARefusalIsNot) {
    FleetTestModule& dropping = startModule(kDropping, kModulePassword);
    startModule(kRefusingToo, QStringLiteral("1357"));
    const QString plan =
        writePlan({kHeader, line(kDropping, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kRefusingToo, QStringLiteral("files/site.GZD"), kModulePassword)});
    // The module drops in the middle of the write, is still away at the first retry, which
    // runs out of time, and is back for the second.
    std::unique_ptr<Timer> comesBack;
    dropping.beforeBlock = [&](const QString& command, int block) {
        if (command != QStringLiteral("write") || block != 10 || comesBack)
            return;
        dropping.present = false;
        comesBack = scheduler_.createTimer(
            20'000, [&] { dropping.present = true; }, true);
        comesBack->start();
    };
    const FleetResult r = fleet(plan, [](CtlFleetOptions& o) { o.backup = false; });
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const auto rows = summaryRows(r.out);
    EXPECT_TRUE(rows.at(QStringLiteral("0C1")).startsWith(QStringLiteral("verified ")))
        << r.out.toStdString() << r.err.toStdString();
    // The shipped pauses: 5 s, then twice that.
    EXPECT_TRUE(r.err.contains(QStringLiteral("0C1: retry 1 of 2 in 5 s (write: the module was "
                                              "disconnected")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("0C1: retry 2 of 2 in 10 s (write: the module did not answer)")))
        << r.err.toStdString();
    // Each try exactly its pause after the one before ended.
    std::vector<Millis> writes;
    for (const auto& [at, command] : stepsOf(kDropping.serial))
        if (command == QStringLiteral("write"))
            writes.push_back(at);
    const auto ends = endingsOf(kDropping.serial);
    ASSERT_EQ(writes.size(), 3u) << log("0C1.log").toStdString();
    ASSERT_EQ(ends.size(), 4u); // three writes and the compare
    EXPECT_EQ(writes[1] - ends[0], 5'000);
    EXPECT_EQ(writes[2] - ends[1], 10'000);
    EXPECT_EQ(log("0C1.log").count(QStringLiteral("0C1 write ")), 3)
        << log("0C1.log").toStdString();
    EXPECT_EQ(relay_.image(kDropping.serial), site_);

    // A refused password is final at once.
    EXPECT_TRUE(rows.at(QStringLiteral("0C2"))
                    .startsWith(QStringLiteral("failed: write: the module refused the password")))
        << r.out.toStdString();
    EXPECT_FALSE(log("0C2.log").contains(QStringLiteral("retry"))) << log("0C2.log").toStdString();
    EXPECT_EQ(log("0C2.log").count(QStringLiteral("$ zalvo3ctl")), 1);

    // A module that stays away, without retries: failed at once.
    dropping.beforeBlock = {};
    dropping.present = false;
    const FleetResult away = fleet(
        writePlan({kHeader, line(kDropping, QStringLiteral("files/site.GZD"), kModulePassword)}),
        [](CtlFleetOptions& o) {
            o.backup = false;
            o.retries = 0;
        });
    EXPECT_EQ(away.exitCode, 1);
    EXPECT_TRUE(summaryRows(away.out)[QStringLiteral("0C1")].startsWith(
        QStringLiteral("failed: write: the module did not answer")))
        << away.out.toStdString();
    EXPECT_FALSE(away.err.contains(QStringLiteral("retry"))) << away.err.toStdString();
}

TEST_F(FleetInProcess, ADifferenceAfterTheWriteIsNotRetried) {
    // A relay that acknowledges writes it never passes on: the compare finds the old content.
    relay_.swallowWrites = true;
    startModule(kDropping, kModulePassword);
    const FleetResult r = fleet(
        writePlan({kHeader, line(kDropping, QStringLiteral("files/site.GZD"), kModulePassword)}),
        [](CtlFleetOptions& o) { o.backup = false; });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(summaryRows(r.out)[QStringLiteral("0C1")].startsWith(
        QStringLiteral("failed: the module differs from the file after writing")))
        << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(log("0C1.log").contains(QStringLiteral("retry"))) << log("0C1.log").toStdString();
    EXPECT_EQ(log("0C1.log").count(QStringLiteral("$ zalvo3ctl")), 2);
}

TEST_F(FleetInProcess, ModulesOfOneRelayAccountTakeTurnsTheOthersRunAtOnce) {
    // Two modules of account 256 (the same server password), one of account 257.
    constexpr PlannedModule first{"0D1", "00112233445566778899", 256, 0x0D1};
    constexpr PlannedModule second{"0D2", "00112233445566778899", 256, 0x0D2};
    constexpr PlannedModule elsewhere{"0D3", "10112233445566778899", 257, 0x0D3};
    for (const PlannedModule& m : {first, second, elsewhere})
        startModule(m, kModulePassword);
    const FleetResult r =
        fleet(writePlan({kHeader, line(first, QStringLiteral("files/site.GZD"), kModulePassword),
                         line(second, QStringLiteral("files/site.GZD"), kModulePassword),
                         line(elsewhere, QStringLiteral("files/site.GZD"), kModulePassword)}),
              [](CtlFleetOptions& o) {
                  o.jobs = 4;
                  o.sameAccount = true;
              });
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // No session of the account pushed another out; the other account's ran beside them.
    EXPECT_EQ(relay_.overlaps(), 0);
    EXPECT_EQ(relay_.largestAtOnce(), 2);
    // The second module of the account began once the first one's last step had ended.
    const auto ofFirst = stepsOf(first.serial);
    const auto ofSecond = stepsOf(second.serial);
    const auto ofElsewhere = stepsOf(elsewhere.serial);
    ASSERT_EQ(ofFirst.size(), 3u);
    ASSERT_EQ(ofSecond.size(), 3u);
    ASSERT_FALSE(ofElsewhere.empty());
    EXPECT_GE(ofSecond.front().first, endingsOf(first.serial).back());
    EXPECT_EQ(ofElsewhere.front().first, ofFirst.front().first);
    for (const PlannedModule& m : {first, second, elsewhere})
        EXPECT_EQ(relay_.image(m.serial), site_) << m.serial;
}

// The lines of a CSV report after its byte order mark (no field of these holds a comma or a
// quote).
QList<QStringList> csvRows(const QString& path) {
    QList<QStringList> rows;
    const QByteArray bytes = contents(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString();
    for (const QString& line :
         QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(u',');
    return rows;
}

TEST_F(FleetInProcess, TheReportHoldsALineAModuleAndIsRewrittenAfterEach) {
    startModule(kDropping, kModulePassword);
    FleetTestModule& refusing = startModule(kRefusingToo, QStringLiteral("1357"));
    const QString plan = dir_.filePath(QStringLiteral("plan.csv"));
    // A label a spreadsheet would take for a formula.
    writeFile(plan, (kHeader + QStringLiteral(",label\n%1,%2,files/site.GZD,%3,Main St 5\n"
                                              "%4,%5,files/site.GZD,%3,=SUM(A1)\n")
                                   .arg(QLatin1String(kDropping.serial),
                                        QLatin1String(kDropping.serverPassword), kModulePassword,
                                        QLatin1String(kRefusingToo.serial),
                                        QLatin1String(kRefusingToo.serverPassword)))
                        .toUtf8());
    const QString csv = dir_.filePath(QStringLiteral("report.csv"));
    const FleetResult r = fleet(plan, [&](CtlFleetOptions& o) { o.report = csv; });
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QList<QStringList> rows = csvRows(csv);
    ASSERT_EQ(rows.size(), 3) << contents(csv).toStdString();
    EXPECT_EQ(rows[0].join(u',').toStdString(),
              "time,serial,account,label,type,firmware,data_version,sha256,backup,result,"
              "duration_s,attempts,site,slot");
    const QString siteDigest =
        QString::fromLatin1(QCryptographicHash::hash(site_, QCryptographicHash::Sha256).toHex());
    const QStringList& written = rows[1];
    ASSERT_EQ(written.size(), 14);
    EXPECT_TRUE(QDateTime::fromString(written[0], Qt::ISODate).isValid())
        << written[0].toStdString();
    EXPECT_EQ(written.mid(1, 7).join(u'|').toStdString(),
              "0C1|256|Main St 5|GPRS Zalvo3|GPRS Zalvo3 v2.04|110|" + siteDigest.toStdString());
    // The backup is what the module held before.
    EXPECT_EQ(contents(written[8]), factory_) << written[8].toStdString();
    EXPECT_EQ(written[9].toStdString(), "verified");
    EXPECT_GT(written[10].toDouble(), 0.0);
    EXPECT_EQ(written[11].toStdString(), "1");
    // Nothing written, no backup: the identity is known all the same.
    const QStringList& refused = rows[2];
    EXPECT_EQ(refused.mid(1, 9).join(u'|').toStdString(),
              "0C2|257|'=SUM(A1)|GPRS Zalvo3|GPRS Zalvo3 v2.04|110|||failed: backup: "
              "the module refused the password");

    // As JSON, after a compare only.
    const QString json = dir_.filePath(QStringLiteral("report.json"));
    const FleetResult verified = fleet(plan, [&](CtlFleetOptions& o) {
        o.verifyOnly = true;
        o.report = json;
    });
    EXPECT_EQ(verified.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(contents(json)).object();
    EXPECT_EQ(report.value(QStringLiteral("plan")).toString(), plan);
    const QJsonArray modules = report.value(QStringLiteral("modules")).toArray();
    ASSERT_EQ(modules.size(), 2) << contents(json).toStdString();
    const QJsonObject firstModule = modules[0].toObject();
    EXPECT_EQ(firstModule.value(QStringLiteral("label")).toString().toStdString(), "Main St 5");
    EXPECT_EQ(firstModule.value(QStringLiteral("result")).toString().toStdString(), "verified");
    EXPECT_EQ(firstModule.value(QStringLiteral("sha256")).toString(), siteDigest);
    EXPECT_EQ(firstModule.value(QStringLiteral("data_version")).toString().toStdString(), "110");
    EXPECT_TRUE(firstModule.value(QStringLiteral("backup")).isNull());
    EXPECT_EQ(modules[1].toObject().value(QStringLiteral("label")).toString().toStdString(),
              "=SUM(A1)");

    // One job at a time: while the second module is read, the report already holds the first.
    refusing.firmware.setPassword(kModulePassword.toUtf8());
    const QString cut = dir_.filePath(QStringLiteral("cut.csv"));
    QList<QStringList> whileRunning;
    refusing.beforeBlock = [&](const QString&, int block) {
        if (block == 0 && whileRunning.isEmpty())
            whileRunning = csvRows(cut);
    };
    const FleetResult oneByOne = fleet(plan, [&](CtlFleetOptions& o) {
        o.jobs = 1;
        o.report = cut;
    });
    EXPECT_EQ(oneByOne.exitCode, 0) << oneByOne.err.toStdString();
    ASSERT_EQ(whileRunning.size(), 2) << "the report came only at the end";
    EXPECT_EQ(whileRunning[1].value(1).toStdString(), "0C1");
    EXPECT_EQ(whileRunning[1].value(9).toStdString(), "verified");
    EXPECT_EQ(csvRows(cut).size(), 3);
}

TEST_F(FleetInProcess, ModulesAreBackedUpBeforeTheWriteCollectedAndVerifiedAlone) {
    startModule(kGood1, kModulePassword);
    startModule(kGood2, kModulePassword);
    const QString plan =
        writePlan({kHeader, line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword)});
    const QDir work(dir_.filePath(QStringLiteral("plan.csv.fleet")));
    const auto images = [&](const char* folder, const char* serial) {
        return QDir(work.filePath(QLatin1String(folder)))
            .entryList({QStringLiteral("%1-*.GZD").arg(QLatin1String(serial))});
    };
    static const QRegularExpression named(QStringLiteral("^[A-Z0-9-]+-\\d{8}T\\d{6}Z\\.GZD$"));

    // An audit: what the modules hold, read and kept, nothing written.
    const FleetResult collected = fleet(plan, [](CtlFleetOptions& o) { o.collect = true; });
    EXPECT_EQ(collected.exitCode, 0) << collected.err.toStdString();
    EXPECT_EQ(summaryRows(collected.out)["0B1"].section(u' ', 0, 0).toStdString(), "collected");
    for (const char* serial : {"0B1", "SN-0B2"}) {
        const QStringList files = images("collected", serial);
        ASSERT_EQ(files.size(), 1) << serial;
        EXPECT_TRUE(named.match(files.first()).hasMatch()) << files.first().toStdString();
        EXPECT_EQ(contents(work.filePath(QStringLiteral("collected/") + files.first())), factory_);
        EXPECT_EQ(relay_.image(serial), factory_);
    }

    // Only a compare: the modules do not hold the plan's file yet.
    const FleetResult before = fleet(plan, [](CtlFleetOptions& o) { o.verifyOnly = true; });
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_TRUE(summaryRows(before.out)["0B1"].startsWith(
        QStringLiteral("failed: the module differs from the file")))
        << before.out.toStdString();
    EXPECT_FALSE(work.exists(QStringLiteral("backup")));
    EXPECT_EQ(relay_.image(kGood1.serial), factory_);

    // The write keeps what the module held.
    const FleetResult written = fleet(plan);
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    const QStringList backups = images("backup", "0B1");
    ASSERT_EQ(backups.size(), 1);
    const QString backup = work.filePath(QStringLiteral("backup/") + backups.first());
    EXPECT_EQ(contents(backup), factory_);
    EXPECT_FALSE(QFileInfo(backup).permissions() & (QFile::ReadGroup | QFile::ReadOther));
    EXPECT_TRUE(written.err.contains(QStringLiteral("0B1: backup in ") + backup));
    EXPECT_EQ(images("backup", "SN-0B2").size(), 1);
    // Read before written, for each module.
    const auto steps = stepsOf(kGood1.serial);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[steps.size() - 3].second.toStdString(), "read");
    EXPECT_EQ(steps[steps.size() - 2].second.toStdString(), "write");
    EXPECT_EQ(steps[steps.size() - 1].second.toStdString(), "compare");

    const FleetResult after = fleet(plan, [](CtlFleetOptions& o) { o.verifyOnly = true; });
    EXPECT_EQ(after.exitCode, 0) << after.out.toStdString();
    const FleetResult noBackup = fleet(plan, [](CtlFleetOptions& o) { o.backup = false; });
    EXPECT_EQ(noBackup.exitCode, 0);
    EXPECT_EQ(images("backup", "0B1").size(), 1);
}

TEST_F(FleetInProcess, PerModuleValuesOfThePlanReachEachModule) {
    startModule(kGood1, kModulePassword);
    startModule(kGood2, kModulePassword);
    const FleetResult r =
        fleet(writePlan({kHeader + QStringLiteral(",CTID_ACCOUNT,PHONE_NUMBERS.1,EVENT_SMS.2"),
                         line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword) +
                             QStringLiteral(",0B01,+36701111111,"),
                         line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword) +
                             QStringLiteral(",0B02,+36702222222,Zone 1 back")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Contact ID account"))) << r.err.toStdString();

    // Each module holds the plan's file with its own row's values and nothing else changed.
    const struct {
        PlannedModule module;
        QStringList values;
    } expected[] = {
        {kGood1,
         {QStringLiteral("CTID_ACCOUNT=0B01"), QStringLiteral("PHONE_NUMBERS.1=+36701111111")}},
        {kGood2,
         {QStringLiteral("CTID_ACCOUNT=0B02"), QStringLiteral("PHONE_NUMBERS.1=+36702222222"),
          QStringLiteral("EVENT_SMS.2=Zone 1 back")}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.module.serial);
        ParameterImage image;
        image.loadBytes(site_);
        for (const QString& value : e.values)
            ASSERT_FALSE(
                setParameterValue(image, value.section(u'=', 0, 0), value.section(u'=', 1)));
        EXPECT_EQ(relay_.image(e.module.serial), image.image());
        EXPECT_NE(relay_.image(e.module.serial), site_);
    }
}

TEST_F(FleetInProcess, PlansFromRegionalSpreadsheetsWorkAndTheWorkFolderIsPrivate) {
    startModule(kGood1, kModulePassword);
    // A file name outside ASCII, as the Windows-1250 plan spells it.
    writeFile(dir_.filePath(QStringLiteral("s\u00FAbor-\u010D.GZD")), site_);
    const QByteArray password = kModulePassword.toUtf8();
    const struct {
        const char* what;
        QByteArray plan;
    } cases[] = {
        {"UTF-8 with a byte order mark, semicolons, CRLF, spaces around every field",
         "\xEF\xBB\xBF serial ; server_password ; file ; module_password \r\n"
         " 0B1 ; 00112233445566778899 ; files/site.GZD ; " +
             password + " \r\n"},
        {"Windows-1250, semicolons, CRLF", "serial;server_password;file;module_password\r\n"
                                           "0B1;00112233445566778899;s\xFA"
                                           "bor-\xE8.GZD;" +
                                               password + "\r\n"},
        {"UTF-8 without a byte order mark, commas, quoted fields",
         "serial,server_password,file,module_password\n"
         "\"0B1\", 00112233445566778899 ,\"s\xC3\xBA"
         "bor-\xC4\x8D.GZD\",\t" +
             password + "\n"},
    };
    const QString plan = dir_.filePath(QStringLiteral("plan.csv"));
    const QString work = plan + QStringLiteral(".fleet");
    // A work folder from before, open to everybody.
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QFile::setPermissions(work, QFileDevice::Permissions(0x7777)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(plan, c.plan);
        ASSERT_TRUE(QFile::setPermissions(plan, QFile::ReadOwner | QFile::WriteOwner));
        const QString report = dir_.filePath(QStringLiteral("report.csv"));
        const FleetResult r = fleet(plan, [&](CtlFleetOptions& o) { o.report = report; });
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(summaryRows(r.out)["0B1"].startsWith(QStringLiteral("verified ")))
            << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("warning"))) << r.err.toStdString();
        // The report in the plan's separator, UTF-8 marked as such: the spreadsheet that saved
        // the plan opens it in columns.
        const QByteArray separator = c.plan.contains(';') ? ";" : ",";
        EXPECT_TRUE(contents(report).startsWith("\xEF\xBB\xBFtime" + separator + "serial" +
                                                separator + "account"))
            << contents(report).left(40).toStdString();
    }
    EXPECT_EQ(QFileInfo(work).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadUser |
                                                 QFile::WriteUser | QFile::ExeUser);
    const auto logPermissions = QFileInfo(work + QStringLiteral("/0B1.log")).permissions();
    EXPECT_FALSE(logPermissions & (QFile::ReadGroup | QFile::ReadOther));

    // A plan others may read holds their passwords too: said before the run.
    ASSERT_TRUE(QFile::setPermissions(plan, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    const FleetResult open = fleet(plan);
    EXPECT_EQ(open.exitCode, 0);
    EXPECT_TRUE(open.err.contains(
        QStringLiteral("warning: %1 holds passwords and other users of this machine may read it")
            .arg(plan)))
        << open.err.toStdString();
}

TEST_F(FleetInProcess, ModuleTextsCannotUpsetTheSummaryTheLogsOrTheirNames) {
    // A serial number with an escape sequence and wide characters, which a terminal would act
    // on and which take two columns each.
    const QString odd =
        QStringLiteral("\x1b[31m\u7AD9\u70B9\u7AD9\u70B9") + QLatin1String(kRefusing.serial);
    startModule(kGood1, kModulePassword);
    relay_.add(odd, QLatin1String(kRefusing.serverPassword), QStringLiteral("1357"));
    const FleetResult r =
        fleet(writePlan({kHeader, line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword),
                         QStringLiteral("%1,%2,files/site.GZD,%3")
                             .arg(odd, QLatin1String(kRefusing.serverPassword), kModulePassword)}));
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    // "\x1b[31m" takes 8 columns, the four wide characters 8, "0B3" 3: 19 in all.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("serial") + QString(13 + 2, u' ') +
                                    QStringLiteral("result")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0B1") + QString(16 + 2, u' ') +
                                    QStringLiteral("verified")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\\x1b[31m\u7AD9\u70B9\u7AD9\u70B90B3  failed")))
        << lines[2].toStdString();
    EXPECT_FALSE(r.out.contains(QChar(0x1b)));
    EXPECT_FALSE(r.err.contains(QChar(0x1b)));

    // Its log: a name of letters, digits, "-" and "_" only, the escape written out.
    const QStringList logs =
        QDir(dir_.filePath(QStringLiteral("plan.csv.fleet"))).entryList({QStringLiteral("*.log")});
    EXPECT_EQ(logs, (QStringList{QStringLiteral("0B1.log"), QStringLiteral("__31m____0B3.log")}));
    const QString oddLog = log("__31m____0B3.log");
    EXPECT_TRUE(oddLog.contains(QStringLiteral("--serial \\x1b[31m"))) << oddLog.toStdString();
    EXPECT_FALSE(oddLog.contains(QChar(0x1b)));
}

} // namespace
