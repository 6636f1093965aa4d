// zalvo3ctl read, write and compare against the module emulator on a pseudo-terminal.

#include <ProgramRunner.h>
#include <RecordChain.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>

using namespace zalvo::test;

namespace {

// Runs the zalvo3ctl program as a child process against an emulated module and checks its exit
// codes, both output streams and the files it writes. Each test starts its own emulator, reads the
// module into a file, and then compares or writes that file, in most tests after changing bytes at
// offsets found by recordData. Commands that run to their end go through this helper, which puts
// the port option first; the Ctrl+C tests hold the process themselves to signal it midway. Exit
// code 0 means success or equal, 1 a difference, and 2 an error or an interrupted run.
ProgramResult ctl(const QString& port, QStringList args) {
    args.prepend(port);
    args.prepend(QStringLiteral("--port"));
    return runProgram(QStringLiteral("zalvo3ctl"), args, 60000);
}

// An unreadable file gives an empty array, so a missing output file shows up as a wrong size or a
// failed record lookup.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using zalvo::test::recordData;

// 42 blocks of 64 bytes make the 2688 bytes of a saved image.
constexpr int ParameterImageBlocks = 42;

} // namespace

TEST(TransferCtl, ReadWriteAndCompareAgainstTheEmulator) {
    ModsimProcess modsim;
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("a.gzd"));
    const QString changed = dir.filePath(QStringLiteral("b.gzd"));

    const ProgramResult read = ctl(port, {QStringLiteral("read"), QStringLiteral("-o"), original});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // Progress goes to standard error, which leaves standard output to the results of a compare.
    EXPECT_TRUE(read.err.contains(QStringLiteral("block 42/42"))) << read.err.toStdString();
    const QByteArray image = contents(original);
    ASSERT_EQ(image.size(), 2688);
    EXPECT_TRUE(image.startsWith("KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.10"));

    const ProgramResult same = ctl(port, {QStringLiteral("compare"), original});
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();

    // Change one value, write it, and the original no longer matches the module.
    QByteArray modified = image;
    const int offset = recordData(image, "ALARMTIME");
    // The offset is used as an index next, so a lookup without a usable result must end the test
    // here.
    ASSERT_GT(offset, 0);
    // Flipping the lowest bit makes the byte differ whatever value the module held.
    modified[offset] = static_cast<char>(modified[offset] ^ 1);
    {
        // The block closes the file, and so flushes it, before the child process opens it.
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(modified);
    }
    const ProgramResult write = ctl(port, {QStringLiteral("write"), changed});
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();

    const ProgramResult differs = ctl(port, {QStringLiteral("compare"), original});
    EXPECT_EQ(differs.exitCode, 1) << differs.err.toStdString();
    // The block number is the offset divided by 64, rounded down: an offset of 200 would be named
    // as block 3. Exactly one line is expected, since one byte was changed.
    EXPECT_EQ(
        differs.out.trimmed(),
        QStringLiteral("block %1 differs (offset %2, ALARMTIME)").arg(offset / 64).arg(offset));
    const ProgramResult equal = ctl(port, {QStringLiteral("compare"), changed});
    EXPECT_EQ(equal.exitCode, 0) << equal.err.toStdString();

    // Bad files are errors (2) before anything is sent.
    const QString shortFile = dir.filePath(QStringLiteral("short.gzd"));
    {
        QFile f(shortFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("KEBO");
    }
    // Four kinds of bad call: a file that does not exist, one of only 4 bytes, a write without a
    // file and a read without an output file.
    for (const QStringList& args :
         {QStringList{QStringLiteral("write"), dir.filePath(QStringLiteral("none.gzd"))},
          QStringList{QStringLiteral("compare"), shortFile}, QStringList{QStringLiteral("write")},
          QStringList{QStringLiteral("read")}}) {
        const ProgramResult bad = ctl(port, args);
        EXPECT_EQ(bad.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(bad.err.isEmpty());
    }
}

TEST(TransferCtl, CompareAllNamesEveryDifferingParameterOfTheModule) {
    // Nothing here has to be caught in the middle of a transfer, so the emulator can run without
    // the pacing that the Ctrl+C tests depend on.
    ModsimProcess modsim({QStringLiteral("--no-pacing")});
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("module.gzd"));
    const ProgramResult read = ctl(port, {QStringLiteral("read"), QStringLiteral("-o"), original});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QByteArray image = contents(original);

    // The untouched file comes first, to show that the full listing reports equality and invents
    // no differences.
    const ProgramResult equal = ctl(port, {QStringLiteral("compare"), original, "--all"});
    EXPECT_EQ(equal.exitCode, 0) << equal.err.toStdString();
    EXPECT_TRUE(equal.out.contains(QStringLiteral("are equal"))) << equal.out.toStdString();

    // Differences far apart: in the first record, in a middle block and in the last record,
    // so that a listing stopping at the first differing block would miss two of them.
    QByteArray changed = image;
    const int first = recordData(image, "ZONE_CIRCUIT");
    const int middle = recordData(image, "PHONE_NUMBERS");
    const int last = recordData(image, "REL2_GSMERR");
    ASSERT_GT(first, 0);
    ASSERT_GT(middle, 0);
    ASSERT_GT(last, 0);
    // Strictly rising block numbers prove that the three records begin in three different blocks.
    ASSERT_LT(first / 64, middle / 64);
    ASSERT_LT(middle / 64, last / 64);
    // The record holds one byte per zone here, so index 2 is zone 3, the zone the listing must
    // name.
    changed[first + 2] = static_cast<char>(changed[first + 2] ^ 1);
    // User 2's entry starts 17 bytes into the record: a count of 4, then the digits 1234. Five
    // bytes replace five, so later offsets stay put. The literal is split because the hex escape
    // would otherwise take in the digits after it.
    changed.replace(middle + 17, 5,
                    QByteArray("\x04"
                               "1234",
                               5)); // user 2's number
    changed[last] = static_cast<char>(changed[last] ^ 1);
    const QString file = dir.filePath(QStringLiteral("changed.gzd"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(changed);
    }

    const ProgramResult all = ctl(port, {QStringLiteral("compare"), file, "--all"});
    EXPECT_EQ(all.exitCode, 1) << all.err.toStdString();
    // Skipping empty parts drops the piece after the final newline. The six lines left are two
    // headings, three parameters and the total.
    const QStringList lines = all.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << all.out.toStdString();
    EXPECT_EQ(lines[0].toStdString(), "A: " + file.toStdString());
    EXPECT_EQ(lines[1].toStdString(), "B: module");
    // Side A is the file and side B the module, as the two headings say; the changed values
    // therefore stand after A.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("ZONE_CIRCUIT     zone 3: A ")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("PHONE_NUMBERS    user 2: A 1234 | B ")))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("REL2_GSMERR:      A ")))
        << lines[4].toStdString();
    EXPECT_EQ(lines[5].toStdString(), "3 parameters differ");
    // The read of the rest shows its progress on standard error, to the last block.
    EXPECT_TRUE(all.err.contains(QStringLiteral("read rest block %1/%1").arg(ParameterImageBlocks)))
        << all.err.toStdString();

    // The same list in the editor's words: labels, columns and check boxes in English.
    const ProgramResult worded = ctl(port, {QStringLiteral("compare"), file, "--all",
                                            QStringLiteral("--language"), QStringLiteral("en")});
    EXPECT_EQ(worded.exitCode, 1) << worded.err.toStdString();
    const QStringList wordedLines = worded.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(wordedLines.size(), 6) << worded.out.toStdString();
    EXPECT_EQ(wordedLines[1].toStdString(), "B: module");
    EXPECT_EQ(wordedLines[2].toStdString(), "Normally open / Normally closed Z3: A Normally open | "
                                            "B Normally closed (ZONE_CIRCUIT)");
    EXPECT_TRUE(
        wordedLines[3].startsWith(QStringLiteral("Phone numbers    Phone number 2: A 1234 | B ")))
        << wordedLines[3].toStdString();
    EXPECT_EQ(wordedLines[4].toStdString(),
              "RELAY2: Signal GSM fault: A checked | B not checked (REL2_GSMERR)");
    EXPECT_EQ(wordedLines[5].toStdString(), "3 parameters differ");

    // Plain compare still names only the first differing block.
    const ProgramResult plain = ctl(port, {QStringLiteral("compare"), file});
    EXPECT_EQ(plain.exitCode, 1);
    // The offset is that of the changed byte, first + 2, while the block is worked out from the
    // start of the record. The two agree only while both lie in the same 64-byte block.
    EXPECT_EQ(plain.out.trimmed(), QStringLiteral("block %1 differs (offset %2, ZONE_CIRCUIT)")
                                       .arg(first / 64)
                                       .arg(first + 2));
    // The module itself was only read.
    const ProgramResult unchanged = ctl(port, {QStringLiteral("compare"), original});
    EXPECT_EQ(unchanged.exitCode, 0) << unchanged.out.toStdString();
}

// Ctrl+C during the read of the rest of the module after a differing compare stops it as Stop
// does in the configurator: exit 2, "stopped at block N", no list printed. The emulator paces
// the line as a real module, so the read is still running when the signal comes.
TEST(TransferCtl, CtrlCStopsTheReadOfTheRestOfTheModule) {
    ModsimProcess modsim;
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("module.gzd"));
    const ProgramResult read = ctl(port, {QStringLiteral("read"), QStringLiteral("-o"), file});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    QByteArray changed = contents(file);
    // A change in an early record makes the compare differ soon and leaves most of the module for
    // the read that is to be interrupted.
    const int first = recordData(changed, "ZONE_CIRCUIT");
    ASSERT_GT(first, 0);
    changed[first] = static_cast<char>(changed[first] ^ 1);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(changed);
    }

    // The process is held directly because the ctl helper hands back its result only after the
    // program has ended, too late for a signal.
    QProcess compare;
    compare.start(
        programPath(QStringLiteral("zalvo3ctl")),
        {QStringLiteral("--port"), port, QStringLiteral("compare"), file, QStringLiteral("--all")});
    ASSERT_TRUE(compare.waitForStarted(10000));
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // The wait ends at the tenth block, after 60 seconds or when the program exits. Block 10 of 42
    // leaves 32 blocks to go, time enough for the signal to land during the read.
    while (!err.contains("read rest block 10/") && clock.elapsed() < 60000 &&
           compare.state() == QProcess::Running) {
        compare.waitForReadyRead(200);
        // Output is gathered piece by piece, since one read may end in the middle of the text
        // being looked for.
        err += compare.readAllStandardError();
    }
    // The loop can also end by timeout or exit, so this makes sure the read was under way before
    // the signal is sent.
    ASSERT_TRUE(err.contains("read rest block 10/")) << err.toStdString();
    ::kill(static_cast<pid_t>(compare.processId()), SIGINT);
    ASSERT_TRUE(compare.waitForFinished(30000));
    // Picks up what was printed between the last pass of the loop and the end, including the line
    // about the stop.
    err += compare.readAllStandardError();
    const QByteArray out = compare.readAllStandardOutput();
    // A program killed by the signal would count as a crash exit, and its exit code would mean
    // nothing.
    EXPECT_EQ(compare.exitStatus(), QProcess::NormalExit) << "ended by the program, not the signal";
    EXPECT_EQ(compare.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(err.contains("stopped at block")) << err.toStdString();
    // Without the last block's progress line, the read cannot have run to its end before the
    // signal took effect.
    EXPECT_FALSE(err.contains("read rest block 42/42")) << err.toStdString();
    EXPECT_FALSE(out.contains("differ")) << out.toStdString();
}

// Ctrl+C in the middle of a single write: the module holds neither the old configuration nor
// the file's, and the one line says so, as fleet and the bench do, with where it stopped.
TEST(TransferCtl, CtrlCDuringAWriteSaysTheModuleMayHoldAPartialConfiguration) {
    ModsimProcess modsim;
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("module.gzd"));
    const ProgramResult read = ctl(port, {QStringLiteral("read"), QStringLiteral("-o"), file});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();

    // The file goes back just as it was read; the warning depends on the write being cut short,
    // not on the contents differing.
    QProcess write;
    write.start(programPath(QStringLiteral("zalvo3ctl")),
                {QStringLiteral("--port"), port, QStringLiteral("write"), file});
    ASSERT_TRUE(write.waitForStarted(10000));
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // Waiting for the tenth block puts the signal after some blocks have been written and well
    // before the last.
    while (!err.contains("write block 10/") && clock.elapsed() < 60000 &&
           write.state() == QProcess::Running) {
        write.waitForReadyRead(200);
        err += write.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("write block 10/")) << err.toStdString();
    ::kill(static_cast<pid_t>(write.processId()), SIGINT);
    // Up to 30 seconds are allowed for the program to stop by itself and print its message.
    ASSERT_TRUE(write.waitForFinished(30000));
    err += write.readAllStandardError();
    EXPECT_EQ(write.exitStatus(), QProcess::NormalExit) << "ended by the program, not the signal";
    EXPECT_EQ(write.exitCode(), 2) << err.toStdString();
    // The match ends before the block number, which depends on when the signal arrives.
    EXPECT_TRUE(err.contains("zalvo3ctl: interrupted during the write: the module may hold a "
                             "partial configuration (stopped at block "))
        << err.toStdString();
}
