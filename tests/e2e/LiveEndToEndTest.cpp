// The live module from outside: zalvo3ctl's control commands and status watch against the
// module emulator on a pseudo-terminal, and the configurator on the emulator's stable link
// surviving the emulator going away and coming back.

#include <ProgramRunner.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

using namespace zalvo::test;

namespace {

// The port option goes first and the command's own arguments after it, so `args` may itself begin
// with options, as the password test does with --password. Each entry of `environment` is a
// NAME=value string handed to the program.
ProgramResult ctl(const QString& port, const QStringList& args,
                  const QStringList& environment = {}) {
    return runProgram(QStringLiteral("zalvo3ctl"),
                      QStringList{QStringLiteral("--port"), port} + args, 20000, environment);
}

// Shown when a check fails: the exit code, then both streams under their labels. "stderr:" starts
// a line of its own only if the standard output ended with a newline or was empty.
std::string show(const ProgramResult& r) {
    return ("exit " + QString::number(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err)
        .toStdString();
}

// One command and the text it must print. The relay test looks for each expected line anywhere in
// the output; the report and alarm test uses just the first, as the opening line.
struct ControlCase {
    QStringList args;
    QStringList expectedLines;
};

// Statuses only when a command changes something, so the one printed is the command's.
TEST(LiveEndToEnd, RelayCommandsShowTheNewStateInTheNextStatus) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0")});
    ASSERT_TRUE(modsim.started());
    // The order matters: one emulator serves all four cases, so each starts from the relays the
    // previous one left. They go from on/off to on/on, on/off and off/off, and the line of the
    // relay not commanded checks that it kept its state.
    const ControlCase cases[] = {
        {{"relay", "1", "on"},
         {"relay 1 switched on", "status: short", "relay 1: on", "relay 2: off"}},
        {{"relay", "2", "on"}, {"relay 2 switched on", "relay 1: on", "relay 2: on"}},
        {{"relay", "2", "off"}, {"relay 2 switched off", "relay 1: on", "relay 2: off"}},
        {{"relay", "1", "off"}, {"relay 1 switched off", "relay 1: off", "relay 2: off"}},
    };
    for (const ControlCase& c : cases) {
        const ProgramResult r = ctl(modsim.ptyPath(), c.args);
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(r.exitCode, 0) << show(r);
        // Compared as whole lines: "relay 1: on" does not match inside "relay 1 switched on" or a
        // longer line.
        const QStringList lines = r.out.split(u'\n');
        for (const QString& line : c.expectedLines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << show(r);
    }
}

TEST(LiveEndToEnd, TestReportAndAlarmStopAreSentAndAStatusFollows) {
    // With a period, a status comes without any relay having changed, which the two status checks
    // below depend on.
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("400")});
    ASSERT_TRUE(modsim.started());
    const ControlCase cases[] = {
        {{"test-report"}, {"test report requested"}},
        {{"stop-alarm"}, {"alarm stop sent"}},
    };
    for (const ControlCase& c : cases) {
        const ProgramResult r = ctl(modsim.ptyPath(), c.args);
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(r.exitCode, 0) << show(r);
        // The added newline makes the confirmation the whole first line, not just the start of
        // one.
        EXPECT_TRUE(r.out.startsWith(c.expectedLines.first() + u'\n')) << show(r);
        // The leading newline asks for the status at the start of a line, and so after the
        // confirmation line.
        EXPECT_TRUE(r.out.contains(QStringLiteral("\nstatus: "))) << show(r);
        EXPECT_TRUE(r.out.contains(QStringLiteral("\nGSM level: "))) << show(r);
    }
}

TEST(LiveEndToEnd, WrongPasswordIsRefusedAndNeverPrinted) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0"),
                          QStringLiteral("--password"), QStringLiteral("2468")});
    ASSERT_TRUE(modsim.started());
    // Not the emulator's 2468, so all the commands below must be refused, and distinctive enough
    // that finding it in an output means the password was printed.
    const QString secret = QStringLiteral("Wr0ngPw9");
    const QStringList commands[] = {{"relay", "1", "on"}, {"test-report"}, {"stop-alarm"}};
    // Three commands, each with the password given in two ways: six refused runs against the same
    // emulator.
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const ProgramResult byOption =
            ctl(modsim.ptyPath(), QStringList{QStringLiteral("--password"), secret} + command);
        EXPECT_EQ(byOption.exitCode, 2) << show(byOption);
        EXPECT_TRUE(byOption.err.contains(QStringLiteral("refused the password")))
            << show(byOption);
        EXPECT_FALSE(byOption.out.contains(secret) || byOption.err.contains(secret));

        // The same password by way of the environment, with no --password on the command line; the
        // exit code tells the refusal here, and neither stream may hold the password.
        const ProgramResult byEnvironment =
            ctl(modsim.ptyPath(), command, {QStringLiteral("ZALVO3_PASSWORD=") + secret});
        EXPECT_EQ(byEnvironment.exitCode, 2) << show(byEnvironment);
        EXPECT_FALSE(byEnvironment.out.contains(secret) || byEnvironment.err.contains(secret));
    }

    // The right one from the environment works, and is not printed either.
    const ProgramResult right =
        ctl(modsim.ptyPath(), {QStringLiteral("relay"), QStringLiteral("2"), QStringLiteral("on")},
            {QStringLiteral("ZALVO3_PASSWORD=2468")});
    EXPECT_EQ(right.exitCode, 0) << show(right);
    // The refused relay commands were all for relay 1, so relay 2 being on is the work of this
    // run.
    EXPECT_TRUE(right.out.contains(QStringLiteral("relay 2: on"))) << show(right);
    EXPECT_FALSE(right.out.contains(QStringLiteral("2468")) ||
                 right.err.contains(QStringLiteral("2468")));
}

// Whether the process has `device` open, as its file descriptors in /proc show; waits up to
// `timeoutMs` for the answer `expected`.
bool waitForOpenDevice(const QProcess& process, const QString& device, bool expected,
                       int timeoutMs) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(process.processId()));
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool open = false;
        // The entries are symbolic links named by descriptor number. The System filter is what
        // lists those that lead to device files, such as a pseudo-terminal.
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == device)
                open = true;
        }
        // What is returned is the last state seen, not whether the wait succeeded: after a timeout
        // it is the opposite of `expected`. A caller waiting for the device to be closed therefore
        // checks for false. The clock is read after the look, so there is at least one look even
        // with a limit of 0.
        if (open == expected || clock.elapsed() > timeoutMs)
            return open;
        QThread::msleep(100);
    }
}

// The parameter is the number of the signal that ends the watch.
class StatusWatchTest : public ::testing::TestWithParam<int> {};

TEST_P(StatusWatchTest, PrintsEveryStatusAndEndsCleanlyOnSignal) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("300")});
    ASSERT_TRUE(modsim.started());
    QProcess watch;
    watch.start(programPath(QStringLiteral("zalvo3ctl")),
                {QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("status"),
                 QStringLiteral("--watch")});
    ASSERT_TRUE(watch.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Four statuses at 300 ms take a little over a second; the 15 s only bound a watch that prints
    // too little.
    while (out.count("status: ") < 4 && clock.elapsed() < 15000) {
        if (watch.waitForReadyRead(500))
            out += watch.readAllStandardOutput();
        // A watch that ended early fails here at once instead of using up the time limit.
        ASSERT_EQ(watch.state(), QProcess::Running) << out.toStdString();
    }
    EXPECT_GE(out.count("status: "), 4) << out.toStdString();

    ::kill(static_cast<pid_t>(watch.processId()), GetParam());
    ASSERT_TRUE(watch.waitForFinished(5000)) << "still watching after the signal";
    // What was printed between the last read and the exit is still in the pipe, and the check of
    // the final empty line needs it.
    out += watch.readAllStandardOutput();
    // Qt reports a process killed by a signal as a crash, so this holds only if the program
    // handles the signal and exits by itself.
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
    // Statuses are printed whole, each followed by an empty line.
    EXPECT_TRUE(out.endsWith("\n\n")) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, StatusWatchTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // Names the cases in the test list. Another signal added to the
                             // values needs a name here too, or it would also be called SIGINT and
                             // clash.
                             return std::string(param.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// Long-term logging: a header, then one CSV line a status, each written as it arrives (the
// pipe would otherwise hold them back until the buffer fills).
TEST(LiveEndToEnd, StatusWatchAsCsvWritesOneLineAStatus) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("300")});
    ASSERT_TRUE(modsim.started());
    QProcess watch;
    watch.start(programPath(QStringLiteral("zalvo3ctl")),
                {QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("status"),
                 QStringLiteral("--watch"), QStringLiteral("--csv")});
    ASSERT_TRUE(watch.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Five newlines are the header and four statuses.
    while (out.count('\n') < 5 && clock.elapsed() < 15000) {
        if (watch.waitForReadyRead(500))
            out += watch.readAllStandardOutput();
        ASSERT_EQ(watch.state(), QProcess::Running) << out.toStdString();
    }
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(5000)) << "still watching after the signal";
    out += watch.readAllStandardOutput();
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();

    const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5) << out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("time,gsm_level,z1_input,z2_input,z3_input,z4_input,"
                                       "z1_state,z2_state,z3_state,z4_state,relay1,relay2,state"));
    const QStringList inputs{QStringLiteral("short"), QStringLiteral("open")};
    const QStringList relays{QStringLiteral("on"), QStringLiteral("off")};
    // The empty string is an accepted zone state. The split into cells below keeps empty parts, so
    // such a cell still counts towards the 13.
    const QStringList zoneStates{QString(), QStringLiteral("alarm"), QStringLiteral("idle"),
                                 QStringLiteral("disarmed"), QStringLiteral("--")};
    QDateTime previous;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QStringList f = lines[i].split(u',');
        ASSERT_EQ(f.size(), 13);
        const QDateTime at = QDateTime::fromString(f[0], Qt::ISODate);
        ASSERT_TRUE(at.isValid());
        // An offset such as +02:00 is six characters long, so its sign stands at size() - 6. In
        // 2024-05-01T12:00:00+02:00, 25 characters, that is index 19.
        EXPECT_TRUE(f[0].endsWith(u'Z') || f[0].at(f[0].size() - 6) == u'+' ||
                    f[0].at(f[0].size() - 6) == u'-')
            << "the time names its offset from UTC";
        // Both times are compared as instants, so the offset the program writes does not matter.
        EXPECT_LE(std::abs(at.secsTo(QDateTime::currentDateTimeUtc())), 60);
        if (previous.isValid()) {
            // Equal times are allowed: statuses come 300 ms apart, so neighbouring lines can fall
            // within the same second.
            EXPECT_GE(at, previous);
        }
        previous = at;
        bool number = false;
        // toInt() gives 0 for text that is no number, which would pass as a level; `number` tells
        // the two apart.
        const int level = f[1].toInt(&number);
        EXPECT_TRUE(number && level >= 0 && level <= 31);
        // Cells 2 to 5 are the zone inputs, 6 to 9 the zone states, 10 and 11 the relays and 12
        // the state, in the order of the header.
        for (int z = 2; z <= 5; ++z)
            EXPECT_TRUE(inputs.contains(f[z])) << z;
        for (int z = 6; z <= 9; ++z)
            EXPECT_TRUE(zoneStates.contains(f[z])) << z;
        EXPECT_TRUE(relays.contains(f[10]));
        EXPECT_TRUE(relays.contains(f[11]));
        EXPECT_TRUE(f[12] == QStringLiteral("armed") || f[12] == QStringLiteral("disarmed"));
    }
}

// The configurator on the emulator's stable link. Nothing of the window can be seen from here;
// the program must start, take the port, let it go when the emulator ends, take the new one when
// it comes back under the same link, and end cleanly on SIGTERM.
TEST(LiveEndToEnd, ProgramOutlivesTheEmulatorGoingAwayAndComingBack) {
    const QString program = QStringLiteral("GPRS_Zalvo3_Velorin");
    QTemporaryDir folder;
    QTemporaryDir links; // a folder of its own: the program watches the link's folder
    ASSERT_TRUE(folder.isValid() && links.isValid());
    const QString link = links.filePath(QStringLiteral("zalvo3-module"));
    // Both emulator runs take these same arguments, so the second comes up under the link the
    // program was started with.
    const QStringList modsimArgs{QStringLiteral("--link"), link, QStringLiteral("--status-period"),
                                 QStringLiteral("1000")};
    auto modsim = std::make_unique<ModsimProcess>(modsimArgs);
    ASSERT_TRUE(modsim->started());
    ASSERT_TRUE(QFile::exists(link));

    const QString built = programPath(program);
    const QString copy = folder.filePath(program);
    // The program runs from a copy in the temporary folder, which is its working directory as
    // well; the skin file is looked for there.
    ASSERT_TRUE(QFile::copy(built, copy)) << built.toStdString();
    QFile::setPermissions(copy, QFile::permissions(built) | QFile::ExeOwner);
    QProcess gui;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display, and the configuration folder below keeps the user's
    // own settings out of the test.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    gui.setProcessEnvironment(env);
    gui.setWorkingDirectory(folder.path());
    gui.start(copy, {QStringLiteral("--port"), link});
    ASSERT_TRUE(gui.waitForStarted(5000));

    // The main window is up once its temporary files are written.
    QElapsedTimer clock;
    clock.start();
    const QString skin = folder.filePath(QStringLiteral("Zalvo3Skin.qss"));
    // The wait for the end doubles as the pause between looks: it returns false after 100 ms while
    // the program runs, and true at once if it has died.
    while (!QFile::exists(skin) && clock.elapsed() < 15000)
        ASSERT_FALSE(gui.waitForFinished(100)) << gui.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::exists(skin));
    // Kept for after the emulator has gone. It is the terminal itself and not the link, because
    // /proc shows the resolved path of an open file.
    const QString firstPort = modsim->ptyPath();
    EXPECT_TRUE(waitForOpenDevice(gui, firstPort, true, 8000)) << "the port was never opened";
    EXPECT_FALSE(gui.waitForFinished(1000)) << "ended while connected";

    modsim->terminate();
    EXPECT_FALSE(QFile::exists(link)) << "the emulator removes its link at exit";
    EXPECT_FALSE(waitForOpenDevice(gui, firstPort, false, 5000)) << "the gone port is kept open";
    EXPECT_FALSE(gui.waitForFinished(2000))
        << "ended when the module went away: " << gui.readAllStandardError().toStdString();

    // The new emulator is constructed before the assignment destroys the old object. The old one
    // must have ended by then, as terminate() above saw to, or both would use the link at once.
    modsim = std::make_unique<ModsimProcess>(modsimArgs);
    ASSERT_TRUE(modsim->started());
    // The system may give the new terminal the old one's path. The earlier wait for that path to
    // be closed is what makes this a fresh opening.
    EXPECT_TRUE(waitForOpenDevice(gui, modsim->ptyPath(), true, 8000))
        << "the port that came back under the link was not opened";
    EXPECT_FALSE(gui.waitForFinished(1000))
        << "ended when the module came back: " << gui.readAllStandardError().toStdString();

    // Sends SIGTERM; the exit status and code below then tell a clean end from a death by the
    // signal.
    gui.terminate();
    ASSERT_TRUE(gui.waitForFinished(5000)) << "still running after SIGTERM";
    EXPECT_EQ(gui.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gui.exitCode(), 0) << gui.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(skin)) << "temporary files removed at exit";
    modsim->terminate();
}

} // namespace
