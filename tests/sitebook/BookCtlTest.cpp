// zalvo3ctl and the site book, end to end: the real program against the module emulator (on a
// paced pseudo-terminal, or --simulate), with a book in a temporary folder.

#include "BookFixtures.h"

#include <ProgramRunner.h>
#include <SiteBook.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace zalvo;
using namespace zalvo::test;

namespace {

class BookCtlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        book_ = dir_.filePath(QStringLiteral("sitebook.sqlite"));
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    ProgramResult ctl(const QStringList& args, int timeoutMs = 60000,
                      const std::function<void()>& inChild = {}) {
        return runProgram(QStringLiteral("zalvo3ctl"),
                          QStringList{QStringLiteral("--book"), book_} + args, timeoutMs, {},
                          inChild);
    }
    std::unique_ptr<SiteBook> openBook() {
        BookLocation location;
        location.path = book_;
        auto book = SiteBook::open(location);
        EXPECT_TRUE(book.ok()) << book.error().toStdString();
        return book.ok() ? std::move(book.value()) : nullptr;
    }

    QTemporaryDir dir_;
    QString book_;
};

// The emulator's own count of the event records it sent, from its report at exit.
int recordsSentBy(ModsimProcess& modsim) {
    modsim.terminate();
    const QString err = QString::fromLocal8Bit(modsim.process().readAllStandardError());
    static const QRegularExpression line(QStringLiteral("events: (\\d+) records sent"));
    const auto m = line.match(err);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST_F(BookCtlTest, AnUpdateOfTheArchiveFetchesTheNewEventsAndAtMostEightMore) {
    {
        ModsimProcess modsim({QStringLiteral("--events"), QStringLiteral("120"),
                              QStringLiteral("--status-period"), QStringLiteral("0"),
                              QStringLiteral("--line-report")});
        ASSERT_TRUE(modsim.started());
        const auto first =
            ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--count"),
                 QStringLiteral("30"), QStringLiteral("events")});
        ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
        EXPECT_EQ(recordsSentBy(modsim), 30);
    }
    const struct { int newer; } cases[] = {{7}, {0}};
    int archived = 30;
    for (const auto& c : cases) {
        // The same module later: `newer` events since the last download.
        ModsimProcess modsim({QStringLiteral("--events"), QStringLiteral("120"),
                              QStringLiteral("--newer-events"), QString::number(c.newer),
                              QStringLiteral("--status-period"), QStringLiteral("0"),
                              QStringLiteral("--line-report")});
        ASSERT_TRUE(modsim.started());
        const auto update =
            ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--new"),
                 QStringLiteral("--json"), QStringLiteral("events")});
        ASSERT_EQ(update.exitCode, 0) << update.err.toStdString();
        const QStringList lines = update.out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), c.newer) << update.out.toStdString();
        const int sent = recordsSentBy(modsim);
        EXPECT_GE(sent, c.newer + 1) << "newer " << c.newer;
        EXPECT_LE(sent, c.newer + 8) << "newer " << c.newer;
        archived += c.newer;
        auto book = openBook();
        ASSERT_TRUE(book);
        const auto module = book->resolveModule(QStringLiteral("1234"));
        ASSERT_TRUE(module.ok()) << module.error().toStdString();
        EXPECT_EQ(book->events(module->id)->size(), std::size_t(archived));
        EXPECT_TRUE(book->eventGaps(module->id)->empty());
    }
}

// The GSM levels of the statuses a zalvo3ctl session saw go to its visit, as the configurator's
// do: the levels in the book are, in order, levels the emulator's own log says it sent.
TEST_F(BookCtlTest, AVisitKeepsTheGsmLevelsOfTheStatusesTheSessionSaw) {
    const QString statusLog = path(QStringLiteral("statuses.txt"));
    {
        ModsimProcess modsim({QStringLiteral("--events"), QStringLiteral("40"),
                              QStringLiteral("--status-period"), QStringLiteral("200"),
                              QStringLiteral("--gsm-levels"), QStringLiteral("3,11,19,27"),
                              QStringLiteral("--status-log"), statusLog});
        ASSERT_TRUE(modsim.started());
        for (const QStringList& command :
             {QStringList{QStringLiteral("read"), QStringLiteral("-o"),
                          path(QStringLiteral("read.GZD"))},
              QStringList{QStringLiteral("--count"), QStringLiteral("40"),
                          QStringLiteral("events")}}) {
            const auto r = ctl(QStringList{QStringLiteral("--port"), modsim.ptyPath()} + command);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        modsim.terminate();
    }
    QFile file(statusLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<int> sent;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            sent << line.trimmed().toInt();

    const auto r = ctl({QStringLiteral("book"), QStringLiteral("history"), QStringLiteral("1234"),
                        QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray visits =
        QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("visits")).toArray();
    ASSERT_EQ(visits.size(), 2) << r.out.toStdString();
    qsizetype next = 0; // the next visit's levels come after the previous one's
    for (const QJsonValue& visit : visits) {
        const QJsonArray gsm = visit.toObject().value(QStringLiteral("gsm")).toArray();
        SCOPED_TRACE(visit.toObject().value(QStringLiteral("action")).toString().toStdString());
        EXPECT_GE(gsm.size(), 1) << r.out.toStdString();
        for (const QJsonValue& sample : gsm) {
            if (sample.toObject().contains(QStringLiteral("gap")))
                continue;
            const int level = sample.toObject().value(QStringLiteral("level")).toInt(-1);
            next = sent.indexOf(level, next);
            ASSERT_GE(next, 0) << "level " << level << " was not sent in this order";
            ++next;
        }
    }
    const auto text =
        ctl({QStringLiteral("book"), QStringLiteral("history"), QStringLiteral("1234")});
    EXPECT_TRUE(text.out.contains(QStringLiteral(" statuses)"))) << text.out.toStdString();
}

TEST_F(BookCtlTest, VisitsVersionsAndTheBookCommands) {
    const QString first = path(QStringLiteral("first.GZD"));
    const QString changed = path(QStringLiteral("changed.GZD"));
    auto r =
        ctl({QStringLiteral("--simulate"), QStringLiteral("--site"),
             QStringLiteral("Kovács Pékség"), QStringLiteral("read"), QStringLiteral("-o"), first});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = runProgram(QStringLiteral("zalvo3ctl"),
                   {QStringLiteral("set"), first, QStringLiteral("ALARMTIME=9"),
                    QStringLiteral("-o"), changed});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // --simulate starts each run from the factory image: the write and its verification are
    // one run, the read after it another.
    r = ctl({QStringLiteral("--simulate"), QStringLiteral("write"), changed});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = runProgram(QStringLiteral("zalvo3ctl"),
                   {QStringLiteral("--no-book"), QStringLiteral("--simulate"),
                    QStringLiteral("read"), QStringLiteral("-o"),
                    path(QStringLiteral("unrecorded.GZD"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    r = ctl({QStringLiteral("book"), QStringLiteral("history"), QStringLiteral("pékség"),
             QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject history = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray versions = history.value(QStringLiteral("versions")).toArray();
    ASSERT_EQ(versions.size(), 2) << r.out.toStdString();
    EXPECT_EQ(versions[0].toObject().value(QStringLiteral("action")).toString(),
              QStringLiteral("read"));
    EXPECT_EQ(versions[1].toObject().value(QStringLiteral("action")).toString(),
              QStringLiteral("write"));
    EXPECT_EQ(versions[1].toObject().value(QStringLiteral("result")).toString(),
              QStringLiteral("verified"));
    EXPECT_EQ(versions[1].toObject().value(QStringLiteral("sha256")).toString().size(), 64);
    EXPECT_EQ(history.value(QStringLiteral("visits")).toArray().size(), 2) << "--no-book recorded";

    // book diff says what diff says of the same two images, with the same exit status.
    const auto fileDiff =
        runProgram(QStringLiteral("zalvo3ctl"), {QStringLiteral("--language"), QStringLiteral("hu"),
                                                 QStringLiteral("diff"), first, changed});
    const auto bookDiff = ctl({QStringLiteral("--language"), QStringLiteral("hu"),
                               QStringLiteral("book"), QStringLiteral("diff"),
                               QStringLiteral("1234"), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(fileDiff.exitCode, 1);
    EXPECT_EQ(bookDiff.exitCode, 1) << bookDiff.err.toStdString();
    EXPECT_EQ(bookDiff.out.section(u'\n', 2), fileDiff.out.section(u'\n', 2));
    EXPECT_TRUE(bookDiff.out.startsWith(QStringLiteral("A: version 1\nB: version 2\n")));
    EXPECT_EQ(ctl({QStringLiteral("book"), QStringLiteral("diff"), QStringLiteral("1234"),
                   QStringLiteral("2"), QStringLiteral("2")})
                  .exitCode,
              0);

    r = ctl({QStringLiteral("book"), QStringLiteral("note"), QStringLiteral("1234"),
             QStringLiteral("siren"), QStringLiteral("replaced")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = ctl({QStringLiteral("book"), QStringLiteral("show"), QStringLiteral("Kovács")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("siren replaced"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Kovács Pékség"))) << r.out.toStdString();

    // A bundle into another book, twice.
    const QString bundle = path(QStringLiteral("move.json"));
    r = ctl({QStringLiteral("book"), QStringLiteral("export"), QStringLiteral("--all"),
             QStringLiteral("-o"), bundle});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList otherBook{QStringLiteral("--book"), path(QStringLiteral("other.sqlite"))};
    const QStringList import{QStringLiteral("book"), QStringLiteral("import"), bundle};
    r = runProgram(QStringLiteral("zalvo3ctl"), otherBook + import);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("1 new modules, 2 visits, 2 versions")))
        << r.out.toStdString();
    r = runProgram(QStringLiteral("zalvo3ctl"), otherBook + import);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("0 new modules, 0 visits, 0 versions, 0 events, 0 notes")))
        << r.out.toStdString();

    // Unknown keys and names that fit several modules are errors, not guesses.
    r = ctl({QStringLiteral("book"), QStringLiteral("show"), QStringLiteral("9999")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no module"))) << r.err.toStdString();
}

TEST_F(BookCtlTest, ABookThatCannotBeWrittenNeverFailsTheTransfer) {
    // A full disk: every file the program writes is limited to a few kilobytes, enough for the
    // parameter file but not for a new book.
    const QString file = path(QStringLiteral("read.GZD"));
    auto r = ctl({QStringLiteral("--simulate"), QStringLiteral("read"), QStringLiteral("-o"), file},
                 60000, limitFileSize(12 * 1024));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(r.err.contains(QStringLiteral("warning: not recorded in the book")))
        << r.err.toStdString();

    // A book another program holds locked for longer than the wait.
    const QString config = path(QStringLiteral("short-wait.conf"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SiteBook]\nBusyTimeoutMs=300\n");
    }
    QFile::remove(book_);
    ASSERT_TRUE(openBook());
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(book_);
        ASSERT_TRUE(db.open());
        QSqlQuery hold(db);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        r = ctl({QStringLiteral("--config"), config, QStringLiteral("--simulate"),
                 QStringLiteral("write"), file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("written and verified"))) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("is locked by another program")))
            << r.err.toStdString();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // Nothing half-written: the book opens and holds no visit.
    auto book = openBook();
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->listModules()->empty());
}

TEST_F(BookCtlTest, EightJobsAndAConfiguratorRecordAtOnce) {
    ASSERT_TRUE(openBook());
    constexpr int kJobs = 8;
    constexpr int kOwnVisits = 40;
    std::vector<std::unique_ptr<QProcess>> jobs;
    for (int j = 0; j < kJobs; ++j) {
        auto p = std::make_unique<QProcess>();
        p->start(programPath(QStringLiteral("zalvo3ctl")),
                 {QStringLiteral("--book"), book_, QStringLiteral("--simulate"),
                  QStringLiteral("--site"), QStringLiteral("Depot"), QStringLiteral("read"),
                  QStringLiteral("-o"), path(QStringLiteral("job%1.GZD").arg(j))});
        jobs.push_back(std::move(p));
    }
    // Meanwhile an open configurator records its own visits of another module.
    auto book = openBook();
    ASSERT_TRUE(book);
    ModuleFacts other;
    other.account = QStringLiteral("9999");
    for (int i = 0; i < kOwnVisits; ++i) {
        VisitRecord v;
        v.action = visit_action::Compare;
        v.program = QStringLiteral("GPRS_Zalvo3_Velorin test");
        const auto receipt = book->recordVisit(other, v);
        ASSERT_TRUE(receipt.ok()) << receipt.error().toStdString();
    }
    for (auto& p : jobs) {
        ASSERT_TRUE(p->waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("locked"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("warning"))) << err.toStdString();
    }
    const auto depot = book->resolveModule(QStringLiteral("Depot"));
    ASSERT_TRUE(depot.ok()) << depot.error().toStdString();
    EXPECT_EQ(book->visits(depot->id)->size(), std::size_t(kJobs));
    EXPECT_EQ(book->versions(depot->id)->size(), 1u);
    EXPECT_EQ(book->visits(book->resolveModule(QStringLiteral("9999"))->id)->size(),
              std::size_t(kOwnVisits));
}

} // namespace
