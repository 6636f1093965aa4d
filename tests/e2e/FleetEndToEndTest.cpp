// zalvo3ctl fleet: a plan of modules written and verified through the relay emulator, with a
// module that refuses its password and one that never answers; a resumed run; bad plans.

#include "FleetTestFiles.h"

#include <ProgramRunner.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

using namespace zalvo::test;

namespace {

constexpr PlannedModule kGood1{"0B1", "00112233445566778899", 256, 0x0B1};
constexpr PlannedModule kGood2{"SN-0B2", "10112233445566778899", 257, 0x0B2};
constexpr PlannedModule kRefusing{"0B3", "20112233445566778899", 258, 0x0B3};
constexpr PlannedModule kAbsent{"0B4", "30112233445566778899", 259, 0x0B4};

// Not hexadecimal, so that no hash in the state file can hold it by chance.
const QString kModulePassword = QStringLiteral("Kx7#pw");

// The processes whose parent is `parent`, from /proc.
std::set<int> childrenOf(qint64 parent) {
    std::set<int> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
        // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent)
            children.insert(pid);
    }
    return children;
}

bool running(int pid) {
    const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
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
        site_ = site;
    }

    void startModule(const PlannedModule& m, const QString& password) {
        startModule(relay_, m, password);
    }

    void startModule(RelaysimProcess& relay, const PlannedModule& m, const QString& password) {
        modules_[m.unit] = std::make_unique<ModsimProcess>(
            QStringList{QStringLiteral("--relay"), relay.address(), QStringLiteral("--account"),
                        QString::number(m.account), QStringLiteral("--unit"),
                        QString::number(m.unit), QStringLiteral("--password"), password});
        ASSERT_TRUE(modules_[m.unit]->started());
        ASSERT_TRUE(relay.waitForLog(QStringLiteral("connect %1/%2 (").arg(m.account).arg(m.unit)));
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
        return fleetThrough(relay_, plan, extra);
    }

    static ProgramResult fleetThrough(RelaysimProcess& relay, const QString& plan,
                                      QStringList extra = {}) {
        return runProgram(
            QStringLiteral("zalvo3ctl"),
            QStringList{QStringLiteral("--relay"), relay.address(), QStringLiteral("fleet"), plan} +
                extra,
            300000);
    }

    // A fleet run that the test watches and disturbs while it runs.
    static std::unique_ptr<QProcess> startFleet(RelaysimProcess& relay, const QString& plan,
                                                const QStringList& extra = {}) {
        auto process = std::make_unique<QProcess>();
        process->start(
            programPath(QStringLiteral("zalvo3ctl")),
            QStringList{QStringLiteral("--relay"), relay.address(), QStringLiteral("fleet"), plan} +
                extra);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits (bounded) until the module's log holds `text` `times` times.
    bool waitForLog(const char* name, const QString& text, int times, QProcess& running,
                    int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (log(name).count(text) < times) {
            if (clock.elapsed() > timeoutMs || running.state() == QProcess::NotRunning)
                return false;
            running.waitForFinished(20);
        }
        return true;
    }

    QString log(const char* name) const {
        return QString::fromUtf8(
            contents(dir_.filePath(QStringLiteral("plan.csv.fleet/%1").arg(QLatin1String(name)))));
    }

    RelaysimProcess relay_;
    std::map<int, std::unique_ptr<ModsimProcess>> modules_;
    QTemporaryDir dir_;
    QByteArray image_;
    QByteArray site_; // files/site.GZD as SetUp made it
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

    // No retries: the absent module would only be waited for longer.
    const ProgramResult first = fleet(plan, {QStringLiteral("--jobs"), QStringLiteral("4"),
                                             QStringLiteral("--retries"), QStringLiteral("0")});
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    auto rows = summaryRows(first.out);
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("serial"))) << first.out.toStdString();
    ASSERT_EQ(rows.size(), 4u) << first.out.toStdString();
    EXPECT_TRUE(rows["0B1"].startsWith(QStringLiteral("verified "))) << rows["0B1"].toStdString();
    EXPECT_TRUE(rows["SN-0B2"].startsWith(QStringLiteral("verified ")));
    EXPECT_TRUE(
        rows["0B3"].startsWith(QStringLiteral("failed: backup: the module refused the password")))
        << rows["0B3"].toStdString();
    EXPECT_TRUE(rows["0B4"].startsWith(QStringLiteral("failed: "))) << rows["0B4"].toStdString();
    for (const auto& [serial, row] : rows)
        EXPECT_TRUE(row.endsWith(QStringLiteral(" s"))) << row.toStdString();
    // The totals end the run, on stderr: standard output keeps a line a module.
    EXPECT_TRUE(first.err.endsWith(QStringLiteral("\n2 verified, 2 failed\n")))
        << first.err.toStdString();

    // One file for four modules gives them all its Contact ID account: said, not refused.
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
    EXPECT_FALSE(log("0B4.log").isEmpty());
    for (const char* name : {"0B1.log", "SN-0B2.log", "0B3.log", "0B4.log", "state.csv"}) {
        EXPECT_FALSE(log(name).contains(kModulePassword)) << name;
        EXPECT_FALSE(log(name).contains(QLatin1String(kGood1.serverPassword))) << name;
    }

    // The refusing module now takes the plan's password, the absent one comes up.
    modules_.erase(kRefusing.unit);
    startModule(kRefusing, kModulePassword);
    startModule(kAbsent, kModulePassword);
    const ProgramResult resumed =
        fleet(plan, {QStringLiteral("--resume"), QStringLiteral("--same-account")});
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

TEST_F(FleetEndToEnd, ResumeSkipsOnlyModulesVerifiedThroughTheSameRelayWithTheSameContent) {
    startModule(kGood1, kModulePassword);
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword)});
    const ProgramResult first = fleet(plan);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();

    // The state knows the content by its hash alone: no password goes into it.
    const QByteArray digest = QCryptographicHash::hash(site_, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(log("state.csv")
                    .contains(QStringLiteral("%1,256,177,%2,verified")
                                  .arg(relay_.address(), QLatin1String(digest))))
        << log("state.csv").toStdString();

    // A trial run against another relay server (where the module is not) does not count for
    // this one, nor this one for that. (Not tried again: the module is not coming.)
    RelaysimProcess trial;
    ASSERT_TRUE(trial.started());
    const ProgramResult elsewhere = fleetThrough(
        trial, plan,
        {QStringLiteral("--resume"), QStringLiteral("--retries"), QStringLiteral("0")});
    EXPECT_EQ(elsewhere.exitCode, 1) << elsewhere.out.toStdString();
    EXPECT_TRUE(elsewhere.err.contains(QStringLiteral("0B1: started")));
    EXPECT_FALSE(summaryRows(elsewhere.out)["0B1"].startsWith(QStringLiteral("verified")));
    const ProgramResult back = fleet(plan, {QStringLiteral("--resume")});
    EXPECT_EQ(summaryRows(back.out)["0B1"].toStdString(), "verified earlier  -");
}

TEST_F(FleetEndToEnd, WritesComeFromTheCheckedCopyAndInterruptedWritesAreNeverCountedDone) {
    // A slow relay, so that the test can act while a write is under way.
    RelaysimProcess slow({QStringLiteral("--delay"), QStringLiteral("50")});
    ASSERT_TRUE(slow.started());
    startModule(slow, kGood1, kModulePassword);
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword)});
    const QString sitePath = dir_.filePath(QStringLiteral("files/site.GZD"));
    QByteArray changed = site_;
    changed[recordData(changed, "ALARMTIME")] = 13;
    const QString progress = QStringLiteral("write block 10/42");

    // The file changes while the module is written: the run writes and compares what the plan
    // was checked with.
    auto run = startFleet(slow, plan, {QStringLiteral("--no-backup")});
    ASSERT_TRUE(waitForLog("0B1.log", progress, 1, *run)) << log("0B1.log").toStdString();
    writeFile(sitePath, changed);
    ASSERT_TRUE(run->waitForFinished(120000));
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    writeFile(dir_.filePath(QStringLiteral("checked.GZD")), site_);
    // Through the slow relay a loaded machine may miss a block: a second try then.
    ProgramResult held;
    for (int attempt = 0; attempt < 2 && held.exitCode != 0 && held.exitCode != 1; ++attempt)
        held = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("--relay"), slow.address(), QStringLiteral("--serial"),
             QLatin1String(kGood1.serial), QStringLiteral("compare"),
             dir_.filePath(QStringLiteral("checked.GZD"))},
            120000,
            {QStringLiteral("ZALVO3_SERVER_PASSWORD=%1").arg(QLatin1String(kGood1.serverPassword)),
             QStringLiteral("ZALVO3_PASSWORD=") + kModulePassword});
    EXPECT_EQ(held.exitCode, 0) << held.out.toStdString() << held.err.toStdString();
    writeFile(sitePath, site_);

    // kill -9 of the fleet in the middle of a write: its child ends with it, and the module,
    // verified before, is no longer counted done.
    run = startFleet(slow, plan, {QStringLiteral("--no-backup")});
    ASSERT_TRUE(waitForLog("0B1.log", progress, 2, *run));
    const std::set<int> children = childrenOf(run->processId());
    ASSERT_FALSE(children.empty());
    ::kill(static_cast<pid_t>(run->processId()), SIGKILL);
    ASSERT_TRUE(run->waitForFinished(5000));
    // Within a bound shorter than the ten blocks after which an orphan would next print and
    // die of the closed pipe.
    for (const int child : children) {
        QElapsedTimer clock;
        clock.start();
        while (running(child) && clock.elapsed() < 1500)
            run->waitForFinished(20);
        EXPECT_FALSE(running(child)) << "child " << child << " outlived the fleet";
    }
    EXPECT_FALSE(log("state.csv").contains(QStringLiteral(",verified")))
        << log("state.csv").toStdString();

    // Ctrl+C during the write.
    run = startFleet(slow, plan, {QStringLiteral("--no-backup")});
    ASSERT_TRUE(waitForLog("0B1.log", progress, 3, *run));
    ::kill(static_cast<pid_t>(run->processId()), SIGINT);
    ASSERT_TRUE(run->waitForFinished(20000));
    EXPECT_EQ(run->exitCode(), 1);
    const QString interrupted =
        QStringLiteral("interrupted during the write: the module may hold a partial configuration");
    const QString stopped = QString::fromUtf8(run->readAllStandardOutput());
    EXPECT_TRUE(summaryRows(stopped)["0B1"].startsWith(interrupted)) << stopped.toStdString();
    EXPECT_TRUE(log("state.csv").contains(QStringLiteral(",interrupted")));

    // The module is lost in the middle of the write (and not waited for).
    run = startFleet(
        slow, plan,
        {QStringLiteral("--no-backup"), QStringLiteral("--retries"), QStringLiteral("0")});
    ASSERT_TRUE(waitForLog("0B1.log", progress, 4, *run));
    modules_.erase(kGood1.unit);
    ASSERT_TRUE(run->waitForFinished(120000));
    const QString lost = QString::fromUtf8(run->readAllStandardOutput());
    EXPECT_TRUE(summaryRows(lost)["0B1"].startsWith(interrupted)) << lost.toStdString();

    // None of these counts done for --resume.
    startModule(slow, kGood1, kModulePassword);
    const ProgramResult resumed =
        fleetThrough(slow, plan, {QStringLiteral("--resume"), QStringLiteral("--no-backup")});
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("0B1: started"))) << resumed.err.toStdString();
    EXPECT_TRUE(summaryRows(resumed.out)["0B1"].startsWith(QStringLiteral("verified ")));

    // Every run appended to the log, every line with its time stamp.
    const QStringList lines = log("0B1.log").split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(log("0B1.log").count(QStringLiteral(" fleet: files/site.GZD")), 5);
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
    for (const QString& l : lines)
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
}

TEST_F(FleetEndToEnd, PlansFromRegionalSpreadsheetsWorkAndTheWorkFolderIsPrivate) {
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
        const ProgramResult r = fleet(plan, {QStringLiteral("--report"), report});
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
    const ProgramResult open = fleet(plan);
    EXPECT_EQ(open.exitCode, 0);
    EXPECT_TRUE(open.err.contains(
        QStringLiteral("warning: %1 holds passwords and other users of this machine may read it")
            .arg(plan)))
        << open.err.toStdString();
}

TEST_F(FleetEndToEnd, ModuleTextsCannotUpsetTheSummaryTheLogsOrTheirNames) {
    startModule(kGood1, kModulePassword);
    startModule(kRefusing, QStringLiteral("1357"));
    // A serial number with an escape sequence and wide characters, which a terminal would act
    // on and which take two columns each.
    const QString odd =
        QStringLiteral("\x1b[31m\u7AD9\u70B9\u7AD9\u70B9") + QLatin1String(kRefusing.serial);
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword),
                   QStringLiteral("%1,%2,files/site.GZD,%3")
                       .arg(odd, QLatin1String(kRefusing.serverPassword), kModulePassword)});
    const ProgramResult r = fleet(plan);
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

    // Its log: a name of letters, digits, "-" and "_" only, the escape written out.
    const QStringList logs =
        QDir(dir_.filePath(QStringLiteral("plan.csv.fleet"))).entryList({QStringLiteral("*.log")});
    EXPECT_EQ(logs, (QStringList{QStringLiteral("0B1.log"), QStringLiteral("__31m____0B3.log")}));
    const QString oddLog = log("__31m____0B3.log");
    EXPECT_TRUE(oddLog.contains(QStringLiteral("--serial \\x1b[31m"))) << oddLog.toStdString();
    EXPECT_FALSE(oddLog.contains(QChar(0x1b)));
}

TEST_F(FleetEndToEnd, PerModuleValuesOfThePlanReachEachModule) {
    startModule(kGood1, kModulePassword);
    startModule(kGood2, kModulePassword);
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password,CTID_ACCOUNT,"
                                  "PHONE_NUMBERS.1,EVENT_SMS.2"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword) +
                       QStringLiteral(",0B01,+36701111111,"),
                   line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword) +
                       QStringLiteral(",0B02,+36702222222,Zone 1 back")});
    const ProgramResult r = fleet(plan);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Contact ID account"))) << r.err.toStdString();

    // Read back from each module and compared with the plan's file by name.
    const struct {
        PlannedModule module;
        const char* account;
        const char* phone;
        bool sms;
    } expected[] = {{kGood1, "0B01", "+36701111111", false},
                    {kGood2, "0B02", "+36702222222", true}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.module.serial);
        const QString held = dir_.filePath(QStringLiteral("held-%1.GZD").arg(e.module.unit));
        const ProgramResult read = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("--relay"), relay_.address(), QStringLiteral("--serial"),
             QLatin1String(e.module.serial), QStringLiteral("read"), QStringLiteral("-o"), held},
            120000,
            {QStringLiteral("ZALVO3_SERVER_PASSWORD=%1")
                 .arg(QLatin1String(e.module.serverPassword)),
             QStringLiteral("ZALVO3_PASSWORD=") + kModulePassword});
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        const ProgramResult diff = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("diff"), dir_.filePath(QStringLiteral("files/site.GZD")), held});
        EXPECT_EQ(diff.exitCode, 1);
        EXPECT_TRUE(
            diff.out.contains(QStringLiteral("A 1234 | B %1").arg(QLatin1String(e.account))))
            << diff.out.toStdString();
        EXPECT_TRUE(diff.out.contains(QStringLiteral("| B %1").arg(QLatin1String(e.phone))));
        EXPECT_EQ(diff.out.contains(QStringLiteral("Zone 1 back")), e.sms)
            << diff.out.toStdString();
    }
}

TEST_F(FleetEndToEnd, ModulesAreBackedUpBeforeTheWriteCollectedAndVerifiedAlone) {
    startModule(kGood1, kModulePassword);
    startModule(kGood2, kModulePassword);
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kGood2, QStringLiteral("files/site.GZD"), kModulePassword)});
    const QDir work(dir_.filePath(QStringLiteral("plan.csv.fleet")));
    const auto images = [&](const char* folder, const char* serial) {
        return QDir(work.filePath(QLatin1String(folder)))
            .entryList({QStringLiteral("%1-*.GZD").arg(QLatin1String(serial))});
    };
    static const QRegularExpression named(QStringLiteral("^[A-Z0-9-]+-\\d{8}T\\d{6}Z\\.GZD$"));

    // An audit: what the modules hold, read and kept, nothing written.
    const ProgramResult collected = fleet(plan, {QStringLiteral("--collect")});
    EXPECT_EQ(collected.exitCode, 0) << collected.err.toStdString();
    EXPECT_EQ(summaryRows(collected.out)["0B1"].section(u' ', 0, 0).toStdString(), "collected");
    for (const char* serial : {"0B1", "SN-0B2"}) {
        const QStringList files = images("collected", serial);
        ASSERT_EQ(files.size(), 1) << serial;
        EXPECT_TRUE(named.match(files.first()).hasMatch()) << files.first().toStdString();
        EXPECT_EQ(contents(work.filePath(QStringLiteral("collected/") + files.first())), image_);
    }

    // Only a compare: the modules do not hold the plan's file yet.
    const ProgramResult before = fleet(plan, {QStringLiteral("--verify-only")});
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_TRUE(summaryRows(before.out)["0B1"].startsWith(
        QStringLiteral("failed: the module differs from the file")))
        << before.out.toStdString();
    EXPECT_FALSE(work.exists(QStringLiteral("backup")));

    // The write keeps what the module held; diff of the backup says what the write changed.
    const ProgramResult written = fleet(plan);
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    const QStringList backups = images("backup", "0B1");
    ASSERT_EQ(backups.size(), 1);
    const QString backup = work.filePath(QStringLiteral("backup/") + backups.first());
    EXPECT_EQ(contents(backup), image_);
    EXPECT_TRUE(written.err.contains(QStringLiteral("0B1: backup in ") + backup));
    EXPECT_EQ(images("backup", "SN-0B2").size(), 1);
    const ProgramResult changed =
        runProgram(QStringLiteral("zalvo3ctl"), {QStringLiteral("diff"), backup,
                                                 dir_.filePath(QStringLiteral("files/site.GZD"))});
    EXPECT_TRUE(changed.out.contains(QStringLiteral("ALARMTIME"))) << changed.out.toStdString();
    EXPECT_TRUE(changed.out.contains(QStringLiteral("1 parameter differs")))
        << changed.out.toStdString();

    const ProgramResult after = fleet(plan, {QStringLiteral("--verify-only")});
    EXPECT_EQ(after.exitCode, 0) << after.out.toStdString();
    const ProgramResult noBackup = fleet(plan, {QStringLiteral("--no-backup")});
    EXPECT_EQ(noBackup.exitCode, 0);
    EXPECT_EQ(images("backup", "0B1").size(), 1);
}

TEST_F(FleetEndToEnd, SetChangesParametersOfOneFileOffline) {
    const QString site = dir_.filePath(QStringLiteral("files/site.GZD"));
    const QString out = dir_.filePath(QStringLiteral("out.GZD"));
    const ProgramResult set =
        runProgram(QStringLiteral("zalvo3ctl"),
                   {QStringLiteral("set"), site, QStringLiteral("CTID_ACCOUNT=4321"),
                    QStringLiteral("PHONE_NUMBERS.1=+36709998877"),
                    QStringLiteral("ZONE_DELAY_IN.3=9"), QStringLiteral("-o"), out});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    const ProgramResult diff =
        runProgram(QStringLiteral("zalvo3ctl"), {QStringLiteral("diff"), site, out});
    for (const char* changed :
         {"A 1234 | B 4321", "zone 3: A 0 s | B 9 s", "| B +36709998877", "3 parameters differ"})
        EXPECT_TRUE(diff.out.contains(QLatin1String(changed))) << changed << diff.out.toStdString();

    const struct {
        const char* assignment;
        const char* error;
    } refused[] = {
        {"UNKNOWN=1", "UNKNOWN: no parameter of that name"},
        {"PHONE_NUMBERS.9=1", "PHONE_NUMBERS.9: index 9 is outside 1..6"},
        {"PHONE_NUMBERS=1", "PHONE_NUMBERS: PHONE_NUMBERS has 6 values"},
        {"ALARMTIME.1=3", "ALARMTIME.1: ALARMTIME has one value and takes no index"},
        {"ZONE_DELAY_IN.1=300", "ZONE_DELAY_IN.1: 300 is outside 0..254"},
        {"ALARMTIME=abc", "ALARMTIME: \"abc\" is not a whole number"},
        {"novalue", "novalue: NAME=VALUE expected"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.assignment);
        const QString bad = dir_.filePath(QStringLiteral("bad.GZD"));
        const ProgramResult result = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("set"), site, QLatin1String(r.assignment), QStringLiteral("-o"), bad});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.contains(QLatin1String(r.error))) << result.err.toStdString();
        EXPECT_FALSE(QFile::exists(bad));
    }
}

TEST_F(FleetEndToEnd, BadPlansAreRefusedWithTheirLineBeforeAnyConnection) {
    const QString header = QStringLiteral("serial,server_password,file,module_password");
    const QString good = line(kGood1, QStringLiteral("files/site.GZD"), {});
    writeFile(dir_.filePath(QStringLiteral("short.GZD")), image_.left(30));
    // A plan may name any file: what it holds is never echoed.
    writeFile(dir_.filePath(QStringLiteral("secret.txt")),
              QByteArray("TOPSECRET root:x:0:0:root:/root:/bin/bash\n").repeated(3));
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
        {{header, QStringLiteral("0B2,00112233445566778899,secret.txt,")},
         "plan.csv:2: secret.txt is not a parameter file of this module type"},
        {{header, good, QStringLiteral("SN 0B1,00112233445566778899,files/site.GZD,")},
         "plan.csv:3: module SN 0B1 of account 256 is in the plan twice"},
        {{header, QStringLiteral("0B2,00112233445566778899,\"files/site.GZD,")},
         "plan.csv:2: a quoted field is not closed"},
        {{header + QStringLiteral(",CTID_ACCOUNT,NO_SUCH"), good + QStringLiteral(",4321,")},
         "plan.csv:2: column NO_SUCH: no parameter of that name"},
        {{header + QStringLiteral(",CTID_ACCOUNT"), good + QStringLiteral(",4321"),
          line(kGood2, QStringLiteral("files/site.GZD"), {}) + QStringLiteral(",12345")},
         "plan.csv:3: column CTID_ACCOUNT: '12345' must be 4 hexadecimal digits"},
        {{header + QStringLiteral(",PHONE_NUMBERS.7"), good + QStringLiteral(",+3611")},
         "plan.csv:2: column PHONE_NUMBERS.7: index 7 is outside 1..6"},
        {{header + QStringLiteral(",ZONE_DELAY_IN.2"), good + QStringLiteral(",300")},
         "plan.csv:2: column ZONE_DELAY_IN.2: 300 is outside 0..254"},
        {{header + QStringLiteral(",ALARMTIME"), good + QStringLiteral(",soon")},
         "plan.csv:2: column ALARMTIME: \"soon\" is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString plan = writePlan(c.lines);
        const ProgramResult r = fleet(plan);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.what))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("TOPSECRET"))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(plan + QStringLiteral(".fleet")));
    }
    EXPECT_FALSE(relay_.waitForLog(QStringLiteral("connect "), 200))
        << "a bad plan reached the relay";
}

TEST_F(FleetEndToEnd, UsageErrorsExitWithTwo) {
    const QString plan = writePlan({QStringLiteral("serial,server_password,file,module_password"),
                                    line(kGood1, QStringLiteral("files/site.GZD"), {})});
    const QString badPause = dir_.filePath(QStringLiteral("pause.conf"));
    writeFile(badPause, QByteArrayLiteral("[Fleet]\nRetryPauseSeconds=0.5\n"));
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
         "--jobs, --resume, --collect, --verify-only and --retries go with fleet; --same-account, "
         "--no-backup and --report with fleet or provision"},
        {{QStringLiteral("--simulate"), QStringLiteral("--report"), QStringLiteral("r.csv"),
          QStringLiteral("identity")},
         "--report with fleet or provision"},
        {{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--retries"),
          QStringLiteral("11"), QStringLiteral("fleet"), plan},
         "--retries needs a number from 0 to 10"},
        {{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--report"),
          QStringLiteral("report.txt"), QStringLiteral("fleet"), plan},
         "--report needs a FILE ending in .csv, .json or .xlsx"},
        {{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--collect"),
          QStringLiteral("--verify-only"), QStringLiteral("fleet"), plan},
         "--collect and --verify-only exclude each other"},
        {{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--config"), badPause,
          QStringLiteral("fleet"), plan},
         "[Fleet] RetryPauseSeconds needs whole seconds from 1 to 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = runProgram(QStringLiteral("zalvo3ctl"), c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.what))) << r.err.toStdString();
    }
}

} // namespace
