// Starts the real zalvo3-modsim and talks to it through a pseudo-terminal with the program's
// USB link. Real time, so every wait is short and has a deadline.

#include "SimBench.h"

#include <DefaultModuleImage.h>
#include <ModuleIdentity.h>
#include <NamedPortFtdiDriver.h>
#include <QtScheduler.h>
#include <TCommunicator.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace zalvo::sim::test {
namespace {

// Fixture that owns one emulator process and its configuration. SetUp writes the configuration
// file, a test starts the process with start() or by hand, and TearDown stops whatever is still
// running. Without ZALVO_BIN_DIR the tests are skipped, not failed.
class Modsim : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray binDir = qgetenv("ZALVO_BIN_DIR");
        if (binDir.isEmpty())
            GTEST_SKIP() << "ZALVO_BIN_DIR not set";
        program_ = QString::fromLocal8Bit(binDir) + QStringLiteral("/zalvo3-modsim");
        ASSERT_TRUE(QFile::exists(program_)) << program_.toStdString();
        ASSERT_TRUE(dir_.isValid());
        // The emulator takes its key and password from this file, not from the command line.
        configFile_ = dir_.filePath(QStringLiteral("modsim.conf"));
        // The file object is local, so its destructor flushes and closes it before a test starts
        // the process that reads it.
        QFile file(configFile_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Link]\nLinkKey=" + testLinkKey().toHex() +
                   "\n[Module]\nDefaultPassword=" + kTestPassword + "\n");
    }

    // Also runs after a skipped or failed SetUp, when no process was started, so the state is
    // checked first. A process that ignores the polite request for 3 s is killed, and the last
    // wait collects it.
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished(1000);
        }
    }

    // Starts the emulator and returns the terminal path it prints first.
    QString start(const QStringList& extra) {
        process_.setProgram(program_);
        process_.setArguments(QStringList{QStringLiteral("--config"), configFile_,
                                          QStringLiteral("--latency"), QStringLiteral("1"),
                                          QStringLiteral("--status-period"), QStringLiteral("0")} +
                              extra);
        // Keeps error output out of the channel the terminal path is read from.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(3000))
            return {};
        QElapsedTimer clock;
        clock.start();
        // Waits for a complete line, since a partial read could cut the path short. The 200 ms
        // slices let the loop notice the 5 s limit.
        while (!process_.canReadLine() && clock.elapsed() < 5000)
            process_.waitForReadyRead(200);
        // Gives an empty string if no line came, which the callers' check for "/dev/" turns into a
        // test failure.
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }

    QString program_;
    QTemporaryDir dir_;
    QString configFile_;
    // Declared after dir_, so it is destroyed first and the directory outlives the process object.
    QProcess process_;
};

TEST_F(Modsim, ServesTheProgramsUsbLinkOnAPseudoTerminal) {
    const QString path = start({});
    ASSERT_TRUE(path.startsWith(QStringLiteral("/dev/"))) << path.toStdString();

    QtScheduler scheduler;
    NamedPortFtdiDriver driver(path);
    FtdiDeviceList devices;
    LinkCore link(scheduler, testLinkKey());
    TCommunicator comm(driver, devices, scheduler, nullptr);
    // Sender and communicator are joined by references to locals, so link and comm must both live
    // until the last exchange is over.
    link.sender.setTransportSelector([&]() -> Transport* { return &comm; });
    RecordingSinks sinks(link);
    link.decoder.setSinks({&sinks, &sinks, &sinks, &sinks, nullptr});
    comm.setReceiver([&](const std::uint8_t* b, std::size_t n) { link.decoder.receive(b, n); });
    ASSERT_TRUE(scheduler.waitFor(3000, [&] { return comm.isConnected(); }));

    // The identity can be read before any password is sent, unlike the memory blocks below.
    const auto identity = readModuleBlock(link, cmd::IdentityBlock, 15, 3);
    ASSERT_TRUE(identity);
    const auto text = composeModuleIdentity(*identity);
    ASSERT_TRUE(text);
    EXPECT_TRUE(isCompatibleModule(*text));

    // Memory needs the password the configuration file gave the module.
    EXPECT_FALSE(readModuleBlock(link, 0, 15, 1));
    EXPECT_GE(sinks.needed, 1);
    // The announcement goes first, then the block with the password itself.
    link.sender.sendCommand(cmd::AnnouncePassword, {1, 0xFF, 0xFF, 0xFF, 0xFF});
    CommandBlock::Payload payload;
    payload.fill(0xFF);
    std::copy(kTestPassword.begin(), kTestPassword.end(), payload.begin());
    // The zero ends the password within the 0xFF filling, so the password must be shorter than the
    // payload.
    payload[static_cast<std::size_t>(kTestPassword.size())] = 0;
    link.sender.sendPayloadCommand(cmd::PasswordBlock, payload);
    ASSERT_TRUE(scheduler.waitFor(2000, [&] { return sinks.accepted > 0; }));

    // The result is an optional, so a read that fails is unequal to the expected block and fails
    // the test too.
    EXPECT_EQ(readModuleBlock(link, 0, 15, 3), imageBlock(buildDefaultModuleImage(), 0));

    comm.closeLink();
    process_.terminate();
    ASSERT_TRUE(process_.waitForFinished(3000));
    // An unhandled termination signal would count as a crash exit. A normal exit with code 0 shows
    // that the emulator catches the signal and shuts down in order.
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(Modsim, AcceptsANewHostAfterTheFirstLeft) {
    const QString path = start({QStringLiteral("--no-login")});
    ASSERT_TRUE(path.startsWith(QStringLiteral("/dev/"))) << path.toStdString();
    QtScheduler scheduler;
    // The emulator and the scheduler stay while driver, link and communicator are built anew in
    // each pass, so the second host starts with no state from the first. With --no-login neither
    // host has to send a password.
    for (int host = 0; host < 2; ++host) {
        NamedPortFtdiDriver driver(path);
        FtdiDeviceList devices;
        LinkCore link(scheduler, testLinkKey());
        TCommunicator comm(driver, devices, scheduler, nullptr);
        link.sender.setTransportSelector([&]() -> Transport* { return &comm; });
        comm.setReceiver([&](const std::uint8_t* b, std::size_t n) { link.decoder.receive(b, n); });
        ASSERT_TRUE(scheduler.waitFor(3000, [&] { return comm.isConnected(); })) << host;
        EXPECT_EQ(readModuleBlock(link, 40, 15, 3), imageBlock(buildDefaultModuleImage(), 40))
            << host;
        comm.closeLink();
    }
}

TEST_F(Modsim, RefusesToRunWithoutALinkKey) {
    QFile file(configFile_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Link]\nLinkKey=nothex\n");
    // The file object lives until the end of the test, so it must be closed here for the text to
    // be on disk when the emulator reads it.
    file.close();
    process_.setProgram(program_);
    process_.setArguments({QStringLiteral("--config"), configFile_});
    process_.start();
    // The process must end by itself within 5 s. One that kept running with the unusable key would
    // fail here, before its exit code is looked at.
    ASSERT_TRUE(process_.waitForFinished(5000));
    EXPECT_NE(process_.exitCode(), 0);
}

} // namespace
} // namespace zalvo::sim::test
