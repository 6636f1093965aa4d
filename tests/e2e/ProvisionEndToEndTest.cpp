// zalvo3ctl provision: the USB bench over the module emulator's stable link, each emulator run
// standing for one module plugged in (stopping it is unplugging). What each module holds is read
// from the emulator's own state file, not through the program.

#include "FleetTestFiles.h"

#include <ProgramRunner.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace zalvo::test;

namespace {

const QString kPassword = QStringLiteral("Bench#7");

// provision running, its output gathered as it comes.
class Bench {
public:
    explicit Bench(const QStringList& args) {
        process_.start(programPath(QStringLiteral("zalvo3ctl")), args);
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~Bench() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    // Waits (bounded) until `text` is in the prompts (stderr) or the module lines (stdout), the
    // `times`-th time.
    bool waitFor(const QString& text, int timeoutMs = 30000, int times = 1) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            gather();
            if (err.count(text) + out.count(text) >= times)
                return true;
            if (clock.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
        }
    }
    int finish(int timeoutMs = 15000) {
        process_.waitForFinished(timeoutMs);
        gather();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void interrupt() { ::kill(static_cast<pid_t>(process_.processId()), SIGINT); }

    QString out;
    QString err;

private:
    void gather() {
        out += QString::fromLocal8Bit(process_.readAllStandardOutput());
        err += QString::fromLocal8Bit(process_.readAllStandardError());
    }
    QProcess process_;
};

class ProvisionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const ProgramResult read = runProgram(QStringLiteral("zalvo3ctl"),
                                              {QStringLiteral("--simulate"), QStringLiteral("read"),
                                               QStringLiteral("-o"), path("factory.GZD")});
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        factory_ = contents(path("factory.GZD"));
        // The template differs from what the modules hold, so that the write matters.
        QByteArray site = factory_;
        const int alarmTime = recordData(site, "ALARMTIME");
        ASSERT_GT(alarmTime, 0);
        site[alarmTime] = 12;
        writeFile(path("site.GZD"), site);
    }

    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }

    // A module plugged in at the bench: an emulator on the bench's port, its memory in `state`.
    std::unique_ptr<ModsimProcess> plugIn(const char* state, const QString& password,
                                          bool paced = false) {
        QStringList args{QStringLiteral("--link"),     path("usb"),
                         QStringLiteral("--state"),    path(state),
                         QStringLiteral("--password"), password};
        if (!paced)
            args << QStringLiteral("--no-pacing");
        auto module = std::make_unique<ModsimProcess>(args);
        EXPECT_TRUE(module->started());
        return module;
    }

    QTemporaryDir dir_;
    QByteArray factory_;
};

QByteArray account(const QByteArray& image) {
    const int at = recordData(image, "CTID_ACCOUNT");
    return at < 0 ? QByteArray() : image.mid(at, 4);
}

// The first phone number as the module stores it: its length, then its characters.
QByteArray firstPhone(const QByteArray& image) {
    const int at = recordData(image, "PHONE_NUMBERS");
    return at < 0 ? QByteArray() : image.mid(at + 1, static_cast<unsigned char>(image[at]));
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST_F(ProvisionEndToEnd, ThreeModulesGetTheirRowsAFailedOneLeavesItsRowToTheNext) {
    writeFile(path("values.csv"), "CTID_ACCOUNT,PHONE_NUMBERS.1,label\n"
                                  "0A01,+36701111111,Site A\n"
                                  "0A02,+36702222222,Site B\n"
                                  "0A03,+36703333333,Site C\n");
    Bench bench({QStringLiteral("--port"), path("usb"), QStringLiteral("provision"),
                 path("site.GZD"), QStringLiteral("--values"), path("values.csv"),
                 QStringLiteral("--report"), path("report.csv"), QStringLiteral("--password"),
                 kPassword});

    // The first module on a line paced at 19200 baud, as a real one.
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Plug in module 1 of 3...")));
    auto module = plugIn("a.state", kPassword, true);
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Unplug module 1."), 60000))
        << bench.err.toStdString();
    module.reset();
    // Written after each module, not only at the end.
    EXPECT_EQ(contents(path("report.csv")).count("\r\n"), 2);

    // One that refuses the password: failed, and its row waits for the next module.
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Plug in module 2 of 3...")));
    module = plugIn("refusing.state", QStringLiteral("other"));
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Unplug module 2.")));
    module.reset();
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Plug in module 2 of 3 again")));
    module = plugIn("b.state", kPassword);
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Unplug module 2."), 30000, 2))
        << bench.err.toStdString();
    module.reset();

    ASSERT_TRUE(bench.waitFor(QStringLiteral("Plug in module 3 of 3...")));
    module = plugIn("c.state", kPassword);
    // The last row used: the bench ends by itself.
    EXPECT_EQ(bench.finish(30000), 0) << bench.err.toStdString();
    module.reset();
    EXPECT_TRUE(bench.err.contains(QStringLiteral("All 3 rows of")));
    // The totals, a module plugged in counted once.
    EXPECT_TRUE(bench.err.contains(QStringLiteral("\n3 verified, 1 failed\n")))
        << bench.err.toStdString();

    const QStringList lines = bench.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << bench.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("module 1 (Site A): verified, GPRS Zalvo3 v2.04, data version 110, ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("module 2 (Site B): failed: backup: the module refused the password")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("module 2 (Site B): verified, ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("module 3 (Site C): verified, ")));

    // What each module holds, from the emulator's memory.
    const struct {
        const char* state;
        QByteArray account;
        QByteArray phone;
    } held[] = {{"a.state", QByteArray("\x00\x0A\x00\x01", 4), "+36701111111"},
                {"b.state", QByteArray("\x00\x0A\x00\x02", 4), "+36702222222"},
                {"c.state", QByteArray("\x00\x0A\x00\x03", 4), "+36703333333"}};
    QStringList digests;
    for (const auto& h : held) {
        SCOPED_TRACE(h.state);
        const QByteArray image = contents(path(h.state));
        ASSERT_EQ(image.size(), factory_.size());
        EXPECT_EQ(account(image), h.account);
        EXPECT_EQ(firstPhone(image), h.phone);
        EXPECT_EQ(image[recordData(image, "ALARMTIME")], 12);
        digests << sha256(image);
    }
    // The refusing module was not touched.
    EXPECT_FALSE(QFile::exists(path("refusing.state")) &&
                 contents(path("refusing.state")) != factory_);

    // The report: a row a module plugged in, the slot, its label and what was written. A byte
    // order mark first, so that a spreadsheet reads it as UTF-8; the old columns in their order,
    // the slot and the values each module got after them.
    const QByteArray reportBytes = contents(path("report.csv"));
    EXPECT_TRUE(reportBytes.startsWith("\xEF\xBB\xBF"));
    const QStringList report =
        QString::fromUtf8(reportBytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(report.size(), 5) << report.join(u'\n').toStdString();
    EXPECT_EQ(report[0].toStdString(),
              "time,serial,account,label,type,firmware,data_version,sha256,backup,result,"
              "duration_s,attempts,site,slot,CTID_ACCOUNT,PHONE_NUMBERS.1");
    const struct {
        const char* slot;
        const char* label;
        QString sha;
        const char* result;
        const char* attempt;
        const char* account;
        const char* phone;
    } rows[] = {{"1", "Site A", digests[0], "verified", "1", "0A01", "'+36701111111"},
                {"2", "Site B", QString(), "failed: backup: the module refused the password", "1",
                 "0A02", "'+36702222222"},
                {"2", "Site B", digests[1], "verified", "2", "0A02", "'+36702222222"},
                {"3", "Site C", digests[2], "verified", "1", "0A03", "'+36703333333"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QStringList cells = report[i + 1].split(u',');
        ASSERT_EQ(cells.size(), 16) << report[i + 1].toStdString();
        // A module on a named port has no USB serial number: no slot number stands in for it.
        EXPECT_EQ(cells[1], QString());
        EXPECT_EQ(cells[13], QLatin1String(rows[i].slot));
        EXPECT_EQ(cells[14], QLatin1String(rows[i].account));
        EXPECT_EQ(cells[15], QLatin1String(rows[i].phone));
        EXPECT_EQ(cells[2], QString());
        EXPECT_EQ(cells[3], QLatin1String(rows[i].label));
        EXPECT_EQ(cells[4], QStringLiteral("GPRS Zalvo3"));
        EXPECT_EQ(cells[6], QStringLiteral("110"));
        EXPECT_EQ(cells[7], rows[i].sha);
        EXPECT_EQ(cells[9], QLatin1String(rows[i].result));
        EXPECT_EQ(cells[11], QLatin1String(rows[i].attempt));
    }
    // The backup of a module is what it held before the write: here the emulator's factory
    // memory.
    const QString firstBackup = report[1].split(u',')[8];
    EXPECT_TRUE(firstBackup.contains(QStringLiteral("site.GZD.bench/backup/module1-")));
    EXPECT_EQ(contents(firstBackup), factory_);
}

TEST_F(ProvisionEndToEnd, AModuleUnpluggedDuringTheWriteIsInterruptedAndCtrlCEndsTheBench) {
    Bench bench({QStringLiteral("--port"), path("usb"), QStringLiteral("provision"),
                 path("site.GZD"), QStringLiteral("--report"), path("report.json"),
                 QStringLiteral("--no-backup"), QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Plug in module 1...")));
    // Without values every module gets the template's account: said, not refused.
    EXPECT_TRUE(bench.err.contains(QStringLiteral("every module gets the Contact ID account 1234")))
        << bench.err.toStdString();
    auto module = plugIn("a.state", kPassword);
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Unplug module 1.")));
    module.reset();

    ASSERT_TRUE(bench.waitFor(QStringLiteral("Plug in module 2...")));
    module = plugIn("b.state", kPassword);
    const QString log = path("site.GZD.bench/bench.log");
    QElapsedTimer clock;
    clock.start();
    while (QString::fromUtf8(contents(log)).count(QStringLiteral("write block 10/42")) < 2 &&
           clock.elapsed() < 30000)
        bench.waitFor(QStringLiteral("never said"), 20);
    module.reset(); // pulled out in the middle of the write
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Plug in module 2 again")));
    EXPECT_TRUE(bench.out.contains(
        QStringLiteral("module 2: interrupted during the write: the module may hold a partial "
                       "configuration (write: the module was disconnected)")))
        << bench.out.toStdString();

    // Ctrl+C while the bench waits: a clean end with the report of both modules.
    bench.interrupt();
    EXPECT_EQ(bench.finish(), 1) << bench.err.toStdString();
    EXPECT_TRUE(bench.err.contains(QStringLiteral("Stopped.")));
    EXPECT_TRUE(bench.err.contains(QStringLiteral("\n1 verified, 1 interrupted\n")))
        << bench.err.toStdString();
    const QJsonArray modules = QJsonDocument::fromJson(contents(path("report.json")))
                                   .object()
                                   .value(QStringLiteral("modules"))
                                   .toArray();
    ASSERT_EQ(modules.size(), 2);
    EXPECT_EQ(modules[0][QStringLiteral("result")].toString(), QStringLiteral("verified"));
    EXPECT_EQ(modules[0][QStringLiteral("sha256")].toString(), sha256(contents(path("site.GZD"))));
    EXPECT_TRUE(modules[0][QStringLiteral("backup")].isNull());
    EXPECT_TRUE(modules[1][QStringLiteral("result")].toString().startsWith(
        QStringLiteral("interrupted during the write")));
    EXPECT_EQ(modules[1][QStringLiteral("serial")].toString(), QString());
    EXPECT_EQ(modules[1][QStringLiteral("slot")].toInt(), 2);
}

TEST_F(ProvisionEndToEnd, ABadValuesFileOrCommandLineStopsTheBenchBeforeAnyModule) {
    const QString header = QStringLiteral("CTID_ACCOUNT,PHONE_NUMBERS.1,label\n");
    const struct {
        QString values; // empty: no --values
        QStringList extra;
        const char* error;
    } cases[] = {
        {header + QStringLiteral("0A01,+3611,A\n12345,+3622,B\n"),
         {},
         "values.csv:3: column CTID_ACCOUNT: '12345' must be 4 hexadecimal digits"},
        {QStringLiteral("CTID_ACCOUNT,NO_SUCH\n0A01,1\n"), {}, "values.csv:2: column NO_SUCH: "},
        {QStringLiteral("PHONE_NUMBERS.7\n+3611\n"),
         {},
         "values.csv:2: column PHONE_NUMBERS.7: index 7 is outside 1..6"},
        {header + QStringLiteral("0A01,+3611,A,extra\n"),
         {},
         "values.csv:2: 4 columns, the header "
         "has 3"},
        {header, {}, "values.csv:2: the file has no row for a module"},
        {QStringLiteral("CTID_ACCOUNT,ctid_account\n"),
         {},
         "values.csv:1: column ctid_account twice"},
        {header + QStringLiteral("0A01,+3611,A\n0A02,+3622,B\n"),
         {QStringLiteral("--count"), QStringLiteral("3")},
         "--count 3, but "},
        {QString(),
         {QStringLiteral("--simulate")},
         "provision works on modules plugged in over USB"},
        {QString(), {QStringLiteral("--retries"), QStringLiteral("1")}, "go with fleet"},
        {QString(),
         {QStringLiteral("--report"), QStringLiteral("bench.txt")},
         "--report needs a FILE"},
        // A report that cannot be written is found before the first module.
        {QString(),
         {QStringLiteral("--report"), QStringLiteral("/nonexistent/folder/bench.csv")},
         "report not written: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        QStringList args{QStringLiteral("--port"), path("usb"), QStringLiteral("provision"),
                         path("site.GZD")};
        if (!c.values.isEmpty()) {
            writeFile(path("values.csv"), c.values.toUtf8());
            args << QStringLiteral("--values") << path("values.csv");
        }
        if (c.extra.contains(QStringLiteral("--simulate")))
            args = args.mid(2);
        const ProgramResult r = runProgram(QStringLiteral("zalvo3ctl"), args + c.extra, 10000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.error))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Plug in"))) << r.err.toStdString();
    }

    // Rows that give two modules one Contact ID account: a warning, which --same-account
    // silences (the unwritable report then ends the run before any module).
    writeFile(path("values.csv"),
              (header + QStringLiteral("0A01,+3611,A\n0A01,+3622,B\n")).toUtf8());
    const QStringList shared{QStringLiteral("--port"),    path("usb"),
                             QStringLiteral("provision"), path("site.GZD"),
                             QStringLiteral("--values"),  path("values.csv"),
                             QStringLiteral("--report"),  QStringLiteral("/nonexistent/r.csv")};
    const ProgramResult warned = runProgram(QStringLiteral("zalvo3ctl"), shared);
    EXPECT_TRUE(warned.err.contains(
        QStringLiteral("values.csv: lines 2, 3 give 2 modules the same Contact ID account 0A01 "
                       "(--same-account: no warning)")))
        << warned.err.toStdString();
    const ProgramResult silenced = runProgram(
        QStringLiteral("zalvo3ctl"), shared + QStringList{QStringLiteral("--same-account")});
    EXPECT_FALSE(silenced.err.contains(QStringLiteral("Contact ID account")))
        << silenced.err.toStdString();
}

} // namespace
