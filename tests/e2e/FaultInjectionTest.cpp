// zalvo3ctl against emulators that misbehave: line noise, a module unplugged or breaking down
// in the middle of a transfer, a relay that goes away or talks nonsense. Whatever happens, the
// program ends in time with one line on stderr, never leaves a wrong or half-written file, and
// works normally once the fault is gone.
//
// Every scenario records what was expected and what was seen as test properties; the
// fault-injection table in docs/ is made from them (scripts/fault-table.sh).

#include <FaultRecord.h>
#include <ProgramRunner.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zalvo::test;

namespace {

// Runs zalvo3ctl against emulated modules and relays, makes the connection fail and checks how the
// program ends. A test first gets reference data over a working connection where it needs them,
// then puts known bytes into the output file and starts a transfer. Faults that must strike in
// mid-transfer go through runWithFault, which times the program's reaction; the others are present
// from the start. Exit code, last line on stderr and output file are checked, and after an unplug
// or a lost relay the same command must work again. The texts gathered on the way are recorded at
// the end of each test.
const QString kServerPassword = QStringLiteral("00112233445566778899"); // account 256
// The digits are hexadecimal: 0A7 is 10 * 16 + 7 = 167, the unit the emulated module is given in
// the relay test.
const QString kSerial = QStringLiteral("SN 0A7");                       // unit 167
// Put into the output file before a transfer. Finding exactly these bytes after a failure shows
// that the file was neither emptied nor partly overwritten.
const QByteArray kPrevious = QByteArrayLiteral("the previous file, kept whole\n");

// Called as the last step of each test: a failed EXPECT still leads here, but a failed ASSERT
// returns earlier and the scenario is then not recorded.
void record(const char* scenario, const char* expected, const QString& observed) {
    recordFault("zalvo3ctl", scenario, expected, observed);
}

// A file that cannot be opened reads as empty. Compared with kPrevious, which is not empty, a
// missing file therefore still counts as a failure.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper; the caller goes on, though the test is marked as
// failed.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The program's own message: its last line on stderr (progress lines come before it).
QString lastLine(const QString& text) {
    // Trimmed before the split because a newline at the end would make the last section empty.
    // From "read block 10/42\nzalvo3ctl: no answer\n" it gives "zalvo3ctl: no answer"; from empty
    // text it gives empty text, which fails the check of the prefix below.
    return text.trimmed().section(u'\n', -1).trimmed();
}

// A failure ends with one line that names it, after whatever progress was printed.
void expectOneLineFailure(const ProgramResult& result) {
    // Exit code 2 stands for a failed run, apart from the 1 with which a compare reports different
    // data.
    EXPECT_EQ(result.exitCode, 2) << result.err.toStdString();
    EXPECT_TRUE(lastLine(result.err).startsWith(QStringLiteral("zalvo3ctl: ")))
        << result.err.toStdString();
}

// What the transfers under test do, as zalvo3ctl arguments; `out` is the file they write (read
// and events) or read (write and compare).
struct Transfer {
    // Serves as the command word, as the start of the progress line and as part of the output
    // file's name, so it must be spelled as the program spells the command.
    const char* name;
    QStringList args(const QString& out, const QString& reference) const {
        const QString n = QString::fromLatin1(name);
        if (n == QStringLiteral("read"))
            return {n, QStringLiteral("-o"), out};
        // The count must match the one in readReferences: with more events here, correct rows
        // would be missing from the reference.
        if (n == QStringLiteral("events"))
            return {QStringLiteral("--count"), QStringLiteral("200"), n, QStringLiteral("--csv"),
                    out};
        // write and compare take only the reference file; `out` is ignored.
        return {n, reference};
    }
    // Tells the tests whether the output file has to be checked for kPrevious: write and compare
    // are not given it.
    bool writesFile() const { return qstrcmp(name, "read") == 0 || qstrcmp(name, "events") == 0; }
    // The progress line on stderr that shows the transfer well under way. The event download
    // prints none until its list is done: empty, and the fault strikes a while after the start.
    QString underWay() const {
        // For a read this is "read block 10/42": ten blocks in, with most of the transfer still
        // ahead when the fault strikes.
        return qstrcmp(name, "events") == 0 ? QString()
                                            : QStringLiteral("%1 block 10/42").arg(name);
    }
};

// The order matters in the relay test, where one module serves all four: the repeated write puts
// the reference data back before compare expects to find them.
const Transfer kTransfers[] = {{"read"}, {"write"}, {"compare"}, {"events"}};

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        linkPath_ = dir_.filePath(QStringLiteral("ttyZalvo"));
        reference_ = dir_.filePath(QStringLiteral("reference.GZD"));
        referenceCsv_ = dir_.filePath(QStringLiteral("reference.csv"));
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The module's parameters and newest events as a clean line gives them.
    void readReferences(const QString& port) {
        const ProgramResult read = runProgram(
            QStringLiteral("zalvo3ctl"), {QStringLiteral("--port"), port, QStringLiteral("read"),
                                          QStringLiteral("-o"), reference_});
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        // Read with the same port and the same count as the events transfers use, so that their
        // rows can be looked up in this file.
        const ProgramResult events = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("200"),
             QStringLiteral("events"), QStringLiteral("--csv"), referenceCsv_});
        ASSERT_EQ(events.exitCode, 0) << events.err.toStdString();
    }

    // Runs zalvo3ctl while `fault` strikes once the program has printed `underWay` on stderr
    // (or, for an empty `underWay`, 2.5 s into the run); gives the result and the milliseconds
    // from the fault to the program's end.
    ProgramResult runWithFault(const QStringList& args, const QString& underWay,
                               const std::function<void()>& fault, qint64& reactionMs,
                               const std::function<void()>& ready = {}) {
        QProcess process;
        process.start(programPath(QStringLiteral("zalvo3ctl")), args);
        ProgramResult result;
        if (!process.waitForStarted(5000))
            return result;
        // Runs after the program has started but before the wait for its progress, so a test can
        // first wait for an event elsewhere, such as a line in the relay's log.
        if (ready)
            ready();
        QByteArray err;
        if (underWay.isEmpty()) {
            QThread::msleep(2500);
        } else {
            QElapsedTimer waited;
            waited.start();
            // Ends on the progress text, after 60 s, or when the program ends by itself. The
            // search covers all the text gathered so far, since a line may arrive in pieces.
            while (!err.contains(underWay.toLocal8Bit()) && waited.elapsed() < 60000 &&
                   process.state() == QProcess::Running) {
                process.waitForReadyRead(50);
                err += process.readAllStandardError();
            }
        }
        const bool stillRunning = process.state() == QProcess::Running;
        QElapsedTimer clock;
        // Started before the fault is caused, so the reaction time includes the time `fault`
        // itself takes.
        clock.start();
        fault();
        result.finished = process.waitForFinished(60000);
        // -1 says that the program was already seen to have ended, so the fault struck nothing.
        // The callers refuse a negative value, as otherwise an early end would pass for a quick
        // reaction.
        reactionMs = stillRunning ? clock.elapsed() : -1;
        // A program still running after 60 s is killed, and the next wait reaps it. `finished`
        // stays false, which is how the caller learns that it hung.
        if (!result.finished)
            process.kill();
        process.waitForFinished(2000);
        result.exitCode = process.exitCode();
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        // The part of stderr read during the wait is joined with the rest before decoding, so a
        // character split between two reads comes out whole.
        result.err = QString::fromLocal8Bit(err + process.readAllStandardError());
        return result;
    }

    QTemporaryDir dir_;
    // A fixed name for the emulated module's port: a restarted emulator is found under the same
    // path, so the same command line can be repeated.
    QString linkPath_;
    QString reference_;
    QString referenceCsv_;
};

// Noise on the line: a transfer either succeeds with exactly the module's data or fails with a
// message; a compare never calls equal data different.
TEST_F(FaultInjection, LineNoiseNeverGivesWrongData) {
    {
        // Its own block ends this emulator's life before the noisy ones start.
        ModsimProcess clean;
        ASSERT_TRUE(clean.started());
        readReferences(clean.ptyPath());
    }
    // Rows are looked up one by one, so the check is that each downloaded row is genuine; their
    // order and number are not compared. Splitting the reference in the same way also covers the
    // header row and the empty string after a final newline.
    const QSet<QString> referenceRows = [&] {
        const QStringList rows = QString::fromUtf8(readAll(referenceCsv_)).split(u'\n');
        return QSet<QString>(rows.begin(), rows.end());
    }();
    struct Noise {
        const char* scenario;
        QStringList modsimArgs;
    };
    // The value passed for bit errors is eight times the rate per bit in the name, one share for
    // each bit of a byte: 8 * 0.0001 = 0.0008 and 8 * 0.001 = 0.008.
    const Noise noises[] = {
        {"bit errors 1e-4 per bit", {QStringLiteral("--bit-errors"), QStringLiteral("0.0008")}},
        {"bit errors 1e-3 per bit", {QStringLiteral("--bit-errors"), QStringLiteral("0.008")}},
        {"1 % of the bytes dropped", {QStringLiteral("--drop"), QStringLiteral("0.01")}},
    };
    // `observed` collects the three commands of one kind of noise and is emptied after it; `all`
    // keeps one joined text for each kind.
    QStringList observed;
    QStringList all;
    for (const Noise& noise : noises) {
        for (const char* command : {"read", "compare", "events"}) {
            SCOPED_TRACE(std::string(noise.scenario) + ", " + command);
            // A new emulator for each command, with a fixed seed, so that a command's noise does
            // not depend on what ran before it.
            ModsimProcess modsim(noise.modsimArgs +
                                 QStringList{QStringLiteral("--seed"), QStringLiteral("7")});
            ASSERT_TRUE(modsim.started());
            const QString out = path(QStringLiteral("noisy-%1").arg(QLatin1StringView(command)));
            writeFile(out, kPrevious);
            const Transfer transfer{command};
            QElapsedTimer clock;
            clock.start();
            const ProgramResult result =
                runProgram(QStringLiteral("zalvo3ctl"),
                           QStringList{QStringLiteral("--port"), modsim.ptyPath()} +
                               transfer.args(out, reference_),
                           120000);
            const qint64 took = clock.elapsed();
            ASSERT_TRUE(result.finished) << "hung under noise";
            const QByteArray written = readAll(out);
            if (qstrcmp(command, "compare") == 0) {
                // Both 0 and 2 are accepted: under noise a compare may give up, but 1 would claim
                // a difference that does not exist.
                EXPECT_NE(result.exitCode, 1)
                    << "equal data called different: " << result.out.toStdString();
            } else if (result.exitCode == 0 && qstrcmp(command, "read") == 0) {
                // The whole file is compared byte for byte, because the program reported success
                // and so vouches for all of it.
                EXPECT_EQ(written, readAll(reference_)) << "a read under noise kept wrong data";
            } else if (result.exitCode == 0) {
                for (const QString& row : QString::fromUtf8(written).split(u'\n'))
                    EXPECT_TRUE(referenceRows.contains(row)) << row.toStdString();
            } else {
                // Reached only by a read or an event download with an exit code other than 0;
                // compare was dealt with in the first branch.
                expectOneLineFailure(result);
                EXPECT_EQ(written, kPrevious) << "a failed transfer touched its output file";
            }
            observed << QStringLiteral("%1: exit %2 after %3 s%4")
                            .arg(QLatin1StringView(command))
                            .arg(result.exitCode)
                            .arg(double(took) / 1000.0, 0, 'f', 1)
                            .arg(result.exitCode == 0
                                     ? QString()
                                     : QStringLiteral(" (\"%1\")").arg(lastLine(result.err)));
        }
        // Both texts go in with a single arg() call, so a percent sign in a message cannot be
        // taken for a place marker.
        all << QStringLiteral("%1 - %2").arg(QLatin1StringView(noise.scenario),
                                             observed.join(QStringLiteral("; ")));
        observed.clear();
    }
    record("line noise (bit errors 1e-4 and 1e-3 per bit, 1 % dropped bytes) during read, "
           "compare and event download",
           "success with exactly the module's data, or exit 2 with one line and the previous "
           "output file; a compare of equal data never says different",
           all.join(QStringLiteral(" | ")));
}

// The module unplugged in the middle of each transfer, then plugged in again.
TEST_F(FaultInjection, AModuleUnpluggedMidTransferEndsItAndIsFoundAgain) {
    {
        ModsimProcess clean;
        ASSERT_TRUE(clean.started());
        readReferences(clean.ptyPath());
    }
    QStringList observed;
    for (const Transfer& transfer : kTransfers) {
        SCOPED_TRACE(transfer.name);
        // Held by pointer because the emulator is replaced within the same round: the fault ends
        // the first process, and a second one then takes over the link.
        auto modsim =
            std::make_unique<ModsimProcess>(QStringList{QStringLiteral("--link"), linkPath_});
        ASSERT_TRUE(modsim->started());
        const QString out = path(QStringLiteral("unplugged-%1").arg(transfer.name));
        writeFile(out, kPrevious);
        qint64 reaction = 0;
        const ProgramResult result = runWithFault(
            QStringList{QStringLiteral("--port"), linkPath_} + transfer.args(out, reference_),
            transfer.underWay(), [&] { modsim->terminate(); }, reaction);
        ASSERT_TRUE(result.finished) << "hung after the unplug";
        // Checked before the failure itself: a transfer that was over before the unplug would say
        // nothing about the fault.
        ASSERT_GE(reaction, 0) << "the transfer ended before the unplug: nothing was tested";
        expectOneLineFailure(result);
        // In milliseconds from the fault. A closed port has to be noticed as such; this bound is
        // much tighter than the 30 s granted to a module that merely falls silent.
        EXPECT_LT(reaction, 5000);
        if (transfer.writesFile()) {
            EXPECT_EQ(readAll(out), kPrevious);
        }

        // Plugged in again: the same command works.
        modsim = std::make_unique<ModsimProcess>(QStringList{QStringLiteral("--link"), linkPath_});
        ASSERT_TRUE(modsim->started());
        // For compare, exit code 0 also needs the new emulator to hold the same parameters as the
        // one the reference was read from.
        const ProgramResult again = runProgram(QStringLiteral("zalvo3ctl"),
                                               QStringList{QStringLiteral("--port"), linkPath_} +
                                                   transfer.args(out, reference_),
                                               60000);
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        observed << QStringLiteral("%1: exit %2, %3 ms after the unplug (\"%4\"); again: exit %5")
                        .arg(QLatin1StringView(transfer.name))
                        .arg(result.exitCode)
                        .arg(reaction)
                        .arg(lastLine(result.err))
                        .arg(again.exitCode);
    }
    record("module unplugged (pseudo-terminal closed) during read, write, compare and event "
           "download; then plugged in again",
           "exit 2 within seconds with one line, output file untouched; the same command "
           "succeeds once the module is back",
           observed.join(QStringLiteral("; ")));
}

// The module sends the header of an answer and then nothing.
TEST_F(FaultInjection, AModuleSilentAfterTheHeaderTimesOut) {
    QStringList observed;
    // Only the two transfers that write a file are run. Neither uses a reference, so none is read
    // and an empty path is passed for it.
    for (const Transfer& transfer : {Transfer{"read"}, Transfer{"events"}}) {
        SCOPED_TRACE(transfer.name);
        ModsimProcess modsim({QStringLiteral("--stall-after-header")});
        ASSERT_TRUE(modsim.started());
        const QString out = path(QStringLiteral("stalled-%1").arg(transfer.name));
        writeFile(out, kPrevious);
        QElapsedTimer clock;
        clock.start();
        // The fault is there from the first answer on, so the program can be run straight through,
        // without runWithFault.
        const ProgramResult result = runProgram(
            QStringLiteral("zalvo3ctl"),
            QStringList{QStringLiteral("--port"), modsim.ptyPath()} + transfer.args(out, {}),
            60000);
        const qint64 took = clock.elapsed();
        ASSERT_TRUE(result.finished) << "hung on a module that went silent";
        expectOneLineFailure(result);
        // Measured over the whole run, since there is no moment of a fault to count from. The
        // limit of 60 s above is larger, so a slow end and a hang are told apart.
        EXPECT_LT(took, 30000);
        EXPECT_EQ(readAll(out), kPrevious);
        observed << QStringLiteral("%1: exit %2 after %3 s (\"%4\")")
                        .arg(QLatin1StringView(transfer.name))
                        .arg(result.exitCode)
                        .arg(double(took) / 1000.0, 0, 'f', 1)
                        .arg(lastLine(result.err));
    }
    record("module silent after the header of a parameter block or an event",
           "exit 2 after the module's time-out with one line, output file untouched",
           observed.join(QStringLiteral("; ")));
}

// The relay server goes away in the middle of each transfer, and comes back.
TEST_F(FaultInjection, ARelayClosedMidTransferEndsItAndTheNextSessionWorks) {
    // Each packet held up a little, as over GPRS, so that every transfer is still under way
    // when the relay goes.
    const QStringList slow{QStringLiteral("--delay"), QStringLiteral("20-40")};
    auto relay = std::make_unique<RelaysimProcess>(slow);
    ASSERT_TRUE(relay->started());
    // Kept because the relay object is replaced below: the module and `target` hold the first
    // relay's address, so each later relay must listen on the same port.
    const int port = relay->port();
    // One module lives through the whole test and has to log in again after each relay that goes
    // away. Its account and unit are those that kServerPassword and kSerial stand for.
    ModsimProcess module({QStringLiteral("--relay"), relay->address(), QStringLiteral("--account"),
                          QStringLiteral("256"), QStringLiteral("--unit"), QStringLiteral("167"),
                          QStringLiteral("--status-period"), QStringLiteral("1000")});
    ASSERT_TRUE(module.started());
    // The module must be logged in before the program asks for it.
    ASSERT_TRUE(relay->waitForLog(QStringLiteral("connect 256/167 (")));
    const QStringList target{QStringLiteral("--relay"),           relay->address(),
                             QStringLiteral("--server-password"), kServerPassword,
                             QStringLiteral("--serial"),          kSerial};
    {
        // Only the parameters are needed as a reference here; the events are downloaded but not
        // compared with anything.
        const ProgramResult read = runProgram(
            QStringLiteral("zalvo3ctl"),
            target + QStringList{QStringLiteral("read"), QStringLiteral("-o"), reference_}, 90000);
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    }
    QStringList observed;
    for (const Transfer& transfer : kTransfers) {
        SCOPED_TRACE(transfer.name);
        const QString out = path(QStringLiteral("relay-%1").arg(transfer.name));
        writeFile(out, kPrevious);
        qint64 reaction = 0;
        // The last argument holds back the wait for progress until the relay has logged the given
        // line, for at most 20 s. For the event download, which shows no progress, the 2.5 s
        // before the fault thus start only then and not during the connection set-up.
        const ProgramResult result = runWithFault(
            target + transfer.args(out, reference_), transfer.underWay(),
            [&] { relay->terminate(); }, reaction,
            [&] { relay->waitForLog(QStringLiteral("test 256/4078"), 20000); });
        ASSERT_TRUE(result.finished) << "hung after the relay went away";
        ASSERT_GE(reaction, 0) << "the transfer ended before the relay went away";
        expectOneLineFailure(result);
        EXPECT_LT(reaction, 5000);
        if (transfer.writesFile()) {
            EXPECT_EQ(readAll(out), kPrevious);
        }

        // The relay comes back on its port; the module logs in again, and so does the program.
        relay = std::make_unique<RelaysimProcess>(
            slow + QStringList{QStringLiteral("--port"), QString::number(port)});
        ASSERT_TRUE(relay->started());
        // The module connects again in its own time, so the repeated command has to wait for its
        // login; started too early, it could fail although the relay is back.
        ASSERT_TRUE(relay->waitForLog(QStringLiteral("connect 256/167 ("), 20000));
        const ProgramResult again =
            runProgram(QStringLiteral("zalvo3ctl"), target + transfer.args(out, reference_), 90000);
        // For compare this relies on the write of the round before: its repeat completed and left
        // the module with the reference data, whatever the interrupted one had changed.
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        observed << QStringLiteral("%1: exit %2, %3 ms after the relay closed (\"%4\"); "
                                   "again: exit %5")
                        .arg(QLatin1StringView(transfer.name))
                        .arg(result.exitCode)
                        .arg(reaction)
                        .arg(lastLine(result.err))
                        .arg(again.exitCode);
    }
    record("relay session closed (relay server gone) during read, write, compare and event "
           "download; then the relay back",
           "exit 2 within seconds with one line, output file untouched; the same command "
           "succeeds through the relay once it is back",
           observed.join(QStringLiteral("; ")));
}

// A TCP server on loopback that answers whatever comes with `answer`, then holds the connection
// open and says nothing more.
class MisbehavingRelay {
public:
    // The address is zeroed, so its port is 0 and the system picks a free one, which getsockname
    // then reports. If a step fails, port_ stays 0 and no thread is started; the test checks for
    // that. The thread comes last, when the listener and the answer are ready for it.
    explicit MisbehavingRelay(QByteArray answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set first, so that the loop ends, and the shutdown wakes a thread waiting in
    // accept. The clients are closed only after the join, because until then serve() may still add
    // to the list.
    ~MisbehavingRelay() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable())
            thread_.join();
        for (int fd : clients_)
            ::close(fd);
    }
    int port() const { return port_; }

private:
    // Handles one connection after another on its own thread and returns once accept fails, which
    // is what the destructor brings about.
    void serve() {
        while (!stop_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            // Kept open until the destructor: closing it here would show the program a lost
            // connection instead of a relay that has gone silent.
            clients_.push_back(client);
            // One read of up to 64 bytes, whose content does not matter: it only makes the answer
            // follow the program's first words.
            char request[64];
            if (::recv(client, request, sizeof request, 0) > 0)
                (void)!::send(client, answer_.constData(), std::size_t(answer_.size()), 0);
        }
    }

    QByteArray answer_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it on one thread while serve() reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Filled by the serving thread without a lock; the destructor reads it only after the join.
    std::vector<int> clients_;
};

TEST_F(FaultInjection, ARelayThatTalksNonsenseOrStopsHalfWayIsGivenUp) {
    QByteArray garbage;
    // A fixed sequence, the same in each run: 7, 158, then 309 & 0xff = 53. As 151 is odd, the 200
    // bytes are all different.
    for (int i = 0; i < 200; ++i)
        garbage += char((i * 151 + 7) & 0xff);
    // The second answer is nine bytes long, the brace and eight more; the zero that ends the
    // literal is not part of the QByteArray and is not sent.
    const struct {
        const char* what;
        QByteArray answer;
    } cases[] = {
        {"garbage", garbage},
        {"half a packet", QByteArrayLiteral("{\x12\x34\x56\x78\x9a\xbc\xde\xf0")},
    };
    QStringList observed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MisbehavingRelay relay(c.answer);
        // 0 means that the server could not be set up, and the run would then prove nothing.
        ASSERT_GT(relay.port(), 0);
        // No earlier content is put here, unlike in the other tests: the file must not come into
        // being at all. Both cases share the name, so one left by the first would fail the second
        // as well.
        const QString out = path(QStringLiteral("nonsense.GZD"));
        QElapsedTimer clock;
        clock.start();
        const ProgramResult result = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("--relay"), QStringLiteral("127.0.0.1:%1").arg(relay.port()),
             QStringLiteral("--server-password"), kServerPassword, QStringLiteral("--serial"),
             kSerial, QStringLiteral("read"), QStringLiteral("-o"), out},
            90000);
        const qint64 took = clock.elapsed();
        ASSERT_TRUE(result.finished) << "hung on a relay that says nothing useful";
        expectOneLineFailure(result);
        // The connection stays open, so only the program's own time-out can end the run; the bound
        // is therefore wider than for a relay that closes.
        EXPECT_LT(took, 45000);
        EXPECT_FALSE(QFile::exists(out));
        observed << QStringLiteral("%1: exit %2 after %3 s (\"%4\")")
                        .arg(QLatin1StringView(c.what))
                        .arg(result.exitCode)
                        .arg(double(took) / 1000.0, 0, 'f', 1)
                        .arg(lastLine(result.err));
    }
    record("relay server sending garbage, or half a packet, and then nothing",
           "exit 2 once the relay's connection time-out has passed, one line, no file",
           observed.join(QStringLiteral("; ")));
}

} // namespace
