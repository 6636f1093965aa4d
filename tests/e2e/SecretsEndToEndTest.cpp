// The module and relay-server passwords stay out of everything another user or a later reader
// can see: the process listing, stdout and stderr, whichever way they are given.

#include <ProgramRunner.h>

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace zalvo::test;

namespace {

const QString kModuleSecret = QStringLiteral("Qx7Secret");
// Account 0x100, unit 0x0A7 as in the relay tests; digits no other text of a session holds.
const QString kServerSecret = QStringLiteral("00987654321098765432");

// The kernel gives the arguments as raw bytes with a NUL after each; QByteArray goes by length, so
// contains() searches past the NULs. A process that is gone gives an empty array, which
// expectNoSecret counts as a failure.
QByteArray commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts zalvo3ctl with `args`, lets it work until its first line on stdout, and gives what a
// process listing showed of it then, and everything it printed by the end.
struct WatchedRun {
    QByteArray listing;
    QString out;
    QString err;
    bool sawOutput = false;
};

WatchedRun watch(const QStringList& args, const QByteArray& stdinText = {},
                 const QStringList& environment = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Added to the inherited environment. The value is everything after the first '=': "A=b=c"
    // sets A to "b=c".
    for (const QString& pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(programPath(QStringLiteral("zalvo3ctl")), args);
    WatchedRun run;
    if (!process.waitForStarted(5000))
        return run;
    // The default `{}` is a null array, which leaves stdin open and unwritten. Any other text,
    // even an empty one, is followed by end of file for the reader.
    if (!stdinText.isNull()) {
        process.write(stdinText);
        process.closeWriteChannel();
    }
    QByteArray out;
    // At most 300 waits of 100 ms, about 30 seconds. The first full line on stdout is the sign
    // that the program has dealt with its options; a listing taken earlier could still catch a
    // password that is about to be blanked.
    for (int i = 0; i < 300 && !out.contains('\n'); ++i) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning)
            break;
    }
    run.sawOutput = out.contains('\n');
    // Has to come before terminate(): once the process has ended, processId() is 0 and there is no
    // listing to read.
    run.listing = commandLineOf(process.processId());
    process.terminate();
    process.waitForFinished(5000);
    out += process.readAllStandardOutput();
    run.out = QString::fromLocal8Bit(out);
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The first two checks keep the others from passing on nothing: a program that did not start, or
// whose listing could not be read, shows no secret either.
void expectNoSecret(const WatchedRun& run, const QString& secret) {
    EXPECT_TRUE(run.sawOutput) << run.err.toStdString();
    EXPECT_FALSE(run.listing.isEmpty());
    EXPECT_FALSE(run.listing.contains(secret.toLatin1())) << run.listing.toStdString();
    EXPECT_FALSE(run.out.contains(secret));
    EXPECT_FALSE(run.err.contains(secret));
}

} // namespace

TEST(SecretsEndToEnd, TheModulePasswordNeverShowsWhicheverWayItIsGiven) {
    ModsimProcess modsim({QStringLiteral("--password"), kModuleSecret,
                          QStringLiteral("--status-period"), QStringLiteral("300")});
    ASSERT_TRUE(modsim.started());
    // The emulator blanks its own copy too.
    EXPECT_FALSE(commandLineOf(modsim.process().processId()).contains(kModuleSecret.toLatin1()));
    // Holds no password option; each run below adds its own. --watch keeps the command going while
    // watch() takes the listing, and watch() ends each run before the next one opens the same
    // port.
    const QStringList watchStatus{QStringLiteral("--port"), modsim.ptyPath(),
                                  QStringLiteral("status"), QStringLiteral("--watch")};

    SCOPED_TRACE("--password on the command line is blanked once read");
    expectNoSecret(watch(QStringList{QStringLiteral("--password"), kModuleSecret} + watchStatus),
                   kModuleSecret);
    // Here one argument holds both the option and the secret, a second form that the blanking has
    // to cover.
    expectNoSecret(watch(QStringList{QStringLiteral("--password=") + kModuleSecret} + watchStatus),
                   kModuleSecret);
    // A SCOPED_TRACE lasts to the end of its scope, here the test body, so a failure from here on
    // lists the earlier traces as well; the one set last names the case at hand.
    SCOPED_TRACE("--password-fd");
    // Descriptor 0 is the program's stdin, which watch() fills with the secret and then closes.
    expectNoSecret(
        watch(QStringList{QStringLiteral("--password-fd"), QStringLiteral("0")} + watchStatus,
              kModuleSecret.toLatin1() + "\n"),
        kModuleSecret);
    SCOPED_TRACE("the environment");
    expectNoSecret(watch(watchStatus, {}, {QStringLiteral("ZALVO3_PASSWORD=") + kModuleSecret}),
                   kModuleSecret);
}

TEST(SecretsEndToEnd, AWrongPasswordFromADescriptorIsRefusedWithoutEchoingIt) {
    ModsimProcess modsim({QStringLiteral("--password"), kModuleSecret});
    ASSERT_TRUE(modsim.started());
    QProcess process;
    process.start(programPath(QStringLiteral("zalvo3ctl")),
                  {QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--password-fd"),
                   QStringLiteral("0"), QStringLiteral("read-block"), QStringLiteral("1")});
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write("Wrong7Pass\r\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("refused the password"))) << err.toStdString();
    // Looks for the password without its CR LF, so an echo is found with or without the line
    // ending.
    EXPECT_FALSE(err.contains(QStringLiteral("Wrong7Pass")));
}

TEST(SecretsEndToEnd, SecretOptionsThatCannotBeReadAreUsageErrors) {
    struct Case {
        QStringList args;
        QString message;
    };
    // "x" is no number; 97 is a number, but the program is expected to have no such descriptor
    // open; the last case gives a server password while --port, not --relay, is in use.
    const Case cases[] = {
        {{QStringLiteral("--password-fd"), QStringLiteral("x"), QStringLiteral("identity")},
         QStringLiteral("--password-fd needs a file descriptor number")},
        {{QStringLiteral("--password-fd"), QStringLiteral("97"), QStringLiteral("identity")},
         QStringLiteral("descriptor 97 cannot be read")},
        {{QStringLiteral("--password"), QStringLiteral("a"), QStringLiteral("--password-fd"),
          QStringLiteral("0"), QStringLiteral("identity")},
         QStringLiteral("exclude each other")},
        {{QStringLiteral("--server-password-fd"), QStringLiteral("0"), QStringLiteral("identity")},
         QStringLiteral("go with --relay")},
    };
    for (const Case& c : cases) {
        const ProgramResult result =
            runProgram(QStringLiteral("zalvo3ctl"),
                       QStringList{QStringLiteral("--port"), QStringLiteral("/dev/null")} + c.args);
        EXPECT_EQ(result.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        // One newline means the message is a single line, with no usage text after it.
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
    }
}

TEST(SecretsEndToEnd, TheServerPasswordNeverShowsThroughTheRelay) {
    RelaysimProcess relay;
    ASSERT_TRUE(relay.started());
    ModsimProcess module({QStringLiteral("--relay"), relay.address(), QStringLiteral("--account"),
                          QStringLiteral("256"), QStringLiteral("--unit"), QStringLiteral("167"),
                          QStringLiteral("--status-period"), QStringLiteral("300")});
    ASSERT_TRUE(module.started());
    ASSERT_TRUE(relay.waitForLog(QStringLiteral("connect 256/167 (")));
    // The account is not given here: it follows from the server password, whose first byte 00
    // stands for 256. Another kServerSecret has to keep that byte, or the module started above is
    // not the one asked for.
    const QStringList target{QStringLiteral("--relay"), relay.address(), QStringLiteral("--serial"),
                             QStringLiteral("SN 0A7")};
    const QStringList watchStatus{QStringLiteral("status"), QStringLiteral("--watch")};

    expectNoSecret(watch(target + QStringList{QStringLiteral("--server-password"), kServerSecret} +
                         watchStatus),
                   kServerSecret);
    expectNoSecret(
        watch(target + QStringList{QStringLiteral("--server-password-fd"), QStringLiteral("0")} +
                  watchStatus,
              kServerSecret.toLatin1() + "\n"),
        kServerSecret);
    expectNoSecret(watch(target + watchStatus, {},
                         {QStringLiteral("ZALVO3_SERVER_PASSWORD=") + kServerSecret}),
                   kServerSecret);
}
