// zalvo3ctl commission against the module emulator on its pseudo-terminal (real time): the exit
// status and lines per channel, and the report read back with pdftotext, judged by what the
// emulator itself logged (the GSM level of every status it sent) and by sha256sum of the
// configuration file kept beside the report.

#include <ProgramRunner.h>
#include <SiteBook.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// Commissions an emulated module with the real zalvo3ctl and compares separate accounts of the
// same run: what the program printed, what its report says when read back, and what the emulator's
// log, sha256sum or the site book hold. Tests that need a module start an emulator first, pass its
// pseudo-terminal path on with --port and look at the files after the program has ended. Files
// live in the fixture's temporary folder. The helper run() gives an empty string when a tool is
// missing or hangs, so callers check its result for content before they compare with it.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A program that could not be started makes this return false as well, so a missing tool and
    // one that hangs for 30 seconds look the same to the caller. The exit code is not looked at.
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Whether some run of `count` consecutive levels of the emulator's log has these figures: the
// survey heard a stretch of what the emulator sent, no more and no less.
bool someStretchHas(const std::vector<int>& log, int count, int min, const QString& mean, int max) {
    // The bound is an addition because sizes are unsigned: with 3 levels and a count of 5, 0 + 5
    // <= 3 is false and the loop is skipped, while 3 - 5 would wrap to a huge number.
    for (std::size_t start = 0; start + static_cast<std::size_t>(count) <= log.size(); ++start) {
        const auto first = log.begin() + static_cast<std::ptrdiff_t>(start);
        // The count has to be 1 or more: an empty stretch has no smallest or largest element to
        // dereference below.
        const auto last = first + count;
        // The 0.0 makes accumulate add in double. Levels 6, 7, 8, 9 give 30.0 / 4 = 7.5; starting
        // from an int 0 would divide int by int and give 7.
        const double m = std::accumulate(first, last, 0.0) / count;
        // The mean is compared as text with one decimal, the way the report prints it: levels 6,
        // 9, 14 have the mean 9.666..., which must match "9.7". Comparing the numbers themselves
        // would fail on that rounding.
        if (*std::min_element(first, last) == min && *std::max_element(first, last) == max &&
            QString::number(m, 'f', 1) == mean)
            return true;
    }
    return false;
}

// GoogleTest builds a new fixture object for each test, so the same file name, such as
// handover.pdf, can be used in several tests without one finding the other's file.
class CommissionEndToEnd : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with paths in
    // a folder that was not made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Builds a name in the folder without touching the disk. The tests use it for files still to
    // be written and also for ones that must not exist, such as none.csv.
    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    // The fixture outlives the locals of the test body, so the emulator object is gone before this
    // removes the folder and the files in it.
    QTemporaryDir dir_;
};

// On the paced 19200-baud line: K2's report fails, so the run ends with exit status 1 and the
// report names K2 failed; everything the report says is checked against the emulator's side.
TEST_F(CommissionEndToEnd, FailedStationOnThePacedLine) {
    // No --no-pacing here, unlike in the other tests. The log of sent levels goes into the
    // fixture's folder, to be held against the survey's figures at the end.
    ModsimProcess module({QStringLiteral("--status-period"), QStringLiteral("500"),
                          QStringLiteral("--gsm-levels"), QStringLiteral("6-14"),
                          QStringLiteral("--test-outcome"),
                          QStringLiteral("K1=delivered@2,K2=failed@3"),
                          QStringLiteral("--status-log"), path("levels.txt")});
    ASSERT_TRUE(module.started());
    const ProgramResult r =
        runProgram(QStringLiteral("zalvo3ctl"),
                   {QStringLiteral("--port"), module.ptyPath(), QStringLiteral("commission"),
                    QStringLiteral("--survey"), QStringLiteral("4"), QStringLiteral("--wait"),
                    QStringLiteral("60"), QStringLiteral("--report"), path("handover.pdf"),
                    QStringLiteral("--language"), QStringLiteral("hu")},
                   120000);
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    // Not fatal on purpose of the checks that follow: with a wrong status, the lines and the
    // report are still examined and show more than the number does.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString() << r.out.toStdString();
    // With the multiline option ^ and $ match at line ends, so nothing else may stand on the line.
    // The clock time depends on when the test runs, so its shape alone is checked.
    EXPECT_TRUE(
        r.out.contains(QRegularExpression(QStringLiteral("^K1: delivered \\d\\d:\\d\\d:\\d\\d$"),
                                          QRegularExpression::MultilineOption)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nK2: failed\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nS1: not to be reported\n")));

    // -layout keeps the cells of a table row on one text line, which the patterns below rely on,
    // and the final "-" sends the text to standard output, where run() picks it up.
    const QString text =
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), path("handover.pdf"), QStringLiteral("-")});
    ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
    EXPECT_TRUE(text.contains(QStringLiteral("GPRS Zalvo3 v2.04"))) << text.toStdString();
    // The report follows --language hu while the console lines above stay English, so one result
    // is "failed" there and "sikertelen" here. The width of the gap between columns is left open
    // with \s+.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("K2\\s+sikertelen"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Üzembe helyezési jegyzőkönyv")));

    // The configuration is kept under the report's name with another ending: handover.pdf gives
    // handover.GZD. sha256sum prints the digest, spaces and the file name, so the part before the
    // first space is the digest.
    const QString sum =
        run(QStringLiteral("sha256sum"), {path("handover.GZD")}).section(u' ', 0, 0);
    // This must stay fatal: if sha256sum gave nothing, sum would be empty, and contains() is true
    // for an empty string, so the next two checks would pass without comparing anything.
    ASSERT_EQ(sum.size(), 64);
    EXPECT_TRUE(r.out.contains(sum));
    EXPECT_TRUE(text.contains(sum)) << text.toStdString();

    // "N  min  mean  max" in the survey's row.
    const QRegularExpression row(
        QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+(\\d+\\.\\d)\\s+(\\d+)\\s+[\\d.]+ %"),
        QRegularExpression::MultilineOption);
    // A line such as "8  6  9.7  14  100 %" gives the groups 8, 6, 9.7 and 14. The percentage at
    // its end is required but not captured; it tells this row from other rows of numbers.
    const auto m = row.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    // The emulator is ended before its log is read, so that the test does not read a file that is
    // still growing.
    module.terminate();
    QFile log(path("levels.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    std::vector<int> levels;
    // One level stands on each line. The piece after the last newline is empty and toInt() would
    // make it 0, a level outside 6-14 that was never sent, so empty pieces are skipped.
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            levels.push_back(line.toInt());
    }
    // Without a floor a tiny survey could pass by chance: a count of 1 matches any log that holds
    // that single level.
    EXPECT_GE(m.captured(1).toInt(), 6);
    // The emulator sends statuses for longer than the survey listens, so the report's figures are
    // searched for in stretches of the log and not compared with the whole of it.
    EXPECT_TRUE(someStretchHas(levels, m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3),
                               m.captured(4).toInt()))
        << m.captured(0).toStdString();
}

// A template with a row of values, two antenna positions confirmed at the end of standard input,
// both stations reached: exit status 0.
TEST_F(CommissionEndToEnd, TemplateWithValuesBothStationsDelivered) {
    // The outcome "other" for K2 is the one the run later prints as skipped because the other
    // station was notified; it must not turn the exit status into a failure.
    ModsimProcess module({QStringLiteral("--no-pacing"), QStringLiteral("--status-period"),
                          QStringLiteral("500"), QStringLiteral("--test-outcome"),
                          QStringLiteral("K1=delivered@1,K2=other@2")});
    ASSERT_TRUE(module.started());
    // The template is made from the emulator itself: site.GZD is read here and given back to
    // commission below, so this command has to succeed first.
    const ProgramResult read =
        runProgram(QStringLiteral("zalvo3ctl"),
                   {QStringLiteral("--port"), module.ptyPath(), QStringLiteral("read"),
                    QStringLiteral("-o"), path("site.GZD")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    QFile values(path("values.csv"));
    ASSERT_TRUE(values.open(QIODevice::WriteOnly));
    // --row 2 must pick 0A02 and Site B: rows count from 1 and the heading is not one of them. If
    // the heading counted, row 2 would be 0A01 and the checks of the page at the end would fail.
    values.write("CTID_ACCOUNT,label\n0A01,Site A\n0A02,Site B\n");
    // Closing writes out what is still buffered, before another process opens the file.
    values.close();
    // The installer presses Enter at each position.
    QProcess ctl;
    // Started directly and not with runProgram because the test has to write to its standard input
    // while it runs.
    ctl.start(programPath(QStringLiteral("zalvo3ctl")),
              {QStringLiteral("--port"), module.ptyPath(), QStringLiteral("commission"),
               path("site.GZD"), QStringLiteral("--values"), path("values.csv"),
               QStringLiteral("--row"), QStringLiteral("2"), QStringLiteral("--survey"),
               QStringLiteral("2"), QStringLiteral("--position"), QStringLiteral("hall"),
               QStringLiteral("--position"), QStringLiteral("attic"), QStringLiteral("--report"),
               path("handover.html")});
    ASSERT_TRUE(ctl.waitForStarted(5000));
    // Both newlines are sent before any prompt is seen and wait in the pipe, one for each
    // --position. A third position in the arguments would need a third newline.
    ctl.write("\n\n");
    const bool finished = ctl.waitForFinished(120000);
    // A run that takes over two minutes is killed, but its output is still collected below, so the
    // prompt check can show how far it came before the fatal check on finished ends the test.
    if (!finished)
        ctl.kill();
    ProgramResult r;
    r.finished = finished;
    r.exitCode = ctl.exitCode();
    r.out = QString::fromUtf8(ctl.readAllStandardOutput());
    r.err = QString::fromUtf8(ctl.readAllStandardError());
    EXPECT_EQ(r.err.count(QStringLiteral("press Enter")), 2) << r.err.toStdString();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("survey: hall: ")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("survey: attic: ")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("configuration: written and verified")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("K2: skipped, the other station was notified")));
    QFile html(path("handover.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(page.contains(QStringLiteral("0A02"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Site B")));
}

// Hands the opened book over to the caller, or null with the failure already recorded. ASSERT
// macros cannot be used in a function that returns a value, so callers assert on the pointer
// themselves.
std::unique_ptr<SiteBook> openBook(const QString& path) {
    BookLocation location;
    location.path = path;
    auto book = SiteBook::open(location);
    EXPECT_TRUE(book.ok()) << book.error().toStdString();
    return book.ok() ? std::move(book.value()) : nullptr;
}

// The run is a visit of the module the book knows: its site and customer are in the report, the
// configuration it read is a version with the report's SHA-256, the survey's levels are the
// visit's GSM levels, and a note tells where the report is with the run's figures.
TEST_F(CommissionEndToEnd, TheRunIsRecordedInTheBook) {
    const QString bookPath = path("sitebook.sqlite");
    {
        // The block destroys this book object before zalvo3ctl is started on the same file.
        auto book = openBook(bookPath);
        ASSERT_TRUE(book);
        // The account ties these facts to the emulator's module. The site name and customer stored
        // here can appear in the report only if the run finds the same module in the book.
        ModuleFacts facts;
        facts.account = QStringLiteral("1234");
        facts.siteName = QStringLiteral("Kovács Pékség");
        // An earlier visit is recorded because its receipt supplies the moduleId that
        // setSiteFields needs.
        VisitRecord earlier;
        earlier.program = QStringLiteral("test");
        earlier.link = VisitLink::None;
        earlier.action = visit_action::Read;
        const auto receipt = book->recordVisit(facts, earlier);
        ASSERT_TRUE(receipt.ok()) << receipt.error().toStdString();
        SiteFields fields;
        fields.customer = QStringLiteral("Kovács Anna");
        ASSERT_TRUE(book->setSiteFields(receipt->moduleId, fields).ok());
    }
    // Both cases use the same book one after the other, so the checks below take the last entry of
    // each list and do not count entries.
    const struct {
        const char* outcomes;
        int exitCode;
        VisitOutcome outcome;
    } cases[] = {
        {"K1=delivered@1,K2=failed@2", 1, VisitOutcome::Failed},
        {"K1=delivered@1", 0, VisitOutcome::Verified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcomes);
        const QString report = path("handover.pdf");
        // Both cases write to the same name; without this the second could read the first one's
        // report.
        QFile::remove(report);
        ModsimProcess module({QStringLiteral("--no-pacing"), QStringLiteral("--status-period"),
                              QStringLiteral("500"), QStringLiteral("--gsm-levels"),
                              QStringLiteral("6-14"), QStringLiteral("--test-outcome"),
                              QLatin1String(c.outcomes)});
        ASSERT_TRUE(module.started());
        const ProgramResult r = runProgram(
            QStringLiteral("zalvo3ctl"),
            {QStringLiteral("--book"), bookPath, QStringLiteral("--port"), module.ptyPath(),
             QStringLiteral("commission"), QStringLiteral("--survey"), QStringLiteral("2"),
             QStringLiteral("--wait"), QStringLiteral("60"), QStringLiteral("--report"), report,
             QStringLiteral("--language"), QStringLiteral("en")},
            120000);
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err.toStdString() << r.out.toStdString();
        // The book's own path contains "book" too, so a message that quotes the path is caught as
        // well.
        EXPECT_FALSE(r.err.contains(QStringLiteral("book"))) << r.err.toStdString();

        const QString text = run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), report, QStringLiteral("-")});
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
        EXPECT_TRUE(text.contains(QStringLiteral("Kovács Pékség"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Kovács Anna"))) << text.toStdString();
        const QString configurationSum =
            run(QStringLiteral("sha256sum"), {path("handover.GZD")}).section(u' ', 0, 0);
        ASSERT_EQ(configurationSum.size(), 64);
        EXPECT_TRUE(text.contains(configurationSum));
        // A report cannot contain its own digest, so this one is looked for in the book's note,
        // while the configuration's digest is looked for in the report and in the stored version.
        const QString reportSum = run(QStringLiteral("sha256sum"), {report}).section(u' ', 0, 0);
        ASSERT_EQ(reportSum.size(), 64);

        // Opened anew after the program has ended, so the checks see what reached the file.
        auto book = openBook(bookPath);
        ASSERT_TRUE(book);
        const auto found = book->resolveModule(QStringLiteral("1234"));
        ASSERT_TRUE(found.ok()) << found.error().toStdString();
        const auto visits = book->visits(found->id);
        ASSERT_TRUE(visits.ok() && !visits->empty());
        const VisitEntry& visit = visits->back();
        EXPECT_EQ(visit.action, QStringLiteral("commission"));
        EXPECT_EQ(visit.outcome, c.outcome);
        if (c.outcome == VisitOutcome::Failed) {
            EXPECT_TRUE(visit.why.contains(QStringLiteral("K2: failed")))
                << visit.why.toStdString();
        }
        // The visit's version number leads to the stored configuration, whose digest must equal
        // that of the file beside the report.
        const auto version = book->version(found->id, visit.versionNumber);
        ASSERT_TRUE(version.ok()) << "the visit has no version";
        EXPECT_EQ(version->sha256, configurationSum);

        const auto gsm = book->gsmHistory(found->id);
        ASSERT_TRUE(gsm.ok() && !gsm->empty());
        // Ties the levels to this run: in the second case the history could otherwise still end
        // with the first run's entry.
        EXPECT_EQ(gsm->back().visitId, visit.id);
        // Also keeps the loop below from passing on an empty list. Its bounds 6 and 14 are those
        // given to the emulator with --gsm-levels.
        ASSERT_GE(gsm->back().samples.size(), 2U);
        for (const GsmSample& sample : gsm->back().samples) {
            EXPECT_GE(sample.level, 6);
            EXPECT_LE(sample.level, 14);
        }
        const auto notes = book->notes(found->id);
        ASSERT_TRUE(notes.ok() && !notes->empty());
        const QString& note = notes->back().text;
        EXPECT_TRUE(note.contains(report)) << note.toStdString();
        EXPECT_TRUE(note.contains(reportSum)) << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("K1: delivered"))) << note.toStdString();
    }
}

// --no-book: nothing is recorded, not even in the user's own book.
TEST_F(CommissionEndToEnd, NoBookRecordsNothing) {
    const QString home = path("home");
    ASSERT_TRUE(QDir().mkpath(home));
    ModsimProcess module({QStringLiteral("--no-pacing"), QStringLiteral("--status-period"),
                          QStringLiteral("500"), QStringLiteral("--test-outcome"),
                          QStringLiteral("K1=delivered@1")});
    ASSERT_TRUE(module.started());
    // No --report is given and the home, data and configuration folders all lie under the new home
    // folder, so any file found there was written unasked.
    const ProgramResult r = runProgram(
        QStringLiteral("zalvo3ctl"),
        {QStringLiteral("--no-book"), QStringLiteral("--port"), module.ptyPath(),
         QStringLiteral("commission"), QStringLiteral("--survey"), QStringLiteral("1"),
         QStringLiteral("--wait"), QStringLiteral("60")},
        120000,
        {QStringLiteral("HOME=") + home, QStringLiteral("XDG_DATA_HOME=") + home + "/data",
         QStringLiteral("XDG_CONFIG_HOME=") + home + "/config"});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    // Folders alone do not count as a record; the search goes down through them and lists files.
    QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        ADD_FAILURE() << "written: " << files.next().toStdString();
}

// Usage errors are told before any module is asked.
TEST_F(CommissionEndToEnd, UsageErrors) {
    const QStringList bad[] = {
        {QStringLiteral("--values"), path("none.csv")},
        {QStringLiteral("--report"), path("r.txt")},
        {QStringLiteral("--min-level"), QStringLiteral("40")},
        {QStringLiteral("--wait"), QStringLiteral("0")},
        {QStringLiteral("--language"), QStringLiteral("de")},
    };
    for (const QStringList& args : bad) {
        // The port does not exist, so a run that got as far as opening it would name it in its
        // message. That its name is absent shows the arguments were judged first.
        const ProgramResult r = runProgram(
            QStringLiteral("zalvo3ctl"), QStringList{QStringLiteral("--port"), path("no-such-port"),
                                                     QStringLiteral("commission")} +
                                             args);
        // Exit code 2 stands for a refused command line, apart from the 1 that a failed station
        // report gives.
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("no-such-port"))) << r.err.toStdString();
    }
}

} // namespace
