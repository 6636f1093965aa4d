// zalvo3ctl against relays that misbehave on purpose, on loopback: one that closes the session
// right after its test answer, one that closes it as soon as it takes it, one that answers the
// test and nothing else, one that floods queries and reads nothing. None of them can hang the
// program, let it report a session that is gone as connected, or grow it without limit.

#include <HostileRelay.h>
#include <ProgramRunner.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace zalvo;
using namespace zalvo::test;

namespace {

const QString kServerPassword = QStringLiteral("00112233445566778899");

struct CtlRun {
    ProgramResult result;
    qint64 elapsedMs = 0;
};

// Runs zalvo3ctl through the relay at `address` while this process serves the relay's side.
CtlRun ctlThrough(const QString& address, const QStringList& args, int limitMs = 60000) {
    QProcess process;
    process.start(programPath(QStringLiteral("zalvo3ctl")),
                  QStringList{QStringLiteral("--relay"), address,
                              QStringLiteral("--server-password"), kServerPassword,
                              QStringLiteral("--serial"), QStringLiteral("0A7")} +
                      args);
    CtlRun run;
    if (!process.waitForStarted(5000))
        return run;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process.waitForFinished(5);
    }
    run.elapsedMs = clock.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.result.finished = true;
    run.result.exitCode = process.exitCode();
    run.result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

int lines(const QString& text) {
    return static_cast<int>(text.split(u'\n', Qt::SkipEmptyParts).size());
}

// A session lost right after the test answer, or with it, is no connection: the command
// ends at once with exit 2 and one line, also a watch that would otherwise run for ever.
TEST(HostileRelayEndToEnd, ASessionLostAroundTheTestAnswerEndsTheCommand) {
    for (const int closeMs : {0, 80}) {
        for (const char* command : {"identity", "status"}) {
            SCOPED_TRACE(std::to_string(closeMs) + " ms, " + command);
            HostileRelay relay(HostileRelay::Behaviour::CloseAfterAnswer, closeMs);
            QStringList args{QString::fromLatin1(command)};
            if (args.first() == QStringLiteral("status"))
                args << QStringLiteral("--watch");
            // The time limit is generous; the session is gone after a fraction of a second.
            const CtlRun run = ctlThrough(
                relay.address(),
                QStringList{QStringLiteral("--timeout"), QStringLiteral("30000")} + args);
            ASSERT_TRUE(run.result.finished) << "still running after a minute";
            EXPECT_TRUE(relay.answered());
            EXPECT_EQ(run.result.exitCode, 2) << run.result.err.toStdString();
            EXPECT_EQ(lines(run.result.err), 1) << run.result.err.toStdString();
            EXPECT_LT(run.elapsedMs, 1500) << run.result.err.toStdString();
        }
    }
}

// A relay that takes the session and drops it at once is noticed at once, not after the
// 20 s wait for a session.
TEST(HostileRelayEndToEnd, ARelayThatClosesOnAcceptIsNoticedAtOnce) {
    HostileRelay relay(HostileRelay::Behaviour::CloseOnAccept);
    const CtlRun run =
        ctlThrough(relay.address(), {QStringLiteral("--timeout"), QStringLiteral("30000"),
                                     QStringLiteral("identity")});
    ASSERT_TRUE(run.result.finished);
    EXPECT_GE(relay.sessions(), 1);
    EXPECT_EQ(run.result.exitCode, 2);
    EXPECT_TRUE(run.result.err.contains(QStringLiteral("could not connect to the relay server")))
        << run.result.err.toStdString();
    EXPECT_LT(run.elapsedMs, 2000);
}

// --timeout bounds the relay's waits as it bounds the USB ones: the connect to a relay that
// never answers the test, and the block answers a silent relay never brings.
TEST(HostileRelayEndToEnd, TheTimeoutCountsThroughTheRelay) {
    {
        QTcpServer mute;
        ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
        const CtlRun run = ctlThrough(
            QStringLiteral("127.0.0.1:%1").arg(mute.serverPort()),
            {QStringLiteral("--timeout"), QStringLiteral("600"), QStringLiteral("identity")});
        ASSERT_TRUE(run.result.finished);
        EXPECT_EQ(run.result.exitCode, 2);
        EXPECT_TRUE(run.result.err.contains(QStringLiteral("no answer to the test packet")))
            << run.result.err.toStdString();
        EXPECT_LT(run.elapsedMs, 3000) << "not the 20 s + 20 s waits";
    }
    {
        HostileRelay relay(HostileRelay::Behaviour::Silent);
        const CtlRun run =
            ctlThrough(relay.address(), {QStringLiteral("--timeout"), QStringLiteral("300"),
                                         QStringLiteral("identity")});
        ASSERT_TRUE(run.result.finished);
        EXPECT_TRUE(relay.answered());
        EXPECT_EQ(run.result.exitCode, 2);
        EXPECT_TRUE(run.result.err.contains(QStringLiteral("did not answer")))
            << run.result.err.toStdString();
        EXPECT_LT(run.elapsedMs, 4000) << "three tries of 0.3 s, not of 12 s";
    }
}

// A relay that floods queries and reads none of the answers: the program does not grow with
// them; the session is dropped as lost and the watch ends with one line.
TEST(HostileRelayEndToEnd, ARelayThatStopsReadingIsDropped) {
    HostileRelay relay(HostileRelay::Behaviour::FloodUnread);
    const CtlRun run =
        ctlThrough(relay.address(), {QStringLiteral("status"), QStringLiteral("--watch")}, 90000);
    ASSERT_TRUE(run.result.finished) << "flooded for " << relay.flooded() << " bytes";
    EXPECT_EQ(run.result.exitCode, 2);
    EXPECT_EQ(lines(run.result.err), 1) << run.result.err.toStdString();
    EXPECT_TRUE(run.result.err.contains(QStringLiteral("stopped reading")))
        << run.result.err.toStdString();
}

// What the command line tells the relay of its view: everything hidden (7) for the commands
// that move blocks or events, so that the module pushes no statuses into them; everything in
// view (0) for the others. A keep-alive says it right after the connect.
TEST(HostileRelayEndToEnd, TheViewModeFollowsTheCommand) {
    struct Case {
        QStringList args;
        int mode;
    };
    const Case cases[] = {{{QStringLiteral("events")}, 7}, {{QStringLiteral("identity")}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.first().toStdString());
        HostileRelay relay(HostileRelay::Behaviour::Silent);
        const CtlRun run =
            ctlThrough(relay.address(),
                       QStringList{QStringLiteral("--timeout"), QStringLiteral("300")} + c.args);
        ASSERT_TRUE(run.result.finished);
        std::vector<int> modes; // of every ping but the goodbye (0xFF)
        for (const relay::Packet& p : relay.pings()) {
            if (p.bytes[13] != 0xFF)
                modes.push_back(p.bytes[13]);
        }
        if (c.mode != 0) {
            ASSERT_FALSE(modes.empty()) << "the view is told" << run.result.err.toStdString();
        }
        for (const int mode : modes)
            EXPECT_EQ(mode, c.mode);
    }
}

} // namespace
