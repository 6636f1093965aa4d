// zalvo3ctl's checks of plans, values files and set before any module is reached: a dry run
// that lists what each module gets, every problem at once, empty spreadsheet rows, texts the
// module keeps otherwise than given. No module and no relay are involved.

#include <ProgramRunner.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <sys/types.h>

#include <gtest/gtest.h>

using namespace zalvo::test;

namespace {

// Runs zalvo3ctl as a child process and judges it by its exit code, its two output streams and the
// files it leaves. Each test starts from a template, site.GZD, that a simulated read puts into a
// temporary directory, and writes its plan or values file beside it. Plans, values files and
// assignments are then checked through the fleet, provision and set commands, with listings
// expected on stdout and warnings or refusals on stderr. The last test instead keeps benches
// running in the background and watches the folder next to the template, so there the order of
// starting, waiting and signalling matters.
class CtlPlanCheck : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // template.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const ProgramResult read = runProgram(QStringLiteral("zalvo3ctl"),
                                              {QStringLiteral("--simulate"), QStringLiteral("read"),
                                               QStringLiteral("-o"), path("site.GZD")},
                                              60000);
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    }

    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Uses EXPECT because ASSERT needs a function returning void. The bytes may sit in QFile's
    // buffer until the destructor closes the file on return, so the program must be started only
    // after this call. Callers use the returned path as the prefix of the messages they expect.
    QString write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return file.fileName();
    }

    static ProgramResult ctl(const QStringList& args) {
        return runProgram(QStringLiteral("zalvo3ctl"), args, 60000);
    }

    QTemporaryDir dir_;
};

TEST_F(CtlPlanCheck, AFleetDryRunListsWhatEachModuleGetsAndReachesNone) {
    const QString plan =
        write("plan.csv", "serial;server_password;file;module_password;label;CTID_ACCOUNT;"
                          "EVENT_SMS.1;PHONE_NUMBERS.5\r\n"
                          "0A7;00112233445566778899;site.GZD;;Bolt;0A07;Riaszt\xc3\xa1s;\r\n"
                          ";;;;;;;\r\n"
                          "0A8;00112233445566778899;site.GZD;;Iroda;0A08;;36301234567\r\n");
    // No --relay: nothing is reached.
    const ProgramResult r = ctl({QStringLiteral("fleet"), plan, QStringLiteral("--dry-run")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("0A7 (line 2, site.GZD):\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("0A8 (line 4, site.GZD):\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("B 0A08"))) << r.out.toStdString();
    // The listing shows the text as the module will hold it, with a for á, not as the plan gives
    // it.
    EXPECT_TRUE(r.out.contains(QStringLiteral("B \"Riasztas\""))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2 modules checked; no module was reached")));
    EXPECT_TRUE(r.err.contains(plan + QStringLiteral(":3: a row with no value in any column is "
                                                     "skipped")))
        << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(plan + QStringLiteral(":2: column EVENT_SMS.1: stored as \"Riasztas\"")))
        << r.err.toStdString();
    // Only a warning: the number is kept in the plan's run and the exit code above is still 0.
    EXPECT_TRUE(r.err.contains(
        plan + QStringLiteral(":4: column PHONE_NUMBERS.5: \"36301234567\" has no leading +")))
        << r.err.toStdString();
    EXPECT_FALSE(QDir(plan + QStringLiteral(".fleet")).exists()) << "a dry run writes nothing";
}

TEST_F(CtlPlanCheck, EveryProblemOfAPlanOrValuesFileIsNamedAtOnce) {
    const QString plan = write("plan.csv", "serial,server_password,file,module_password,ALARMTIME\n"
                                           "0A7,00112233445566778899,site.GZD,,5\n"
                                           "0A8,0011223344556677889,site.GZD,,5\n"
                                           "0A9,00112233445566778899,absent.GZD,,5\n"
                                           "0AA,00112233445566778899,site.GZD,,30\n");
    const ProgramResult r = ctl({QStringLiteral("fleet"), plan, QStringLiteral("--dry-run")});
    EXPECT_EQ(r.exitCode, 2);
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
    // The messages come in the order of the plan's lines, although the three problems are of
    // different kinds.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("zalvo3ctl: ") + plan + QStringLiteral(":3: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("zalvo3ctl: ") + plan + QStringLiteral(":4: ")));
    EXPECT_EQ(lines[2], QStringLiteral("zalvo3ctl: ") + plan +
                            QStringLiteral(":5: column ALARMTIME: 30 is outside 5..25 min"));

    // 26 is one above the upper limit of 25, while the 5 in the other two rows is the lower limit
    // itself and must pass.
    const QString values = write("values.csv", "ALARMTIME,CTID_ACCOUNT\n5,0A01\n26,0A02\n5,XYZ\n");
    const ProgramResult bench =
        ctl({QStringLiteral("provision"), path("site.GZD"), QStringLiteral("--values"), values,
             QStringLiteral("--dry-run")});
    EXPECT_EQ(bench.exitCode, 2);
    EXPECT_EQ(bench.err.count(u'\n'), 2) << bench.err.toStdString();
    EXPECT_TRUE(bench.err.contains(values + QStringLiteral(":3: column ALARMTIME: ")));
    EXPECT_TRUE(bench.err.contains(values + QStringLiteral(":4: column CTID_ACCOUNT: ")));
}

TEST_F(CtlPlanCheck, AProvisionDryRunListsEachRowAgainstTheTemplate) {
    // The two rows differ in REL1_BEEP on purpose, yes and no. The middle row, two semicolons, is
    // three empty columns.
    const QString values = write(
        "values.csv", "label;CTID_ACCOUNT;REL1_BEEP\r\nBolt;0A01;yes\r\n;;\r\nIroda;0A02;no\r\n");
    const ProgramResult r = ctl({QStringLiteral("provision"), path("site.GZD"),
                                 QStringLiteral("--values"), values, QStringLiteral("--dry-run")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("module 1 (Bolt), line 2:\n")))
        << r.out.toStdString();
    // The module's number and the line number part ways after the empty row: modules are counted
    // without it, lines with it.
    EXPECT_TRUE(r.out.contains(QStringLiteral("module 2 (Iroda), line 4:\n")))
        << r.out.toStdString();
    // One of the two rows differs from the template in it, whatever the template holds.
    EXPECT_TRUE(r.out.contains(QStringLiteral("REL1_BEEP:"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2 rows checked; no module was reached")));
    EXPECT_TRUE(r.err.contains(values + QStringLiteral(":3: a row with no value")));
    EXPECT_FALSE(QDir(path("site.GZD") + QStringLiteral(".bench")).exists());
}

TEST_F(CtlPlanCheck, SetSaysWhatTheModuleWillHoldAndRefusesANameGivenTwice) {
    const QString out = path("out.GZD");
    const ProgramResult set =
        ctl({QStringLiteral("set"), path("site.GZD"), QStringLiteral("REL1_BEEP=yes"),
             QStringLiteral("EVENT_SMS.1=Riasztás ő €"), QStringLiteral("-o"), out});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    // Compares the whole of stderr, so REL1_BEEP must cause no warning. In the text á and ő lose
    // their accents while the € stays as it is.
    EXPECT_EQ(set.err,
              QStringLiteral("zalvo3ctl: warning: EVENT_SMS.1: stored as \"Riasztas o €\"\n"));
    const ProgramResult shown = ctl({QStringLiteral("show"), out});
    EXPECT_TRUE(shown.out.contains(QStringLiteral("1 - yes"))) << shown.out.toStdString();

    // Each of these must be refused rather than adjusted. 300 is above the limit of 254, and ✓ has
    // no replacement to be stored as, unlike the ő above, which only brought a warning.
    const struct {
        QStringList assignments;
        QString refusal;
    } cases[] = {
        {{QStringLiteral("ALARMTIME=5"), QStringLiteral("ALARMTIME=6")},
         QStringLiteral("ALARMTIME is given twice")},
        {{QStringLiteral("ZONE_DELAY_IN.2=300")},
         QStringLiteral("ZONE_DELAY_IN.2: 300 is outside 0..254 s")},
        {{QStringLiteral("EVENT_SMS.1=Alarm ✓")},
         QStringLiteral("cannot be stored in an SMS text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        const QString refused = path("refused.GZD");
        const ProgramResult r = ctl(QStringList{QStringLiteral("set"), path("site.GZD")} +
                                    c.assignments + QStringList{QStringLiteral("-o"), refused});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.refusal)) << r.err.toStdString();
        // The cases share this path, so a file written by one would fail the following ones too.
        EXPECT_FALSE(QFile::exists(refused));
    }
}

// The bench waiting for a module (none comes): its folder of copies is there while it runs.
// Killed, it cannot remove it; the next run does, and leaves the folder of a run that goes on.
TEST_F(CtlPlanCheck, AFolderLeftByAKilledRunIsCleanedAtTheNextRun) {
    const QDir work(path("site.GZD") + QStringLiteral(".bench"));
    const auto runFolders = [&] {
        return work.entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    // Takes the process by reference because a QProcess cannot be copied. Its destructor kills a
    // process still running, so a fatal assertion further down leaves no bench behind.
    const auto startBench = [&](QProcess& bench) {
        bench.start(programPath(QStringLiteral("zalvo3ctl")),
                    {QStringLiteral("--port"), path("no-adapter"), QStringLiteral("provision"),
                     path("site.GZD"), QStringLiteral("--same-account")});
        return bench.waitForStarted(10000);
    };
    // Until `done` holds, at most 30 s.
    const auto waitUntil = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 30000)
            QProcess().waitForFinished(50);
        // Asked once more after the loop, so a condition that comes true just at the time limit
        // still counts.
        return done();
    };

    QProcess killed;
    ASSERT_TRUE(startBench(killed));
    ASSERT_TRUE(waitUntil([&] { return runFolders().size() == 1; }));
    // The wait for exactly one folder makes this name certain to be that of the run about to be
    // killed. SIGKILL cannot be caught, so the program gets no chance to clean up.
    const QString left = runFolders().first();
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    // Also reaps the child, so its process is really gone before the next bench starts.
    ASSERT_TRUE(killed.waitForFinished(10000));
    ASSERT_TRUE(work.exists(left)) << "a killed run leaves its folder";

    QProcess running;
    ASSERT_TRUE(startBench(running));
    // Two waits are needed: a count of 1 would already hold with only the old folder there, and
    // `own` would then name the wrong one. First the old name must go, then the new run's folder
    // must appear.
    ASSERT_TRUE(waitUntil([&] { return !runFolders().contains(left); }))
        << runFolders().join(u' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return runFolders().size() == 1; }));
    const QString own = runFolders().first();

    // A second bench of the same template while the first goes on keeps the first's folder.
    QProcess second;
    ASSERT_TRUE(startBench(second));
    // Two folders show that the second bench has started its work; had it removed the first's
    // folder, the count would stay at 1 and this wait would run out.
    ASSERT_TRUE(waitUntil([&] { return runFolders().size() == 2; }))
        << runFolders().join(u' ').toStdString();
    EXPECT_TRUE(runFolders().contains(own));

    // SIGINT, unlike SIGKILL, lets the program end by itself and remove its folder, which the last
    // check relies on. Both must have finished before that check.
    for (QProcess* bench : {&running, &second}) {
        ::kill(static_cast<pid_t>(bench->processId()), SIGINT);
        ASSERT_TRUE(bench->waitForFinished(30000));
    }
    EXPECT_TRUE(runFolders().isEmpty()) << "a run that ends removes its own folder";
}

} // namespace
