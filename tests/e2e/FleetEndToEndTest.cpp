// zalvo3ctl fleet with its real child sessions through the relay emulator: a module verified,
// one refusing its password, a report and a resumed run; a run killed and one stopped with
// Ctrl+C during a write, then a resumed run whose module is lost mid-write and retried; bad
// plans and usage. The runner's other cases run in-process on a virtual clock
// (fleet_run_tests).

#include "FleetTestFiles.h"

#include <ProgramRunner.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

using namespace zalvo::test;

namespace {

// The unit is the serial's hexadecimal digits read as a number: 0B1 is 0x0B1, which startModule
// passes on and looks for in the relay's log as 177, next to account 256.
constexpr PlannedModule kGood1{"0B1", "00112233445566778899", 256, 0x0B1};
// Appears just in a bad plan and has no emulator. Its serial carries the SN- prefix, so that plan
// also needs this spelling to be accepted before its last column is refused.
constexpr PlannedModule kGood2{"SN-0B2", "10112233445566778899", 257, 0x0B2};
// Its emulator is first started with 1357 while the plan gives kModulePassword, so the refusal
// comes from a real password check in the session.
constexpr PlannedModule kRefusing{"0B3", "20112233445566778899", 258, 0x0B3};

// Not hexadecimal, so that no hash in the state file can hold it by chance.
const QString kModulePassword = QStringLiteral("Kx7#pw");

// The processes whose parent is `parent`, from /proc.
std::set<int> childrenOf(qint64 parent) {
    std::set<int> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        // /proc also lists directories that are not processes, such as "self" and "sys"; toInt
        // fails on those names and they are skipped.
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
        // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // With "42 (a b) S 7 ..." the part after the last ") " is "S 7 ...", so rest[0] is the
        // state and rest[1] the parent, 7. A process that ended between the listing and the read
        // leaves an empty text, which splits into one element and is passed over by the size
        // check.
        if (rest.size() > 1 && rest[1].toLongLong() == parent)
            children.insert(pid);
    }
    return children;
}

// A zombie counts as ended. A killed process keeps its /proc entry, with state Z, until its parent
// collects it, and an orphan's new parent may take its time over that.
bool running(int pid) {
    const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// Gives each test its own relay emulator, a temporary directory and a parameter file that differs
// from what the module emulators hold. A test starts modules, writes plan.csv, runs the fleet on
// it and judges exit code, summary, logs and state file. Undisturbed runs go through fleet(),
// which returns once the program has ended; runs to be killed, stopped or cut off go through
// startFleet() and are followed with waitForLog(). Successive runs of one test share
// plan.csv.fleet, which is what lets --resume see the earlier ones.
class FleetEndToEnd : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on image_ and
    // files/site.GZD being there.
    void SetUp() override {
        ASSERT_TRUE(relay_.started());
        ASSERT_TRUE(dir_.isValid());
        const ProgramResult read =
            runProgram(QStringLiteral("zalvo3ctl"),
                       {QStringLiteral("--simulate"), QStringLiteral("read"), QStringLiteral("-o"),
                        dir_.filePath(QStringLiteral("factory.GZD"))});
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        // Kept unchanged: it is the content expected in the backup of a module that has not been
        // written yet, and the source of the truncated file among the bad plans.
        image_ = contents(dir_.filePath(QStringLiteral("factory.GZD")));
        // The file the modules get differs from what they hold, so that the write matters.
        QByteArray site = image_;
        // recordData gives the position of the parameter's data within the file's bytes. The check
        // that follows must come before the indexed write, which would otherwise hit a wrong byte
        // or fall outside the array.
        const int alarmTime = recordData(site, "ALARMTIME");
        ASSERT_GT(alarmTime, 0);
        site[alarmTime] = 12;
        // The plans name this file as files/site.GZD, relative to the directory that holds
        // plan.csv, so the subdirectory puts such relative paths to the test as well.
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("files")));
        writeFile(dir_.filePath(QStringLiteral("files/site.GZD")), site);
    }

    void startModule(const PlannedModule& m, const QString& password) {
        startModule(relay_, m, password);
    }

    // Returns once the relay has logged the module's connection, so that a fleet started next
    // finds it online. The ASSERT macros need a void function and leave just this one: the calling
    // test goes on after a failure here.
    void startModule(RelaysimProcess& relay, const PlannedModule& m, const QString& password) {
        // The new emulator is constructed before the assignment destroys an old one of the same
        // unit. Tests that replace a module therefore erase it first, or two emulators would be on
        // the relay under one account and unit.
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

    // The four values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign in a value cannot be taken for a marker. An empty password leaves the trailing
    // comma, keeping the row at four columns.
    static QString line(const PlannedModule& m, const QString& file, const QString& password) {
        return QStringLiteral("%1,%2,%3,%4")
            .arg(QString::fromLatin1(m.serial), QString::fromLatin1(m.serverPassword), file,
                 password);
    }

    ProgramResult fleet(const QString& plan, QStringList extra = {}) {
        return fleetThrough(relay_, plan, extra);
    }

    // Static and given its relay, so that a test can use one other than relay_. The relay option
    // stands before the command, and the extra options follow the plan.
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
        // The caller owns the process. Destroying a QProcess that still runs kills it, so a test
        // that leaves early through an ASSERT does not leave its fleet behind. The check below is
        // an EXPECT because ASSERT cannot be used in a function that returns a value.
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
        // The count covers the whole log, to which later runs append. A caller must therefore add
        // the occurrences of earlier runs: the second run's first "write block 10/42" is waited
        // for with times = 2.
        QElapsedTimer clock;
        clock.start();
        while (log(name).count(text) < times) {
            // A fleet that has ended will write nothing more, so the wait gives up at once instead
            // of using up its time.
            if (clock.elapsed() > timeoutMs || running.state() == QProcess::NotRunning)
                return false;
            // Serves as the pause between two looks at the log, and also lets QProcess notice the
            // end of the program: there is no event loop here, and state() would otherwise keep
            // saying Running.
            running.waitForFinished(20);
        }
        return true;
    }

    // Reads from the directory the fleet keeps beside the plan, named after it with .fleet
    // appended. The tests use it for state.csv as well as for the modules' logs.
    QString log(const char* name) const {
        return QString::fromUtf8(
            contents(dir_.filePath(QStringLiteral("plan.csv.fleet/%1").arg(QLatin1String(name)))));
    }

    // Declared before modules_ and so destroyed after it: module emulators connected to this relay
    // are taken down while it still exists.
    RelaysimProcess relay_;
    // Keyed by unit. Erasing an entry destroys the emulator, which is how the tests take a module
    // off the relay.
    std::map<int, std::unique_ptr<ModsimProcess>> modules_;
    QTemporaryDir dir_;
    QByteArray image_;
};

// The fleet with its real children: each step a zalvo3ctl session through the relay emulator to
// the module emulator. The runner's decisions are judged in-process (fleet_run_tests); here,
// that the sessions' own words reach the summary, the logs and the report as the runner reads
// them, and that no password shows.
TEST_F(FleetEndToEnd, RealSessionsAreVerifiedRefusedReportedAndResumed) {
    startModule(kGood1, kModulePassword);
    startModule(kRefusing, QStringLiteral("1357"));
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword),
                   line(kRefusing, QStringLiteral("files/site.GZD"), kModulePassword)});
    const QString csv = dir_.filePath(QStringLiteral("report.csv"));
    const ProgramResult first = fleet(plan, {QStringLiteral("--report"), csv});
    ASSERT_TRUE(first.finished);
    // One module that failed is enough for exit code 1, although the other was verified.
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    auto rows = summaryRows(first.out);
    ASSERT_EQ(rows.size(), 2u) << first.out.toStdString();
    EXPECT_TRUE(rows["0B1"].startsWith(QStringLiteral("verified "))) << rows["0B1"].toStdString();
    EXPECT_TRUE(
        rows["0B3"].startsWith(QStringLiteral("failed: backup: the module refused the password")))
        << rows["0B3"].toStdString();
    // The totals end the run, on stderr: standard output keeps a line a module.
    EXPECT_TRUE(first.err.endsWith(QStringLiteral("\n1 verified, 1 failed\n")))
        << first.err.toStdString();
    // Checks presence and not order, since the lines of two modules may be mixed.
    for (const char* progress : {"0B1: started", "0B1: written", "0B1: backup in ", "0B1: verified",
                                 "0B3: failed: backup: the module refused"})
        EXPECT_TRUE(first.err.contains(QLatin1String(progress))) << progress;

    // What the sessions printed, in each module's log; never a password.
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("--serial 0B1 identity")));
    // The log holds the command line of each session besides its output, which is why the
    // passwords are searched for in the logs below.
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("--serial 0B1 write")));
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("wrote 42 blocks")));
    EXPECT_TRUE(log("0B1.log").contains(QStringLiteral("are equal")));
    EXPECT_TRUE(log("0B3.log").contains(QStringLiteral("refused the password")));
    // The state file is searched too, because a later --resume reads what this run left behind,
    // and that must not include the passwords.
    for (const char* name : {"0B1.log", "0B3.log", "state.csv"}) {
        EXPECT_FALSE(log(name).contains(kModulePassword)) << name;
        EXPECT_FALSE(log(name).contains(QLatin1String(kGood1.serverPassword))) << name;
    }
    EXPECT_FALSE(contents(csv).contains(kModulePassword.toUtf8()));

    // The identity as the real session prints it, in the report's columns; the backup is what
    // the module held.
    const QList<QByteArray> lines = contents(csv).split('\n');
    // The header and a row for each of the two modules.
    ASSERT_GE(lines.size(), 3) << contents(csv).toStdString();
    // The report's lines end in CR LF; trimmed() takes off the CR that splitting at LF leaves in
    // the last field. Empty fields survive the split, so the count of 14 also holds for columns
    // without a value.
    const QStringList written = QString::fromUtf8(lines[1]).trimmed().split(u',');
    ASSERT_EQ(written.size(), 14) << lines[1].toStdString();
    // Fields 1 to 6 are serial, account, label, type, firmware and data version. This plan has no
    // label column, hence the empty third value in "0B1|256||".
    EXPECT_EQ(written.mid(1, 6).join(u'|').toStdString(),
              "0B1|256||GPRS Zalvo3|GPRS Zalvo3 v2.04|110");
    // Field 8 is the path of the backup file. Its content must equal the factory image and not
    // site.GZD, which shows that the backup was read before the write.
    EXPECT_EQ(contents(written[8]), image_) << written[8].toStdString();
    EXPECT_EQ(written[9].toStdString(), "verified");

    // The refusing module now takes the plan's password: only it runs again.
    modules_.erase(kRefusing.unit);
    // The emulator with password 1357 was erased first, so this one is alone under its account and
    // unit when the fleet connects.
    startModule(kRefusing, kModulePassword);
    const ProgramResult resumed = fleet(plan, {QStringLiteral("--resume")});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString() << resumed.out.toStdString();
    rows = summaryRows(resumed.out);
    EXPECT_EQ(rows["0B1"].toStdString(), "verified earlier  -");
    EXPECT_TRUE(rows["0B3"].startsWith(QStringLiteral("verified "))) << rows["0B3"].toStdString();
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("0B1: skipped, verified in an earlier run")));
    // The totals show that 0B3 really ran this time: a row "verified earlier" would also begin
    // with "verified ", the text looked for above.
    EXPECT_TRUE(resumed.err.endsWith(QStringLiteral("\n1 verified, 1 verified earlier\n")))
        << resumed.err.toStdString();
}

// Four runs of one plan share a log and a state file: one is verified, one killed, one stopped,
// one resumed. Each step relies on what the run before it left, so their order cannot be changed.
TEST_F(FleetEndToEnd, AKilledOrStoppedRunIsNeverCountedDoneALostSessionIsRetried) {
    // A slow relay, so that the test can act while a write is under way.
    RelaysimProcess slow({QStringLiteral("--delay"), QStringLiteral("15")});
    ASSERT_TRUE(slow.started());
    startModule(slow, kGood1, kModulePassword);
    const QString plan =
        writePlan({QStringLiteral("serial,server_password,file,module_password"),
                   line(kGood1, QStringLiteral("files/site.GZD"), kModulePassword)});
    // Each run prints this once per write, so the waits below ask for 2, 3 and 4 occurrences: one
    // from the first run, plus one from each later run that has reached the middle of its write.
    const QString progress = QStringLiteral("write block 10/42");

    // Verified once (that the file changed during a write does not reach the module is judged
    // in-process, in fleet_run_tests).
    auto run = startFleet(slow, plan, {QStringLiteral("--no-backup")});
    ASSERT_TRUE(run->waitForFinished(120000));
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    // The starting point for the check after the kill: the absence of ",verified" there means
    // something just because it was present here.
    EXPECT_TRUE(log("state.csv").contains(QStringLiteral(",verified")));

    // kill -9 of the fleet in the middle of a write: its child ends with it, and the module,
    // verified before, is no longer counted done.
    run = startFleet(slow, plan, {QStringLiteral("--no-backup")});
    ASSERT_TRUE(waitForLog("0B1.log", progress, 2, *run));
    // Must be taken before the kill. Once the fleet is dead its children get another parent, and
    // the search by parent would no longer find them.
    const std::set<int> children = childrenOf(run->processId());
    // Without a child the loop below would check nothing and the test would pass for the wrong
    // reason.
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
    // SIGKILL cannot be caught, so the fleet had no chance to correct the file when it died. The
    // old mark must already have been gone when the write was under way.
    EXPECT_FALSE(log("state.csv").contains(QStringLiteral(",verified")))
        << log("state.csv").toStdString();

    // Ctrl+C during the write.
    run = startFleet(slow, plan, {QStringLiteral("--no-backup")});
    ASSERT_TRUE(waitForLog("0B1.log", progress, 3, *run));
    ::kill(static_cast<pid_t>(run->processId()), SIGINT);
    // The signal went to the fleet's process alone, whereas a terminal sends Ctrl+C to the whole
    // foreground group. Ending the session in time is thus up to the fleet.
    ASSERT_TRUE(run->waitForFinished(20000));
    EXPECT_EQ(run->exitCode(), 1);
    const QString interrupted =
        QStringLiteral("interrupted during the write: the module may hold a partial configuration");
    const QString stopped = QString::fromUtf8(run->readAllStandardOutput());
    EXPECT_TRUE(summaryRows(stopped)["0B1"].startsWith(interrupted)) << stopped.toStdString();
    // Unlike the killed run, a stopped one still gets to record how the module was left.
    EXPECT_TRUE(log("state.csv").contains(QStringLiteral(",interrupted")));

    // None of these counts done for --resume. In that run the module is lost in the middle of
    // the write and back for the retry: the session's own words make the loss a retry.
    run = startFleet(slow, plan,
                     {QStringLiteral("--resume"), QStringLiteral("--no-backup"),
                      QStringLiteral("--retries"), QStringLiteral("1")});
    ASSERT_TRUE(waitForLog("0B1.log", progress, 4, *run));
    // Destroys the emulator while blocks are being written; the fleet learns of it through its
    // session with the relay.
    modules_.erase(kGood1.unit);
    ASSERT_TRUE(waitForLog(
        "0B1.log", QStringLiteral("retry 1 of 1 in 5 s: write: the module was disconnected"), 1,
        *run, 120000))
        << log("0B1.log").toStdString();
    // Falls into the pause of 5 s announced in the log line just awaited, so that the single retry
    // finds the module back.
    startModule(slow, kGood1, kModulePassword);
    ASSERT_TRUE(run->waitForFinished(120000));
    EXPECT_EQ(run->exitCode(), 0);
    const QString resumedErr = QString::fromUtf8(run->readAllStandardError());
    EXPECT_TRUE(resumedErr.contains(QStringLiteral("0B1: started"))) << resumedErr.toStdString();
    EXPECT_TRUE(resumedErr.contains(
        QStringLiteral("0B1: retry 1 of 1 in 5 s (write: the module was disconnected")))
        << resumedErr.toStdString();
    const QString resumed = QString::fromUtf8(run->readAllStandardOutput());
    EXPECT_TRUE(summaryRows(resumed)["0B1"].startsWith(QStringLiteral("verified ")))
        << resumed.toStdString();

    // Every run appended to the log, every line with its time stamp.
    const QStringList lines = log("0B1.log").split(u'\n', Qt::SkipEmptyParts);
    // One such line for each of the four runs. The retry belongs to the last run and adds none.
    EXPECT_EQ(log("0B1.log").count(QStringLiteral(" fleet: files/site.GZD")), 4);
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
    for (const QString& l : lines)
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
}

// Changes three parameters in a copy and lets diff name the differences, then goes through
// assignments that must be refused. No module emulator is started, as both commands work on files.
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
    // The last text matters as much as the values: a total of 3 shows that no other parameter was
    // changed along the way.
    for (const char* changed :
         {"A 1234 | B 4321", "zone 3: A 0 s | B 9 s", "| B +36709998877", "3 parameters differ"})
        EXPECT_TRUE(diff.out.contains(QLatin1String(changed))) << changed << diff.out.toStdString();

    // Covers an unknown name, an index that is too high, missing or not wanted, a value out of
    // range, one that is no number, and a missing equals sign. Indexes count from 1, so 9 is
    // outside 1..6.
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
        // The refusal must come before the output is created. The cases share one path, so a file
        // left by one of them would also fail those after it.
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
    // Where the expected text ends after "plan.csv:3: ", just the place of the error is judged and
    // not its wording. "SN 0B1" after "0B1" must be found to be the same module although the
    // spelling differs. Columns after the fourth are named after parameters: 4321 passes as
    // CTID_ACCOUNT, while 12345 has five digits and is refused.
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
        // A single line break on stderr means that one error is reported and nothing follows it.
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("TOPSECRET"))) << r.err.toStdString();
        // A refused plan must not leave a log and state directory behind, since later runs would
        // find it.
        EXPECT_FALSE(QFile::exists(plan + QStringLiteral(".fleet")));
    }
    // Looked at once, after the last plan; the short wait gives a late log line time to arrive.
    EXPECT_FALSE(relay_.waitForLog(QStringLiteral("connect "), 200))
        << "a bad plan reached the relay";
}

TEST_F(FleetEndToEnd, UsageErrorsExitWithTwo) {
    // A valid plan, so that the errors below can be put down to the options.
    const QString plan = writePlan({QStringLiteral("serial,server_password,file,module_password"),
                                    line(kGood1, QStringLiteral("files/site.GZD"), {})});
    // Half a second is neither whole nor within 1 to 60.
    const QString badPause = dir_.filePath(QStringLiteral("pause.conf"));
    writeFile(badPause, QByteArrayLiteral("[Fleet]\nRetryPauseSeconds=0.5\n"));
    // The numbers lie just outside their ranges: 0 for 1 to 64 jobs, 11 for 0 to 10 retries. The
    // cases with --simulate use the identity command, to which the fleet's options do not belong.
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
        // Run directly and not through fleet(), which would put in the relay option that the first
        // case has to lack.
        const ProgramResult r = runProgram(QStringLiteral("zalvo3ctl"), c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.what))) << r.err.toStdString();
    }
}

} // namespace
