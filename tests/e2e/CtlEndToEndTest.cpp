// zalvo3ctl against the module emulator on a pseudo-terminal, as an installer's script uses it.

#include <ProgramRunner.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zalvo::test;

namespace {

// Runs the built programs as an installer's script would and judges them by exit code, standard
// output and standard error. Tests that need a module start an emulator and pass its
// pseudo-terminal path on with --port; others use --simulate or a device name that does not exist.
// The emulator object has to outlive the commands that talk to it, except in the test that takes
// it away on purpose. This helper fills in the program's name and a 20-second limit; tests that
// need another program, environment or child step call runProgram or QProcess themselves.
ProgramResult ctl(const QStringList& args, int timeoutMs = 20000) {
    return runProgram(QStringLiteral("zalvo3ctl"), args, timeoutMs);
}

} // namespace

// Three commands run one after the other against a single emulator, so each must also leave the
// port in a state the next one can use.
TEST(CtlEndToEnd, IdentityReadBlockAndStatusOverPseudoTerminal) {
    // The status command waits for a status from the module, so the emulator is told to send them
    // at a steady period.
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("500")});
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();

    const ProgramResult identity =
        ctl({QStringLiteral("--port"), port, QStringLiteral("identity")});
    EXPECT_EQ(identity.exitCode, 0) << identity.err.toStdString();
    EXPECT_TRUE(identity.out.contains(QStringLiteral("GPRS")));
    EXPECT_TRUE(identity.out.contains(QStringLiteral("Zalvo")));
    EXPECT_TRUE(identity.out.contains(QStringLiteral("DataVersion:")));

    const ProgramResult block0 =
        ctl({QStringLiteral("--port"), port, QStringLiteral("read-block"), QStringLiteral("0")});
    EXPECT_EQ(block0.exitCode, 0) << block0.err.toStdString();
    // The bytes 4b 45 42 4f 2c are the ASCII codes of "KEBO,", so this and the next check hold the
    // hexadecimal and the text column against each other.
    EXPECT_TRUE(block0.out.startsWith(QStringLiteral("0000: 4b 45 42 4f 2c")))
        << block0.out.toStdString();
    EXPECT_TRUE(block0.out.contains(QStringLiteral("|KEBO,64,31,Zalvo|")));
    // The text column above shows 16 characters, so four full lines make a block of 64 bytes.
    EXPECT_EQ(block0.out.count(u'\n'), 4);

    const ProgramResult status = ctl({QStringLiteral("--port"), port, QStringLiteral("status")});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("status: "))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("GSM level: ")));
}

TEST(CtlEndToEnd, WrongPasswordIsRefusedWithoutEchoingIt) {
    // Started without options, so the emulator keeps its own password and the one given below does
    // not fit.
    ModsimProcess modsim;
    ASSERT_TRUE(modsim.started());
    const ProgramResult result =
        ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--password"),
             QStringLiteral("S3cr3tX"), QStringLiteral("read-block"), QStringLiteral("1")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("refused the password")));
    // Both streams are searched, since a script may keep either of them in a log.
    EXPECT_FALSE(result.err.contains(QStringLiteral("S3cr3tX")));
    EXPECT_FALSE(result.out.contains(QStringLiteral("S3cr3tX")));
}

TEST(CtlEndToEnd, SimulatedModuleNeedsNoHardware) {
    // No emulator process and no --port are involved; the program supplies the module itself.
    const ProgramResult identity = ctl({QStringLiteral("--simulate"), QStringLiteral("identity")});
    EXPECT_EQ(identity.exitCode, 0) << identity.err.toStdString();
    EXPECT_TRUE(identity.out.contains(QStringLiteral("Zalvo")));
    // Block 41 is the last of the ordinary range 0-41; the next test asks for 42 and must be
    // refused.
    const ProgramResult block =
        ctl({QStringLiteral("--simulate"), QStringLiteral("read-block"), QStringLiteral("41")});
    EXPECT_EQ(block.exitCode, 0) << block.err.toStdString();
}

TEST(CtlEndToEnd, BadArgumentsAndMissingDevicesGiveOneLineAndNonZeroExit) {
    // The message is a part of the expected line and not all of it, so wording around it may
    // change.
    struct Case {
        QStringList args;
        QString message;
    };
    // The two bad block numbers differ in kind: 42 is one past the ordinary range and x is no
    // number at all, yet both must lead to the same message.
    const Case cases[] = {
        {{QStringLiteral("--simulate")}, QStringLiteral("no command")},
        {{QStringLiteral("--simulate"), QStringLiteral("frobnicate")},
         QStringLiteral("unknown command")},
        {{QStringLiteral("--simulate"), QStringLiteral("read-block"), QStringLiteral("42")},
         QStringLiteral("block number")},
        {{QStringLiteral("--simulate"), QStringLiteral("read-block"), QStringLiteral("x")},
         QStringLiteral("block number")},
        {{QStringLiteral("--simulate"), QStringLiteral("--timeout"), QStringLiteral("-5"),
          QStringLiteral("identity")},
         QStringLiteral("--timeout")},
        // A named port that is not there is named, with the reason.
        {{QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-zalvo"),
          QStringLiteral("--timeout"), QStringLiteral("1500"), QStringLiteral("identity")},
         QStringLiteral("--port /dev/nonexistent-zalvo: no such device")},
        {{QStringLiteral("--port"), QStringLiteral("usb"), QStringLiteral("--timeout"),
          QStringLiteral("500"), QStringLiteral("identity")},
         QStringLiteral("--port usb: no such device")},
        // An output that cannot be written is found before the module is read.
        {{QStringLiteral("--simulate"), QStringLiteral("read"), QStringLiteral("-o"),
          QStringLiteral("/nonexistent-zalvo/x.GZD")},
         QStringLiteral("the folder /nonexistent-zalvo does not exist")},
        // An option the command does not take is refused, not read and then ignored.
        {{QStringLiteral("--relay"), QStringLiteral("127.0.0.1:9"), QStringLiteral("fleet"),
          QStringLiteral("plan.csv"), QStringLiteral("--count"), QStringLiteral("3")},
         QStringLiteral("--count goes with events and provision")},
        {{QStringLiteral("export"), QStringLiteral("x.GZD"), QStringLiteral("--json"),
          QStringLiteral("--csv"), QStringLiteral("x.csv")},
         QStringLiteral("--csv goes with status and events")},
        {{QStringLiteral("--simulate"), QStringLiteral("identity"), QStringLiteral("-o"),
          QStringLiteral("x.GZD")},
         QStringLiteral("--output goes with export, import, read, events, set and book")},
    };
    for (const Case& c : cases) {
        // The cases with a missing device pass a --timeout of 1500 or 500, well under this
        // helper's 20 seconds, so it is the program that gives up and not the test that cuts it
        // off.
        const ProgramResult result = ctl(c.args);
        EXPECT_TRUE(result.finished) << c.args.join(u' ').toStdString();
        EXPECT_EQ(result.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        // Exactly one newline means one complete line, which a script can show as it is.
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
    }
}

TEST(CtlEndToEnd, AdapterThisUserMayNotOpenSaysWhatToDo) {
    // A first run without the udev rule: the node is there but not open to this user. Root
    // may open any node, so a root test run drops to the unprivileged "nobody" for zalvo3ctl.
    ModsimProcess modsim;
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();
    // Mode 0 takes the node away from its owner too, so an ordinary test user is refused without
    // further steps. The encoded name is a temporary that lives until the end of this statement,
    // long enough for chmod.
    ASSERT_EQ(::chmod(QFile::encodeName(port).constData(), 0), 0);
    const bool root = ::geteuid() == 0;
    const std::function<void()> asNobody = [] {
        // Runs in the child before exec; a failure leaves root, which the test then notices.
        const gid_t none = 65534;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The chain stops at the first call that fails, and _exit ends the child without
        // running exit handlers inherited from the test program.
        if (::setgroups(0, nullptr) != 0 || ::setgid(none) != 0 || ::setuid(none) != 0)
            ::_exit(99);
    };
    // HOME is set to /tmp because the child may run as nobody, who has no usable home folder. An
    // ordinary user gets an empty function, so no step runs before exec.
    const ProgramResult result =
        runProgram(QStringLiteral("zalvo3ctl"),
                   {QStringLiteral("--port"), port, QStringLiteral("--timeout"),
                    QStringLiteral("3000"), QStringLiteral("identity")},
                   20000, {QStringLiteral("HOME=/tmp")}, root ? asNobody : std::function<void()>{});
    // Under root, a run that did not finish is taken to mean that nobody cannot reach the build
    // folder, and the test is skipped. For an ordinary user the same result fails at the next
    // line.
    if (root && !result.finished)
        GTEST_SKIP() << "nobody may not run the built programs here";
    ASSERT_TRUE(result.finished);
    // 99 comes from the child step above and not from zalvo3ctl, so it is told apart before the
    // program's own exit code is judged.
    ASSERT_NE(result.exitCode, 99) << "could not drop to nobody";
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
    // The line has to name the port, the reason, the group, the rules file and the command to run,
    // so that the user can act on it without looking elsewhere.
    for (const QString& part :
         {port, QStringLiteral("permission denied"), QStringLiteral("dialout"),
          QStringLiteral("70-zalvo3.rules"), QStringLiteral("udevadm trigger")})
        EXPECT_TRUE(result.err.contains(part))
            << part.toStdString() << ": " << result.err.toStdString();
    // The device is there and only its permissions are wrong; a message about a missing module
    // would send the user looking in the wrong place.
    EXPECT_FALSE(result.err.contains(QStringLiteral("no module found")));
}

TEST(CtlEndToEnd, SilentModuleTimesOut) {
    // The pseudo-terminal exists and can be opened, but nothing answers on it, which is a
    // different case from a missing device.
    ModsimProcess modsim({QStringLiteral("--silent")});
    ASSERT_TRUE(modsim.started());
    const ProgramResult result =
        ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("identity")});
    // No --timeout is passed, so this also checks that the program's default limit ends the wait
    // within the helper's 20 seconds.
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("did not answer")));
}

TEST(CtlEndToEnd, ClosingTheEmulatorEndsAWaitingCommandPromptly) {
    // With a period of 0 no regular status arrives, so the status command stays waiting until the
    // emulator goes away.
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0")});
    ASSERT_TRUE(modsim.started());
    // Used directly because the test has to act while the program is still running, and runProgram
    // returns a finished result.
    QProcess waiting;
    waiting.start(programPath(QStringLiteral("zalvo3ctl")),
                  {QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("status")});
    ASSERT_TRUE(waiting.waitForStarted(5000));
    // The link takes its device a second after start: the device open in the program is the
    // moment the wait begins.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(waiting.processId()));
    // On Linux /proc/PID/fd holds one symbolic link for each open descriptor of the process.
    // QDir::System is needed because links that lead to devices are not listed as ordinary files.
    const auto holdsDevice = [&] {
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds.filePath(fd)) == modsim.ptyPath())
                return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    // Ends when the device is open, after 20 seconds, or when the program has exited.
    // waitForFinished(20) serves as a short pause and also lets QProcess notice an exit; no event
    // loop runs here, so without it state() would stay at Running.
    while (!holdsDevice() && waited.elapsed() < 20000 && waiting.state() == QProcess::Running)
        waiting.waitForFinished(20);
    // Asked once more because the loop may have ended for one of its other two reasons.
    ASSERT_TRUE(holdsDevice()) << "zalvo3ctl never opened " << modsim.ptyPath().toStdString();
    // Must come after the device is known to be open; any earlier and the program would meet a
    // missing device and not a lost one.
    modsim.terminate();
    ASSERT_TRUE(waiting.waitForFinished(5000)) << "zalvo3ctl hung after the device went away";
    // Checked apart from the code because the exit code has no meaning after a crash.
    EXPECT_EQ(waiting.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(waiting.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(waiting.readAllStandardError())
                    .contains(QStringLiteral("disconnected")));
}

// Usage errors: exit 2 and one line naming the fault, in every program, and for zalvo3ctl
// before it looks for a module (none is on this port, so a late check would say so instead).
TEST(CtlEndToEnd, EveryProgramRefusesUsageErrorsBeforeItStarts) {
    const QString noModule = QStringLiteral("/dev/nonexistent-zalvo");
    const QString ctlName = QStringLiteral("zalvo3ctl");
    const QString modsim = QStringLiteral("zalvo3-modsim");
    struct Case {
        QString program;
        QStringList args;
        QString message;
    };
    // Several values sit just past a limit: the password has 13 characters where 12 are allowed,
    // and the first server password has 19 digits where 20 are needed. The next case gives all 20,
    // so the check moves on to the serial number. Arguments such as -1 and -2 look like options,
    // but the message must still speak of the block or relay number.
    const Case cases[] = {
        {ctlName,
         {QStringLiteral("--frobnicate"), QStringLiteral("identity")},
         QStringLiteral("frobnicate")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("read-block"), QStringLiteral("-1")},
         QStringLiteral("read-block needs a block number 0-41 or 254")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("relay"), QStringLiteral("-2"),
          QStringLiteral("on")},
         QStringLiteral("relay needs 1 or 2")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("--password"),
          QStringLiteral("thirteenchars"), QStringLiteral("read-block"), QStringLiteral("1")},
         QStringLiteral("longer than the 12 characters")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("--config"),
          QStringLiteral("/nonexistent/zalvo3.conf"), QStringLiteral("identity")},
         QStringLiteral("--config /nonexistent/zalvo3.conf")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("status"), QStringLiteral("--csv"),
          QStringLiteral("status.csv")},
         QStringLiteral("--csv writes to standard output")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("status"), QStringLiteral("--json")},
         QStringLiteral("status takes --watch and --csv only")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("read")},
         QStringLiteral("usage: read -o FILE.GZD")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("write"),
          QStringLiteral("/nonexistent/x.GZD")},
         QStringLiteral("/nonexistent/x.GZD")},
        {ctlName,
         {QStringLiteral("--relay"), QStringLiteral("127.0.0.1"), QStringLiteral("identity")},
         QStringLiteral("--relay needs HOST:PORT")},
        {ctlName,
         {QStringLiteral("--relay"), QStringLiteral("127.0.0.1:9"), QStringLiteral("--serial"),
          QStringLiteral("001"), QStringLiteral("identity")},
         QStringLiteral("needs the server password")},
        {ctlName,
         {QStringLiteral("--relay"), QStringLiteral("127.0.0.1:9"),
          QStringLiteral("--server-password"), QStringLiteral("0011223344556677889"),
          QStringLiteral("--serial"), QStringLiteral("001"), QStringLiteral("identity")},
         QStringLiteral("not 20 hexadecimal digits")},
        {ctlName,
         {QStringLiteral("--relay"), QStringLiteral("127.0.0.1:9"),
          QStringLiteral("--server-password"), QStringLiteral("00112233445566778899"),
          QStringLiteral("--serial"), QStringLiteral("7"), QStringLiteral("identity")},
         QStringLiteral("--serial needs")},
        {ctlName,
         {QStringLiteral("--port"), noModule, QStringLiteral("--serial"), QStringLiteral("001"),
          QStringLiteral("identity")},
         QStringLiteral("go with --relay")},
        {modsim, {QStringLiteral("--frobnicate")}, QStringLiteral("frobnicate")},
        {modsim,
         {QStringLiteral("--bit-errors"), QStringLiteral("2")},
         QStringLiteral("probabilities from 0 to 1")},
        {modsim,
         {QStringLiteral("--drop"), QStringLiteral("1.5")},
         QStringLiteral("probabilities from 0 to 1")},
        {modsim, {QStringLiteral("--latency"), QStringLiteral("-1")}, QStringLiteral("--latency")},
        {modsim, {QStringLiteral("--events"), QStringLiteral("1001")}, QStringLiteral("--events")},
        {modsim,
         {QStringLiteral("--status-period"), QStringLiteral("-5")},
         QStringLiteral("cannot be negative")},
        {modsim,
         {QStringLiteral("--config"), QStringLiteral("/nonexistent/zalvo3.conf")},
         QStringLiteral("--config /nonexistent/zalvo3.conf")},
        {QStringLiteral("GPRS_Zalvo3_Velorin"),
         {QStringLiteral("--frobnicate")},
         QStringLiteral("frobnicate")},
    };
    for (const Case& c : cases) {
        // Puts the full command line into each failure message, since all cases share the same
        // checks.
        SCOPED_TRACE((c.program + u' ' + c.args.join(u' ')).toStdString());
        // Ten seconds is a limit for programs that should stop at once. It matters most for the
        // emulator and the graphical program, which would go on running if they accepted the
        // arguments.
        const ProgramResult result = runProgram(c.program, c.args, 10000);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        // Qt's own note on a machine without a runtime folder is not the program's.
        const QStringList lines =
            result.err.split(u'\n', Qt::SkipEmptyParts)
                .filter(QRegularExpression(QStringLiteral("^(?!QStandardPaths)")));
        // The filter's negative look-ahead keeps lines that do not begin with QStandardPaths, and
        // empty lines were dropped in the split, so the one line left is the program's own
        // message.
        EXPECT_EQ(lines.size(), 1) << result.err.toStdString();
        // Refusals go to standard error alone, so a script that redirects standard output does not
        // take a message for data.
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
}

// Every program says its one version, the project's.
TEST(CtlEndToEnd, EveryProgramSaysItsVersion) {
    for (const char* program :
         {"zalvo3ctl", "zalvo3-modsim", "zalvo3-relaysim", "GPRS_Zalvo3_Velorin"}) {
        // Names the program in a failure, as the checks below are the same for all of them.
        SCOPED_TRACE(program);
        const ProgramResult result =
            runProgram(QString::fromLatin1(program), {QStringLiteral("--version")}, 10000);
        EXPECT_EQ(result.exitCode, 0);
        // The whole output is compared: the name as started, a space, the version and one newline.
        // A new project version therefore needs this line changed too, and one program left behind
        // fails here.
        EXPECT_EQ(result.out, QString::fromLatin1(program) + QStringLiteral(" 1.15\n"));
    }
}
