// zalvo3ctl through the relay emulator to the module emulator, all on loopback, as an installer
// reaches a remote module: every command, and a relay that goes away in the middle.

#include <ProgramRunner.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zalvo::test;

namespace {

// Account 0x100 from the password's first byte 00; unit 0x0A7 from the serial number.
const QString kServerPassword = QStringLiteral("00112233445566778899");
// 0x0A7 is 167 and 0x100 is 256, the --unit and --account the module emulator gets in SetUp.
// Change one side alone and zalvo3ctl asks the relay for a module that is not connected.
const QString kSerial = QStringLiteral("SN 0A7");

class RelayEndToEnd : public ::testing::Test {
protected:
    // A derived fixture adds relay options here, because relay_ takes its arguments at
    // construction, ahead of SetUp. The default argument is needed too: TEST_F builds the fixture
    // without arguments.
    explicit RelayEndToEnd(const QStringList& relayArgs = {}) : relay_(relayArgs) {}

    void SetUp() override {
        ASSERT_TRUE(relay_.started());
        // Created here and not in the initializer list, so the relay is known to be up before its
        // address is handed on.
        module_ = std::make_unique<ModsimProcess>(
            QStringList{QStringLiteral("--relay"), relay_.address(), QStringLiteral("--account"),
                        QStringLiteral("256"), QStringLiteral("--unit"), QStringLiteral("167"),
                        QStringLiteral("--status-period"), QStringLiteral("500"),
                        QStringLiteral("--events"), QStringLiteral("20")});
        ASSERT_TRUE(module_->started());
        // The emulator connects in its own time after starting. Without this wait a test's first
        // command could reach the relay before module 256/167 is there.
        ASSERT_TRUE(relay_.waitForLog(QStringLiteral("connect 256/167 (")));
    }

    // Puts the connection options in front, so `args` may begin with a command or with further
    // options such as --count. It returns only when the program has ended or timeoutMs has run
    // out, so the test that acts in the middle of a read starts its own QProcess.
    ProgramResult ctl(QStringList args, int timeoutMs = 90000) {
        args = QStringList{QStringLiteral("--relay"),           relay_.address(),
                           QStringLiteral("--server-password"), kServerPassword,
                           QStringLiteral("--serial"),          kSerial} +
               args;
        return runProgram(QStringLiteral("zalvo3ctl"), args, timeoutMs);
    }

    // Members are destroyed in reverse order: the module emulator goes first, then the relay it is
    // connected to.
    RelaysimProcess relay_;
    std::unique_ptr<ModsimProcess> module_;
    QTemporaryDir dir_;
};

TEST_F(RelayEndToEnd, EveryCommandWorksThroughTheRelay) {
    const ProgramResult identity = ctl({QStringLiteral("identity")});
    ASSERT_EQ(identity.exitCode, 0) << identity.err.toStdString();
    EXPECT_TRUE(identity.out.contains(QStringLiteral("Zalvo"))) << identity.out.toStdString();

    const ProgramResult status = ctl({QStringLiteral("status")});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("status: "))) << status.out.toStdString();

    const QString file = dir_.filePath(QStringLiteral("remote.GZD"));
    // This file is the input of the write and the compare below, so a failure has to stop the
    // test.
    const ProgramResult read = ctl({QStringLiteral("read"), QStringLiteral("-o"), file});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // 42 blocks of 64 bytes: 42 * 64 = 2688.
    EXPECT_EQ(QFile(file).size(), 2688);

    const ProgramResult write = ctl({QStringLiteral("write"), file});
    EXPECT_EQ(write.exitCode, 0) << write.err.toStdString();
    EXPECT_TRUE(write.out.contains(QStringLiteral("written and verified")))
        << write.out.toStdString();
    const ProgramResult compare = ctl({QStringLiteral("compare"), file});
    EXPECT_EQ(compare.exitCode, 0) << compare.err.toStdString();

    const ProgramResult events =
        ctl({QStringLiteral("--count"), QStringLiteral("8"), QStringLiteral("events")});
    EXPECT_EQ(events.exitCode, 0) << events.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline; --count 8 then gives nine
    // lines, one more than the events asked for.
    EXPECT_EQ(events.out.split(u'\n', Qt::SkipEmptyParts).size(), 9) << events.out.toStdString();
}

TEST_F(RelayEndToEnd, ARelayThatGoesAwayEndsTheTransferAtOnce) {
    QProcess reading;
    const QString file = dir_.filePath(QStringLiteral("never.GZD"));
    reading.start(programPath(QStringLiteral("zalvo3ctl")),
                  {QStringLiteral("--relay"), relay_.address(), QStringLiteral("--server-password"),
                   kServerPassword, QStringLiteral("--serial"), kSerial, QStringLiteral("read"),
                   QStringLiteral("-o"), file});
    ASSERT_TRUE(reading.waitForStarted(5000));
    ASSERT_TRUE(relay_.waitForLog(QStringLiteral("test 256/4078")));
    // Well into the blocks: the read says so every ten.
    QByteArray progress;
    QElapsedTimer waited;
    waited.start();
    while (!progress.contains("read block 10/42") && waited.elapsed() < 60000 &&
           reading.state() == QProcess::Running) {
        // A QProcess reads from stdout by default while the progress comes on stderr, so the
        // result is ignored: the call serves as a wait of at most 50 ms, after which stderr is
        // drained. The pieces are appended because the text looked for may arrive split over two
        // reads.
        reading.waitForReadyRead(50);
        progress += reading.readAllStandardError();
    }
    ASSERT_TRUE(progress.contains("read block 10/42")) << progress.toStdString();
    relay_.terminate();
    ASSERT_TRUE(reading.waitForFinished(10000)) << "the read hung after the relay went away";
    EXPECT_EQ(reading.exitCode(), 2);
    // The loop has already taken part of stderr, so both parts are joined before the search.
    EXPECT_TRUE(QString::fromLocal8Bit(progress + reading.readAllStandardError())
                    .contains(QStringLiteral("disconnected")));
    // The read was cut short after block 10 of 42; no partial image may be left under the
    // requested name.
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(RelayEndToEnd, NoRelayAtTheAddressIsSaidSo) {
    relay_.terminate();
    const ProgramResult result = ctl({QStringLiteral("identity")}, 60000);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("could not connect to the relay server")))
        << result.err.toStdString();
    // Nothing listens there any more: the refusal is known at once and said as such.
    EXPECT_TRUE(result.err.contains(QStringLiteral("(connection refused)")))
        << result.err.toStdString();
}

// A relay that lets the first written block through, then swallows every later write and
// answers it with the module's one real acknowledgement.
class HostileRelayEndToEnd : public RelayEndToEnd {
protected:
    HostileRelayEndToEnd() : RelayEndToEnd({QStringLiteral("--swallow-writes")}) {}
};

TEST_F(HostileRelayEndToEnd, AWriteTheModuleNeverReceivedIsNotCalledDone) {
    const QString file = dir_.filePath(QStringLiteral("changed.GZD"));
    const ProgramResult read = ctl({QStringLiteral("read"), QStringLiteral("-o"), file});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    QFile changed(file);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    QByteArray image = changed.readAll();
    ASSERT_EQ(image.size(), 2688);
    // XOR with a nonzero value changes the byte whatever it held. Offset 2687 is 41 * 64 + 63, the
    // last byte of block 41, the block the error message has to name.
    image[2687] = char(image[2687] ^ 0x5A); // the last byte, after the record chain
    // readAll left the position at the end; without the seek the image would be appended and the
    // file would hold 5376 bytes.
    changed.seek(0);
    changed.write(image);
    changed.close();

    const ProgramResult write = ctl({QStringLiteral("write"), file});
    // 1 stands for a difference found, as in the compare below; a lost or refused connection gives
    // 2.
    EXPECT_EQ(write.exitCode, 1) << write.err.toStdString();
    EXPECT_FALSE(write.out.contains(QStringLiteral("written"))) << write.out.toStdString();
    const QStringList lines = write.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(),
              QStringLiteral("zalvo3ctl: verification failed: block 41 of the module differs "
                             "from %1 after the write (offset 2687, after the record chain)")
                  .arg(file));

    // Without the compare the replayed acknowledgements pass for a whole write: the relay
    // really does swallow the blocks.
    const ProgramResult unverified =
        ctl({QStringLiteral("--no-verify"), QStringLiteral("write"), file});
    EXPECT_EQ(unverified.exitCode, 0) << unverified.err.toStdString();
    EXPECT_TRUE(unverified.out.contains(QStringLiteral("(not verified)")))
        << unverified.out.toStdString();
    // A session of its own asks the module again: it still holds the old last byte, so the file
    // differs.
    const ProgramResult compare = ctl({QStringLiteral("compare"), file});
    EXPECT_EQ(compare.exitCode, 1) << compare.out.toStdString() << compare.err.toStdString();
}

} // namespace
