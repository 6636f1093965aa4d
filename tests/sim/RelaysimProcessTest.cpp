// Starts the real zalvo3-relaysim and zalvo3-modsim --relay and reads a module through them
// with the test's PC client. Real time, so every wait is short and has a deadline.

#include "RelayTestClient.h"
#include "SimBench.h"

#include <ModuleIdentity.h>
#include <ProgramRunner.h>
#include <QtScheduler.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

namespace zalvo::sim::test {
namespace {

using relay::Id;
using zalvo::test::programPath;
using zalvo::test::runProgram;

// An upper limit in milliseconds. A wait ends as soon as its condition holds, so a passing test
// seldom uses it up.
constexpr Millis kWait = 5000;

// One program for the length of a test, its output read as it comes.
class Program {
public:
    // The start is not checked here. A program that fails to start shows up later as a wrong first
    // line or a missing error text.
    Program(QtScheduler& scheduler, const QString& name, const QStringList& args)
        : scheduler_(scheduler) {
        // The two streams stay apart because the first line is read from standard output, while
        // the log texts are looked for in standard error.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(programPath(name), args);
    }
    ~Program() { stop(); }

    QString firstLine() {
        // The result of the wait is dropped: after a timeout the text is empty or incomplete, and
        // the caller's comparison fails on it.
        scheduler_.waitFor(kWait, [this] { return process_.canReadLine(); });
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    bool waitForError(const QString& text) {
        return scheduler_.waitFor(kWait, [&] {
            // The output is collected across calls. A text that arrives in two pieces is still
            // found, and one that came earlier matches at once, so this says nothing about the
            // order of the messages.
            errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
            return errors_.contains(text);
        });
    }
    const QString& errors() const { return errors_; }
    // SIGTERM, and the exit code of a normal end (-1 otherwise).
    int stop() {
        // A program that has already ended gives -1, whatever its own exit code was. This also
        // lets the destructor call stop() again after a test has done so.
        if (process_.state() == QProcess::NotRunning)
            return -1;
        process_.terminate();
        // A program that ignores the request for 3 seconds is killed, so that none outlives its
        // test, and counts as a failed end.
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(2000);
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    // The scheduler must outlive the program, so the tests declare it first.
    QtScheduler& scheduler_;
    QProcess process_;
    QString errors_;
};

class RelaysimProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests need the built programs. Without their directory they are skipped, not failed,
        // and the test body does not run.
        if (qEnvironmentVariableIsEmpty("ZALVO_BIN_DIR"))
            GTEST_SKIP() << "ZALVO_BIN_DIR not set";
        ASSERT_TRUE(dir_.isValid());
        QFile badKey(dir_.filePath(QStringLiteral("bad-link-key.conf")));
        ASSERT_TRUE(badKey.open(QIODevice::WriteOnly));
        // Four hex digits, far fewer than testLinkKey() has; the usage test expects a program
        // given this file to refuse it.
        badKey.write("[Link]\nLinkKey=0123\n");
        config_ = dir_.filePath(QStringLiteral("emulators.conf"));
        QFile file(config_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Both emulators read this file and the test's LinkCore uses the same key, so the two ends
        // can decrypt each other. The text is flushed when the QFile closes at the end of SetUp,
        // before a program is started.
        file.write("[Link]\nLinkKey=" + testLinkKey().toHex() +
                   "\n[Module]\nDefaultPassword=" + kTestPassword + "\n");
    }

    QTemporaryDir dir_;
    QString config_;
};

TEST_F(RelaysimProcess, TheProgramReachesAModuleThroughBothEmulators) {
    QtScheduler scheduler;
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The number
    // chosen is read from the program's first line.
    Program relay(scheduler, QStringLiteral("zalvo3-relaysim"),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--verbose"),
                   QStringLiteral("--delay"), QStringLiteral("20-40"), QStringLiteral("--config"),
                   config_});
    const QString listening = relay.firstLine();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"))
            .match(listening);
    ASSERT_TRUE(match.hasMatch()) << listening.toStdString();
    const auto port = static_cast<quint16>(match.captured(1).toUInt());
    ASSERT_NE(port, 0);

    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    // Started only now, because its --relay argument needs the port that the relay has just
    // reported.
    Program module(scheduler, QStringLiteral("zalvo3-modsim"),
                   {QStringLiteral("--relay"), address, QStringLiteral("--account"),
                    QStringLiteral("5"), QStringLiteral("--unit"), QStringLiteral("1"),
                    QStringLiteral("--status-period"), QStringLiteral("0"),
                    QStringLiteral("--config"), config_});
    EXPECT_EQ(module.firstLine(), QStringLiteral("relay %1 as 5/1").arg(address));
    // The PC must not address the module before the relay knows it, so wait until its connection
    // is logged. The id in brackets is account and unit in three hex digits each: 5/1 is 005001.
    ASSERT_TRUE(relay.waitForError(QStringLiteral("connect 5/1 (005001) from 127.0.0.1:")))
        << relay.errors().toStdString();

    const Id moduleId = relay::makeId(5, 1);
    // The PC belongs to the module's account, 5, and uses the unit reserved for PCs. That is 4078,
    // or FEE in hex, hence 005FEE in the log.
    RelayTestClient pc(shippedRelaySettings(), relay::makeId(5, relay::kPcUnit));
    ASSERT_TRUE(pc.connectTo(scheduler, port));
    pc.sendTest({7, 8, 9});
    // Wait for the answer before anything else is sent: the relay counts a ping ahead of it as a
    // broken rule, as the strict test below shows.
    ASSERT_TRUE(scheduler.waitFor(kWait, [&] { return !pc.testAnswers.empty(); }));
    EXPECT_TRUE(relay.waitForError(QStringLiteral("test 5/4078 (005FEE)")));

    // Two delayed legs: there and back.
    const Millis sent = scheduler.now();
    pc.ping(moduleId, 1, 1);
    ASSERT_TRUE(scheduler.waitFor(kWait, [&] { return !pc.pings.empty(); }));
    // The shortest delay is 20 ms for each leg, so 2 x 20 = 40 is the least a round trip can take.
    // There is no upper check, since a busy machine may add any amount.
    EXPECT_GE(scheduler.now() - sent, 40);

    LinkCore link(scheduler, testLinkKey());
    // Must come before the first frame, since writeFrame() addresses its packets to this id and it
    // starts as 0.
    pc.setModule(moduleId);
    // From here LinkCore sends through the relay client, and the lambda set below brings the
    // module's answers back to its decoder, so the block read passes through both emulators.
    link.sender.setTransportSelector([&pc]() -> Transport* { return &pc; });
    pc.setReceiver([&link](const std::uint8_t* b, std::size_t n) { link.decoder.receive(b, n); });
    const auto identity = readModuleBlock(link, cmd::IdentityBlock, 15, 1);
    ASSERT_TRUE(identity);
    const auto text = composeModuleIdentity(*identity);
    ASSERT_TRUE(text);
    EXPECT_TRUE(isCompatibleModule(*text)) << text->toStdString();

    // The module is stopped while the relay still runs, so that the relay can notice and log the
    // closed session.
    EXPECT_EQ(module.stop(), 0);
    EXPECT_TRUE(relay.waitForError(QStringLiteral("close 5/1 (005001)")));
    EXPECT_EQ(relay.stop(), 0);
}

// --strict: a client that breaks the protocol is named with the rule and the packet, counted at
// the end, and the emulator's exit code says so; a session that keeps the rules ends with 0.
TEST_F(RelaysimProcess, StrictModeCountsEveryBrokenRuleAndSaysSoInItsExitCode) {
    QtScheduler scheduler;
    // Each round gets a relay of its own, so the violations of one are not counted in the other.
    for (const bool breakIt : {false, true}) {
        SCOPED_TRACE(breakIt ? "a ping before the test" : "connect and test only");
        Program relay(scheduler, QStringLiteral("zalvo3-relaysim"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--strict"),
                       QStringLiteral("--config"), config_});
        const auto port = static_cast<quint16>(relay.firstLine().section(u':', -1).toUInt());
        ASSERT_NE(port, 0);
        RelayTestClient pc(shippedRelaySettings(), relay::makeId(5, relay::kPcUnit));
        ASSERT_TRUE(pc.connectTo(scheduler, port));
        // This one packet breaks two rules: it stands second, where the test belongs, and it comes
        // before the test answer. Hence the count of 2 below.
        if (breakIt)
            pc.ping(relay::makeId(5, 1), 1, 1);
        pc.sendTest({7, 8, 9});
        // The relay is expected to answer the test even after the violations, so a broken rule
        // does not end the session.
        ASSERT_TRUE(scheduler.waitFor(kWait, [&] { return !pc.testAnswers.empty(); }));
        if (breakIt) {
            EXPECT_TRUE(relay.waitForError(QStringLiteral(
                "violation 5/4078 (005FEE): the second packet is of type '.', not the test")));
            // The packet is logged in hex from its first byte: 5b is '[' and 2e is '.', the type
            // named in the message before.
            ASSERT_TRUE(relay.waitForError(
                QStringLiteral("violation 5/4078 (005FEE): a ping before the test answer: 5b 2e ")))
                << relay.errors().toStdString();
        }
        const int exitCode = relay.stop();
        // The summary is written at the end, so it may still lie unread in the pipe after stop().
        // This call fetches it into errors(); its result is not needed because the full text is
        // checked below.
        relay.waitForError(QStringLiteral("strict: "));
        EXPECT_EQ(exitCode, breakIt ? 1 : 0);
        EXPECT_TRUE(
            relay.errors().contains(QStringLiteral("strict: %1 violation(s)").arg(breakIt ? 2 : 0)))
            << relay.errors().toStdString();
    }
}

TEST_F(RelaysimProcess, UsageErrorsEndInOneLine) {
    // A port someone else holds.
    QTcpServer holder;
    // Holds a free port chosen by the system until the test ends, so a relay told to listen there
    // has to fail.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString busy = QString::number(holder.serverPort());
    struct Case {
        QString program;
        QStringList args;
    };
    const QString relaysim = QStringLiteral("zalvo3-relaysim");
    const QString modsim = QStringLiteral("zalvo3-modsim");
    const QString relay = QStringLiteral("--relay");
    // Several values sit just past a limit: 65536 is one above the highest TCP port, and account
    // 4096 is one above FFF, the most that three hex digits hold. Others are incomplete or
    // contradictory, such as a delay range that runs backwards, an address without a port, or a
    // relay without an account.
    const Case cases[] = {
        {relaysim, {QStringLiteral("--port"), QStringLiteral("x")}},
        {relaysim, {QStringLiteral("--port"), QStringLiteral("65536")}},
        {relaysim, {QStringLiteral("--port"), busy}},
        {relaysim, {QStringLiteral("--listen"), QStringLiteral("relay.example")}},
        {relaysim, {QStringLiteral("--delay"), QStringLiteral("300-100")}},
        {relaysim, {QStringLiteral("--delay"), QStringLiteral("-5")}},
        {relaysim, {QStringLiteral("--delay"), QStringLiteral("100-")}},
        {relaysim, {QStringLiteral("--query-period"), QStringLiteral("-1")}},
        {relaysim, {QStringLiteral("--config"), dir_.filePath(QStringLiteral("none.conf"))}},
        {relaysim, {QStringLiteral("--verbose"), QStringLiteral("--no-such-option")}},
        {relaysim,
         {QStringLiteral("--swallow-writes"), QStringLiteral("--config"),
          dir_.filePath(QStringLiteral("bad-link-key.conf"))}},
        {modsim, {relay, QStringLiteral("127.0.0.1:3333")}},
        {modsim,
         {relay, QStringLiteral("127.0.0.1:3333"), QStringLiteral("--account"),
          QStringLiteral("4096"), QStringLiteral("--unit"), QStringLiteral("1")}},
        {modsim,
         {relay, QStringLiteral("127.0.0.1:3333"), QStringLiteral("--account"), QStringLiteral("1"),
          QStringLiteral("--unit"), QStringLiteral("-1")}},
        {modsim,
         {relay, QStringLiteral("127.0.0.1"), QStringLiteral("--account"), QStringLiteral("1"),
          QStringLiteral("--unit"), QStringLiteral("1")}},
        {modsim,
         {relay, QStringLiteral("127.0.0.1:0"), QStringLiteral("--account"), QStringLiteral("1"),
          QStringLiteral("--unit"), QStringLiteral("1")}},
        {modsim, {QStringLiteral("--account"), QStringLiteral("1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.program + u' ' + c.args.join(u' ')).toStdString());
        const auto result = runProgram(c.program, c.args, 5000);
        // Usage errors end with 2, which keeps them apart from the 1 that strict mode returns for
        // violations.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        // Exactly one line break means one message, with no help text after it.
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
    }

    // Help that was asked for is no error: it goes to standard output and the program ends with 0.
    const auto help = runProgram(relaysim, {QStringLiteral("--help")}, 5000);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--port", "--listen", "--config", "--delay", "--query-period",
                               "--verbose", "--strict", "--swallow-writes"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(option))) << option;
    const auto modsimHelp = runProgram(modsim, {QStringLiteral("--help")}, 5000);
    EXPECT_EQ(modsimHelp.exitCode, 0);
    for (const char* option : {"--relay", "--account", "--unit"})
        EXPECT_TRUE(modsimHelp.out.contains(QString::fromLatin1(option))) << option;
}

} // namespace
} // namespace zalvo::sim::test
