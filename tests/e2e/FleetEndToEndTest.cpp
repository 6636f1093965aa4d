// zalvo3ctl fleet: a plan of modules written and verified through the relay emulator, with a
// module that refuses its password and one that never answers; a resumed run; bad plans.

#include <ProgramRunner.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace zalvo::test;

namespace {

// The accounts come from the first byte of the server password (00 -> 256, 10 -> 257, ...):
// each module in an account of its own, so that their sessions run at the same time.
struct PlannedModule {
    const char* serial;
    const char* serverPassword;
    int account;
    int unit;
};
constexpr PlannedModule kGood1{"0B1", "00112233445566778899", 256, 0x0B1};
constexpr PlannedModule kGood2{"SN-0B2", "10112233445566778899", 257, 0x0B2};
constexpr PlannedModule kRefusing{"0B3", "20112233445566778899", 258, 0x0B3};
constexpr PlannedModule kAbsent{"0B4", "30112233445566778899", 259, 0x0B4};

// Not hexadecimal, so that no hash in the state file can hold it by chance.
const QString kModulePassword = QStringLiteral("Kx7#pw");

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int recordData(const QByteArray& image, const char* name) {
    const QByteArray key = QByteArray(name).leftJustified(15, ' ', true);
    int pos = 64;
    while (pos + 19 <= image.size() && image[pos] != 0) {
        const auto u = [&](int i) { return static_cast<unsigned char>(image[pos + i]); };
        if (image.mid(pos, 15) == key)
            return pos + 19;
        pos += 19 + u(16) * (u(17) * 256 + u(18));
    }
    return -1;
}

// serial -> the rest of its summary line.
std::map<QString, QString> summaryRows(const QString& out) {
    std::map<QString, QString> rows;
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString serial = lines[i].section(u' ', 0, 0);
        rows[serial] = lines[i].mid(serial.size()).trimmed();
    }
    return rows;
}

class FleetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(relay_.started());
        ASSERT_TRUE(dir_.isValid());
        const ProgramResult read =
            runProgram(QStringLiteral("zalvo3ctl"),
                       {QStringLiteral("--simulate"), QStringLiteral("read"), QStringLiteral("-o"),
                        dir_.filePath(QStringLiteral("factory.GZD"))});
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        image_ = contents(dir_.filePath(QStringLiteral("factory.GZD")));
        // The file the modules get differs from what they hold, so that the write matters.
        QByteArray site = image_;
        const int alarmTime = recordData(site, "ALARMTIME");
        ASSERT_GT(alarmTime, 0);
        site[alarmTime] = 12;
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("files")));
        writeFile(dir_.filePath(QStringLiteral("files/site.GZD")), site);
    }

    void startModule(const PlannedModule& m, const QString& password) {
        modules_[m.unit] = std::make_unique<ModsimProcess>(
            QStringList{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--account"),
                        QString::number(m.account), QStringLiteral("--unit"),
                        QString::number(m.unit), QStringLiteral("--password"), password});
        ASSERT_TRUE(modules_[m.unit]->started());
        ASSERT_TRUE(
            relay_.waitForLog(QStringLiteral("connect %1/%2 (").arg(m.account).arg(m.unit)));
    }

    QString writePlan(const QStringList& lines) {
        const QString path = dir_.filePath(QStringLiteral("plan.csv"));
        writeFile(path, lines.join(u'\n').toUtf8() + '\n');
        return path;
    }

    static QString line(const PlannedModule& m, const QString& file, const QString& password) {
        return QStringLiteral("%1,%2,%3,%4")
            .arg(QString::fromLatin1(m.serial), QString::fromLatin1(m.serverPassword), file,
                 password);
    }

    ProgramResult fleet(const QString& plan, QStringList extra = {}) {
        return runProgram(QStringLiteral("zalvo3ctl"),
                          QStringList{QStringLiteral("--relay"), relay_.address(),
                                      QStringLiteral("fleet"), plan} +
                              extra,
                          300000);
    }

    QString log(const char* name) const {
        return QString::fromUtf8(
            contents(dir_.filePath(QStringLiteral("plan.csv.fleet/%1").arg(QLatin1String(name)))));
    }

    RelaysimProcess relay_;
    std::map<int, std::unique_ptr<ModsimProcess>> modules_;
    QTemporaryDir dir_;
    QByteArray image_;
};

TEST_F(FleetEndToEnd, FailedModulesAreReportedTheOthersVerifiedAndAResumeRedoesOnlyThem) {
    startModule(kGood1, kModulePassword);
    startModule(kGood2, kModulePassword);
    startModule(kRefusing, QStringLiteral("1357"));
    // kAbsent has no emulator: its session finds no module behind the relay.
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kRefusing, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kAbsent, QStringLiteral("files/site.GZD"), kModulePassword)});

    const ProgramResult first = fleet(plan, {QStringLiteral("--jobs"), QStringLiteral("4")});
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    auto rows = summaryRows(first.out);
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("serial"))) << first.out.toStdString();
    ASSERT_EQ(rows.size(), 4u) << first.out.toStdString();
    EXPECT_TRUE(rows["0B1"].startsWith(QStringLiteral("verified "))) << rows["0B1"].toStdString();
    EXPECT_TRUE(rows["SN-0B2"].startsWith(QStringLiteral("verified ")));
    EXPECT_TRUE(
        rows["0B3"].startsWith(QStringLiteral("failed: write: the module refused the password")))
        << rows["0B3"].toStdString();
    EXPECT_TRUE(rows["0B4"].startsWith(QStringLiteral("failed: "))) << rows["0B4"].toStdString();
    for (const auto& [serial, row] : rows)
        EXPECT_TRUE(row.endsWith(QStringLiteral(" s"))) << row.toStdString();

    for (const char* progress :
         {"0B1: started", "0B1: written", "0B1: verified", "SN-0B2: verified",
          "0B3: failed: write: the module refused", "0B4: started", "0B4: failed: "})
        EXPECT_TRUE(first.err.contains(QLatin1String(progress))) << progress;

    // A log per module with what its sessions printed, and never a password.
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("--serial 0B1 write")));
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("wrote 42 blocks")));
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("are equal")));
    EXPECT_TRUE(log("0B3.log").contains(QStringLiteral("refused the password")));
    EXPECT_FALSE(log("0B4.log").isEmpty());
    for (const char* name : {"0B1.log", "SN-0B2.log", "0B3.log", "0B4.log", "state.csv"}) {
        EXPECT_FALSE(log(name).contains(kModulePassword)) << name;
        EXPECT_FALSE(log(name).contains(QLatin1String(kGood1.serverPassword))) << name;
    }

    // The refusing module now takes the plan's password, the absent one comes up.
    modules_.erase(kRefusing.unit);
    startModule(kRefusing, kModulePassword);
    startModule(kAbsent, kModulePassword);
    const ProgramResult resumed = fleet(plan, {QStringLiteral("--resume")});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString() << resumed.out.toStdString();
    rows = summaryRows(resumed.out);
    EXPECT_EQ(rows["0B1"].toStdString(), "verified earlier  -");
    EXPECT_EQ(rows["SN-0B2"].toStdString(), "verified earlier  -");
    EXPECT_TRUE(rows["0B3"].startsWith(QStringLiteral("verified "))) << rows["0B3"].toStdString();
    EXPECT_TRUE(rows["0B4"].startsWith(QStringLiteral("verified "))) << rows["0B4"].toStdString();
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("0B1: skipped, verified in an earlier run")));
    EXPECT_FALSE(resumed.err.contains(QStringLiteral("0B1: started")));

    // Another file content counts as not verified: only that module runs again.
    QByteArray other = contents(dir_.filePath(QStringLiteral("files/site.GZD")));
    other[recordData(other, "ALARMTIME")] = 13;
    writeFile(dir_.filePath(QStringLiteral("other.GZD")), other);
    writePlan({QStringLiteral("serial,server_password,file,module_password"),
               line(kGood1, QStringLiteral("other.GZD"), kModulePassword),
               line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword),
               line(kRefusing, QStringLiteral("files/site.GZD"), kModulePassword),
               line(kAbsent, QStringLiteral("files/site.GZD"), kModulePassword)});
    const ProgramResult changed = fleet(plan, {QStringLiteral("--resume")});
    EXPECT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    EXPECT_TRUE(changed.err.contains(QStringLiteral("0B1: verified")));
    for (const char* skipped : {"SN-0B2", "0B3", "0B4"})
        EXPECT_TRUE(changed.err.contains(QStringLiteral("%1: skipped").arg(QLatin1String(skipped))))
            << skipped;
}

TEST_F(FleetEndToEnd, BadPlansAreRefusedWithTheirLineBeforeAnyConnection) {
    const QString header = QStringLiteral("serial,server_password,file,module_password");
    const QString good = line(kGood1, QStringLiteral("files/site.GZD"), {});
    writeFile(dir_.filePath(QStringLiteral("short.GZD")), image_.left(30));
    const struct {
        QStringList lines;
        const char* what;
    } cases[] = {
        {{QStringLiteral("serial,file"), good}, "plan.csv:1: the plan must start with the header"},
        {{header}, "plan.csv:2: the plan names no module"},
        {{header, good, QStringLiteral("0B2,00112233445566778899")}, "plan.csv:3: 2 columns"},
        {{header, good, QStringLiteral("0B2,00112233,files/site.GZD,")},
         "plan.csv:3: the server password is not 20 hexadecimal digits"},
        {{header, QStringLiteral("X,00112233445566778899,files/site.GZD,")},
         "plan.csv:2: serial number \"X\" gives no module"},
        {{header, good, QStringLiteral("0B2,00112233445566778899,files/none.GZD,")},
         "plan.csv:3: "},
        {{header, good, QStringLiteral("0B2,00112233445566778899,short.GZD,")}, "plan.csv:3: "},
        {{header, good, QStringLiteral("SN 0B1,00112233445566778899,files/site.GZD,")},
         "plan.csv:3: module SN 0B1 of account 256 is in the plan twice"},
        {{header, QStringLiteral("0B2,00112233445566778899,\"files/site.GZD,")},
         "plan.csv:2: a quoted field is not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString plan = writePlan(c.lines);
        const ProgramResult r = fleet(plan);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.what))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(plan + QStringLiteral(".fleet")));
    }
    EXPECT_FALSE(relay_.waitForLog(QStringLiteral("connect "), 200))
        << "a bad plan reached the relay";
}

TEST_F(FleetEndToEnd, UsageErrorsExitWithTwo) {
    const QString plan = writePlan({QStringLiteral("serial,server_password,file,module_password"),
                                    line(kGood1, QStringLiteral("files/site.GZD"), {})});
    const struct {
        QStringList args;
        const char* what;
    } cases[] = {
        {{QStringLiteral("fleet"), plan}, "fleet needs --relay HOST:PORT"},
        {{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--jobs"),
          QStringLiteral("0"), QStringLiteral("fleet"), plan},
         "--jobs needs a number from 1 to 64"},
        {{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--serial"),
          QStringLiteral("0B1"), QStringLiteral("fleet"), plan},
         "fleet takes the serial numbers and passwords from its plan"},
        {{QStringLiteral("--simulate"), QStringLiteral("--resume"), QStringLiteral("identity")},
         "--jobs and --resume go with fleet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = runProgram(QStringLiteral("zalvo3ctl"), c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.what))) << r.err.toStdString();
    }
}

} // namespace
