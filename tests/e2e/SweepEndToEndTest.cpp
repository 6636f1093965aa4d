// zalvo3ctl sweep: twenty modules of a site book through the relay emulator on a slow line,
// three of them faulty; then a second sweep at once, which finds no new event.

#include "FleetTestFiles.h"

#include <ProgramRunner.h>

#include <DefaultModuleImage.h>
#include <ParameterImage.h>
#include <SiteBook.h>
#include <SweepRuns.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// More than 16, so that index / 16 takes both 0 and 1 in SweptModule. The test spells out "20
// modules: 17 ok" and "Site 03  259:103", which have to change along with this number and
// kDrifted.
constexpr int kModules = 20;
constexpr int kDrifted = 3;      // a parameter changed since the book's version
constexpr int kTestFailed = 7;   // its last test report failed on K1
constexpr int kUnreachable = 12; // in the book, but no module answers
const QString kModulePassword = QStringLiteral("Sw33p#1");

// Module i: an account of its own (first byte of the server password), unit 0x100 + i.
struct SweptModule {
    int index;
    // The first digit is the account's low hexadecimal digit, the second counts down from 16.
    // Module 3 gives "30" and account 3 + 16 * 16 = 259; module 17 gives "11" and account 1 + 15 *
    // 16 = 241. With the 18 fixed digits that makes the 20 a server password needs.
    QString serverPassword() const {
        const int high = index % 16;
        const int low = index / 16; // accounts 256-271, then 240-243
        return (QString::number(high, 16) + QString::number(low, 16)).toUpper() +
               QStringLiteral("112233445566778899");
    }
    // Must agree with serverPassword(): the emulator registers under this number, while zalvo3ctl
    // works the account out from the password.
    int account() const { return (index % 16) + (16 - index / 16) * 16; }
    int unit() const { return 0x100 + index; }
    QString serial() const { return QStringLiteral("%1").arg(unit(), 3, 16).toUpper(); }
    // Module 12 has account 268 and unit 0x10C, hence "268:10C". Report rows and archive sizes are
    // looked up by this string.
    QString relaySerial() const { return QStringLiteral("%1:%2").arg(account()).arg(serial()); }
    QString site() const { return QStringLiteral("Site %1").arg(index, 2, 10, QLatin1Char('0')); }
};

// The rows of a sweep report: relay serial -> results.
std::map<QString, QStringList> reportResults(const QString& path) {
    std::map<QString, QStringList> rows;
    const QStringList lines = QString::fromUtf8(contents(path)).split(u'\n', Qt::SkipEmptyParts);
    // Starts after the header row. Cells are cut at every comma, quoted or not, so this relies on
    // the first six columns holding none.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u',');
        // Results are collected in a list, so a module with two rows gives two entries and no
        // longer equals the single result the test expects.
        if (cells.size() > 5)
            rows[cells[2]] << cells[5];
    }
    return rows;
}

// Archived events per module.
std::map<QString, qint64> archiveSizes(const QString& bookPath) {
    std::map<QString, qint64> sizes;
    auto location = BookLocation::parse(bookPath);
    auto book = SiteBook::open(*location);
    if (!book)
        return sizes;
    auto modules = book.value()->listModules();
    for (const ModuleSummary& m : *modules) {
        const auto events = book.value()->events(m.id);
        // -1 marks events that could not be read, which keeps them apart from an empty archive, 0.
        sizes[m.relaySerial] = events ? qint64(events->size()) : -1;
    }
    return sizes;
}

class SweepEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(relay_.started());
        bookPath_ = dir_.filePath(QStringLiteral("book.sqlite"));
        const auto image = sim::buildDefaultModuleImage();
        // The emulators get no image argument and are expected to hold these same bytes; that is
        // what lets an unaltered module come out as ok.
        const QByteArray held(reinterpret_cast<const char*>(image.data()), ParameterImage::kSize);

        // The book as earlier visits left it: every module with its site, relay serial and
        // the parameters it holds; the drifted module's version has another alarm time.
        auto location = BookLocation::parse(bookPath_);
        ASSERT_TRUE(location);
        auto book = SiteBook::open(*location);
        ASSERT_TRUE(book) << book.error().toStdString();
        QStringList secrets{QStringLiteral("serial,server_password,module_password")};
        for (int i = 0; i < kModules; ++i) {
            const SweptModule m{i};
            ModuleFacts facts;
            facts.relayAccount = m.account();
            facts.relayUnit = m.unit();
            facts.siteName = m.site();
            VisitRecord visit;
            visit.program = QStringLiteral("test");
            visit.link = VisitLink::Relay;
            visit.action = visit_action::Read;
            ParameterImage version;
            version.loadBytes(held);
            // The book is altered, not the module: the sweep finds the module unlike its recorded
            // version. 12 has to differ from the alarm time in the default image, or there would
            // be no drift.
            if (i == kDrifted) {
                const int alarmTime = version.findRecord(QStringLiteral("ALARMTIME"));
                ASSERT_GT(alarmTime, 0);
                version[alarmTime] = 12;
            }
            visit.image = version.image();
            const auto recorded = book.value()->recordVisit(facts, visit);
            ASSERT_TRUE(recorded) << recorded.error().toStdString();
            // Added before the `continue`, so the unreachable module has its passwords too and
            // fails for want of an answer, not for want of a secret.
            secrets
                << QStringLiteral("%1,%2,%3").arg(m.serial(), m.serverPassword(), kModulePassword);
            if (i == kUnreachable)
                continue;
            // The emulator takes the unit in decimal, the secrets file has it in hexadecimal: for
            // module 12, 268 would go here and 10C there.
            modules_.push_back(std::make_unique<ModsimProcess>(QStringList{
                QStringLiteral("--relay"), relay_.address(), QStringLiteral("--account"),
                QString::number(m.account()), QStringLiteral("--unit"), QString::number(m.unit()),
                QStringLiteral("--password"), kModulePassword, QStringLiteral("--status-period"),
                QStringLiteral("500"), QStringLiteral("--events"), QStringLiteral("12"),
                QStringLiteral("--last-test-report"),
                i == kTestFailed ? QStringLiteral("K1=failed,K2=delivered")
                                 : QStringLiteral("K1=delivered,K2=delivered")}));
            ASSERT_TRUE(modules_.back()->started());
        }
        secretsPath_ = dir_.filePath(QStringLiteral("secrets.csv"));
        writeFile(secretsPath_, secrets.join(u'\n').toUtf8() + '\n');
        QFile::setPermissions(secretsPath_, QFile::ReadOwner | QFile::WriteOwner);
        // A second loop, so the emulators connect side by side. The sweep must not begin before
        // they are connected, or a healthy module would count as unreachable; kUnreachable is
        // skipped because its log line would not come.
        for (int i = 0; i < kModules; ++i) {
            const SweptModule m{i};
            if (i == kUnreachable)
                continue;
            ASSERT_TRUE(relay_.waitForLog(
                QStringLiteral("connect %1/%2 (").arg(m.account()).arg(m.unit()), 20000));
        }
    }

    // As many jobs as modules, so the delays of the line overlap instead of adding up; ten minutes
    // are allowed all the same. Both sweeps share the book, which is how the second one knows what
    // is archived already.
    ProgramResult sweep(const QString& report) {
        return runProgram(QStringLiteral("zalvo3ctl"),
                          {QStringLiteral("--relay"), relay_.address(), QStringLiteral("--book"),
                           bookPath_, QStringLiteral("sweep"), QStringLiteral("--secrets"),
                           secretsPath_, QStringLiteral("--jobs"), QString::number(kModules),
                           QStringLiteral("--report"), report},
                          600000);
    }

    QTemporaryDir dir_;
    RelaysimProcess relay_{{QStringLiteral("--delay"), QStringLiteral("50-350")}};
    std::vector<std::unique_ptr<ModsimProcess>> modules_;
    QString bookPath_;
    QString secretsPath_;
};

} // namespace

TEST_F(SweepEndToEnd, ThreeFaultyModulesAreReportedAndASecondSweepFindsNoNewEvent) {
    const QString firstReport = dir_.filePath(QStringLiteral("first.csv"));
    const ProgramResult first = sweep(firstReport);
    ASSERT_TRUE(first.finished) << first.err.toStdString();
    // 1 says the sweep ran and found exceptions; one that cannot start gives 2, as SweepSetup
    // checks.
    EXPECT_EQ(first.exitCode, 1) << first.out.toStdString() << first.err.toStdString();

    const auto rows = reportResults(firstReport);
    // The map is keyed by relay serial, so this counts different modules, the unreachable one
    // included.
    ASSERT_EQ(rows.size(), std::size_t(kModules)) << contents(firstReport).toStdString();
    int ok = 0;
    for (int i = 0; i < kModules; ++i) {
        const SweptModule m{i};
        const QStringList results = rows.at(m.relaySerial());
        if (i == kDrifted) {
            EXPECT_EQ(results, QStringList{QStringLiteral("drift")});
        } else if (i == kTestFailed) {
            EXPECT_EQ(results, QStringList{QStringLiteral("test report failed on K1")});
        } else if (i == kUnreachable) {
            EXPECT_EQ(results, QStringList{QStringLiteral("unreachable")});
        } else if (results == QStringList{QStringLiteral("ok")}) {
            ++ok;
        } else {
            ADD_FAILURE() << m.relaySerial().toStdString() << ": "
                          << results.join(u',').toStdString();
        }
    }
    EXPECT_EQ(ok, kModules - 3);
    EXPECT_TRUE(first.out.contains(QStringLiteral("20 modules: 17 ok, 3 with exceptions")))
        << first.out.toStdString();
    // The drift names the parameter as the difference window does.
    EXPECT_TRUE(first.out.contains(QStringLiteral("Site 03  259:103  drift (")))
        << first.out.toStdString();
    // No password anywhere but in the secrets file.
    for (const QString& text : {first.out, first.err, QString::fromUtf8(contents(firstReport))})
        EXPECT_FALSE(text.contains(kModulePassword));

    // The run as the configurator's site book window reads it.
    {
        auto book = SiteBook::open(*BookLocation::parse(bookPath_));
        ASSERT_TRUE(book);
        // The result has two layers: the outer one says whether the book could be read, the inner
        // one whether it holds a run. Both are asserted before the run is used.
        const auto run = lastSweepRun(*book.value());
        ASSERT_TRUE(run) << run.error().toStdString();
        ASSERT_TRUE(run.value());
        EXPECT_EQ(run.value()->modules.size(), std::size_t(kModules));
        EXPECT_EQ(run.value()->ok(), kModules - 3);
        for (const SweepRunModule& m : run.value()->modules) {
            // The CSV report has the bare word "unreachable"; the stored run adds a reason after a
            // colon, so only the start is compared.
            if (m.relaySerial == SweptModule{kUnreachable}.relaySerial()) {
                EXPECT_EQ(m.outcome, VisitOutcome::Failed);
                ASSERT_EQ(m.exceptions.size(), 1);
                EXPECT_TRUE(m.exceptions[0].startsWith(QStringLiteral("unreachable: ")));
            }
        }
    }

    const auto archived = archiveSizes(bookPath_);
    for (int i = 0; i < kModules; ++i) {
        const SweptModule m{i};
        // 13 is one more than the --events 12 the emulators are started with. The unreachable
        // module is in the book through its visit in SetUp, but without events, hence 0.
        EXPECT_EQ(archived.at(m.relaySerial()), i == kUnreachable ? 0 : 13)
            << m.relaySerial().toStdString();
    }

    // At once again: the archive holds every event, so none is downloaded again.
    const QString secondReport = dir_.filePath(QStringLiteral("second.json"));
    const ProgramResult second = sweep(secondReport);
    ASSERT_TRUE(second.finished);
    // Still 1: the three faults remain, only the events are already known.
    EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();
    const QByteArray json = contents(secondReport);
    // The two checks belong together: this one proves that the key is in the report, the next that
    // no count begins with 1 to 9. The second alone would pass on a report without the key.
    EXPECT_TRUE(json.contains("\"new_events\": 0")) << json.toStdString();
    EXPECT_FALSE(QRegularExpression(QStringLiteral("\"new_events\": [1-9]"))
                     .match(QString::fromUtf8(json))
                     .hasMatch())
        << json.toStdString();
    EXPECT_EQ(archiveSizes(bookPath_), archived);
}

// A sweep that cannot start says why and exits 2 before it reaches any module.
TEST(SweepSetup, ProblemsAreNamedBeforeAnyModuleIsReached) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString book = dir.filePath(QStringLiteral("book.sqlite"));
    {
        // A book with one relay module.
        auto opened = SiteBook::open(*BookLocation::parse(book));
        ASSERT_TRUE(opened);
        ModuleFacts facts;
        facts.relayAccount = 256;
        facts.relayUnit = 0x101;
        facts.siteName = QStringLiteral("Bakery");
        VisitRecord visit;
        visit.program = QStringLiteral("test");
        visit.action = visit_action::Read;
        ASSERT_TRUE(opened.value()->recordVisit(facts, visit));
    }
    // Returns the path, so a case can write its file in place inside the table; the files exist
    // before the loop starts.
    const auto file = [&](const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QLatin1String(name));
        writeFile(path, text);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    };
    // Serial 101 is unit 0x101 and the first byte 00 is account 256: the one module of the book.
    const QString good = file("good.csv", "serial,server_password,module_password\n"
                                          "101,00112233445566778899,4711\n");
    const struct {
        const char* name;
        QStringList args;
        const char* message;
    } cases[] = {
        {"no header",
         {QStringLiteral("--secrets"), file("a.csv", "101,0011,4711\n")},
         "must start with the header serial,server_password,module_password"},
        {"a short server password",
         {QStringLiteral("--secrets"),
          file("b.csv", "serial,server_password,module_password\n101,0011,4711\n")},
         "b.csv:2: the server password is not 20 hexadecimal digits"},
        {"a module twice",
         {QStringLiteral("--secrets"),
          file("c.csv", "serial,server_password,module_password\n101,00112233445566778899,1\n"
                        "0101,00112233445566778899,2\n")},
         "c.csv:3: module 0101 of account 256 is in the file twice"},
        {"a report of another kind",
         {QStringLiteral("--secrets"), good, QStringLiteral("--report"),
          dir.filePath(QStringLiteral("r.xlsx"))},
         "--report needs a FILE ending in .csv, .json or .html"},
        {"no module matches",
         {QStringLiteral("--secrets"), good, QStringLiteral("--site"), QStringLiteral("Villa*")},
         "no module of the book"},
        {"a module's own password",
         {QStringLiteral("--password"), QStringLiteral("1")},
         "sweep takes the serial numbers from the book"},
    };
    for (const auto& c : cases) {
        // No relay is started for this test. A failed connection gives exit code 2 as well, so it
        // is the message that shows the problem was found first.
        const ProgramResult r =
            runProgram(QStringLiteral("zalvo3ctl"),
                       QStringList{QStringLiteral("--relay"), QStringLiteral("127.0.0.1:9"),
                                   QStringLiteral("--book"), book, QStringLiteral("sweep")} +
                           c.args);
        EXPECT_EQ(r.exitCode, 2) << c.name;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message)))
            << c.name << ": " << r.err.toStdString();
    }
    // A book that is not there is not made by a sweep.
    const ProgramResult missing =
        runProgram(QStringLiteral("zalvo3ctl"),
                   {QStringLiteral("--relay"), QStringLiteral("127.0.0.1:9"),
                    QStringLiteral("--book"), dir.filePath(QStringLiteral("none.sqlite")),
                    QStringLiteral("sweep"), QStringLiteral("--secrets"), good});
    EXPECT_EQ(missing.exitCode, 2);
    // SQLite's default way of opening creates a missing database file, so the exit code alone
    // would not show that the folder was left as it was.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.sqlite"))));
}
