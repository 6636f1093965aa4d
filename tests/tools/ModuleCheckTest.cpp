// One module's maintenance check against the emulated module, on a virtual clock: the table of
// what a sweep reports, and the download that stops at the events the archive holds.

#include <SimBench.h>

#include <ModuleCheck.h>

#include <ParameterImage.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace zalvo;
using zalvo::sim::test::SimBench;
namespace channel = zalvo::sim::channel;

namespace {

// The age is measured back from the real wall clock in local time, not from the bench's virtual
// one, so a report's age does not move while a check runs in virtual time. Hours may be fractional
// and are cut to whole seconds: 1.5 gives 5400 s.
sim::EventTime hoursAgo(double hours) {
    const QDateTime t = QDateTime::currentDateTime().addSecs(-qint64(hours * 3600));
    return {t.date().year(), t.date().month(),  t.date().day(),
            t.time().hour(), t.time().minute(), t.time().second()};
}

// Copies the raw record, so the result stays valid when the log changes. The same form fills the
// archive and is compared with the downloaded events.
QByteArray bytesOf(const sim::EventRecord& r) {
    return QByteArray(reinterpret_cast<const char*>(r.data()), qsizetype(r.size()));
}

// K1 is slot 10 of the twelve; the other slots stay zero.
std::array<std::uint8_t, 12> k1(std::uint8_t outcome) {
    std::array<std::uint8_t, 12> channels{};
    channels[10] = outcome;
    return channels;
}

// Pins a check to the direct USB path: IP mode off, USB present and no relay object to hand out.
class NoRelay final : public TransferLinkStatus {
public:
    bool ipMode() const override { return false; }
    bool usbConnected() const override { return true; }
    RelayTransferLink* relay() const override { return nullptr; }
};

// The module of a case and the checker's wiring to it.
struct Checked {
    // 20 is a signal level that yields no finding, so a case that wants a weak signal has to set
    // its own. The status periods feed the wait in run(), which succeeds only when a further
    // status arrives.
    Checked() {
        bench.module.setStatusPeriods(1000, 5000);
        bench.module.setGsmLevel(20);
        bench.login();
    }

    // The log: a test report `age` hours old with `outcome` on K1, newest, over a generated log.
    void testReport(double age, std::uint8_t outcome) {
        auto log = sim::generateEventLog(20, 3);
        // The log is ordered newest first, so inserting at begin() makes the report event 1,
        // eventLog()[0] in the tests. setEventLog replaces the whole log, so a second call swaps
        // the report instead of stacking another on top.
        log.insert(log.begin(), sim::testReportEvent(k1(outcome), hoursAgo(age)));
        bench.module.setEventLog(log);
    }

    // Builds a fresh link on each call, so one module can be checked several times in a row with
    // different baselines, as the download test does.
    CheckResult run(const CheckBaseline& baseline = {}) {
        CheckLink link{bench.link,
                       bench.scheduler,
                       noRelay,
                       15,
                       [] { return false; },
                       [this](Millis ms) -> std::optional<ModuleStatus> {
                           // The count is taken before the wait, so statuses that are already
                           // there do not satisfy it: with 4 received, the wait ends only at the
                           // fifth. A timeout gives nullopt and never an old status.
                           const std::size_t before = bench.sinks.statuses.size();
                           if (!bench.scheduler.waitFor(
                                   ms, [&] { return bench.sinks.statuses.size() > before; }))
                               return std::nullopt;
                           return bench.sinks.statuses.back();
                       },
                       {}};
        CheckOptions options;
        options.eventSilence = 3000;
        const Millis start = bench.scheduler.now();
        // The checker asks for the baseline through a callback that is handed the parameter image.
        // The tests know their baseline beforehand, so the image is ignored and a copy of the
        // argument returned.
        auto result = checkModule(
            link, [&](const ParameterImage&) { return baseline; }, options);
        elapsed = bench.scheduler.now() - start;
        return result;
    }

    sim::ModuleImage image() const { return bench.module.image(); }

    SimBench bench;
    NoRelay noRelay;
    Millis elapsed = 0;
};

// Cut to ParameterImage::kSize bytes, the same length the changed-parameter case copies, so both
// cases give the checker a version of the same extent.
QByteArray imageBytes(const sim::ModuleImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), ParameterImage::kSize);
}

// Keeps the order of the findings. The table compares the whole list, so an additional finding
// fails a case just as a missing one does.
QStringList reasons(const CheckResult& r) {
    QStringList out;
    for (const auto& f : r.findings)
        out << f.reason;
    return out;
}

} // namespace

// Each case starts from a module in order with a delivered test report one hour old, and setUp
// then changes the one thing the case is about.
TEST(ModuleCheck, FindsWhatASweepReports) {
    struct Case {
        const char* name;
        std::function<void(Checked&, CheckBaseline&)> setUp;
        QStringList expected;
        // A changed parameter is expected in result.drift and not among the findings, so that case
        // has an empty list and this flag set.
        bool drift = false;
    };
    // The numbers sit on either side of the limits: a report 49 hours old is late while 1 or 2
    // hours is not, and level 6 is weak while the default 20 is not.
    const Case cases[] = {
        {"a module in order", [](Checked&, CheckBaseline&) {}, {}},
        {"the last test report failed on K1",
         [](Checked& m, CheckBaseline&) { m.testReport(2, channel::Failed); },
         {"test report failed on K1"}},
        {"the periodic test is late",
         [](Checked& m, CheckBaseline&) { m.testReport(49, channel::Delivered); },
         {"periodic test late"}},
        {"a weak signal",
         [](Checked& m, CheckBaseline&) { m.bench.module.setGsmLevel(6); },
         {"weak GSM"}},
        {"a SIM that lapses next week",
         [](Checked&, CheckBaseline& b) { b.simExpiry = QDate::currentDate().addDays(7); },
         {"SIM expiry"}},
        {"a parameter changed since the book's version",
         [](Checked& m, CheckBaseline& b) {
             ParameterImage held;
             // The temporary returned by image() lives until the end of this statement, which is
             // long enough for the copy.
             std::memcpy(held.data(), m.image().data(), ParameterImage::kSize);
             const int alarmTime = held.findRecord(QStringLiteral("ALARMTIME"));
             ASSERT_GT(alarmTime, 0);
             // Only the book's version gets 12; the module keeps its own value. That is why
             // valueA, the book's side of the drift, is expected to read "12 min".
             held[alarmTime] = 12;
             b.lastVersion = held.image();
         },
         {},
         true},
        {"the same parameters as the book's version",
         [](Checked& m, CheckBaseline& b) { b.lastVersion = imageBytes(m.image()); },
         {}},
    };
    for (const Case& c : cases) {
        Checked module;
        module.testReport(1, channel::Delivered);
        CheckBaseline baseline;
        // Must follow the default report above: the log is replaced as a whole, so in the other
        // order the default would wipe out a case's own report.
        c.setUp(module, baseline);
        const CheckResult result = module.run(baseline);
        EXPECT_TRUE(result.failure.isEmpty()) << c.name << ": " << result.failure.toStdString();
        EXPECT_EQ(reasons(result), c.expected) << c.name;
        EXPECT_EQ(!result.drift.empty(), c.drift) << c.name;
        if (c.drift) {
            // An ASSERT, because the next lines index the first entry.
            ASSERT_EQ(result.drift.size(), 1u) << c.name;
            EXPECT_EQ(result.drift[0].parameter, QStringLiteral("ALARMTIME"));
            EXPECT_EQ(result.drift[0].valueA, QStringLiteral("12 min"));
        }
        EXPECT_FALSE(result.identity.isEmpty()) << c.name;
        EXPECT_GE(result.gsmLevels.size(), 3u) << c.name;
    }
}

TEST(ModuleCheck, AModuleThatDoesNotAnswerIsNotChecked) {
    Checked module;
    // Silenced only after the constructor has logged in, so it is the check itself that meets the
    // dead line. The outcome is a failure text and no findings.
    module.bench.line.setSilent(true);
    const CheckResult result = module.run();
    EXPECT_EQ(result.failure, QStringLiteral("the module did not answer"));
    EXPECT_TRUE(result.findings.empty());
}

TEST(ModuleCheck, DownloadsOnlyTheEventsTheArchiveDoesNotHold) {
    Checked module;
    module.testReport(1, channel::Delivered);
    const auto& log = module.bench.module.eventLog();
    ASSERT_GE(log.size(), 12u);

    // Nothing archived yet: the newest events, as many as a first download takes.
    const CheckResult first = module.run();
    ASSERT_TRUE(first.failure.isEmpty());
    // With an empty archive no known event is met, so the whole log comes down and there is no
    // edge event.
    EXPECT_EQ(first.newEvents.size(), log.size());
    EXPECT_FALSE(first.edgeEvent);

    // The archive holds events 3 and older: only events 1 and 2 are new, and the download ends
    // at event 3 without asking for the rest.
    CheckBaseline baseline;
    // Index i holds event i + 1, so starting at 2 archives event 3 and everything older.
    for (std::size_t i = 2; i < log.size(); ++i)
        baseline.archivedNewestFirst.push_back(bytesOf(log[i]));
    const CheckResult second = module.run(baseline);
    ASSERT_TRUE(second.failure.isEmpty());
    ASSERT_EQ(second.newEvents.size(), 2u);
    EXPECT_EQ(second.newEvents[0].first, 1);
    EXPECT_EQ(second.newEvents[0].second, bytesOf(log[0]));
    EXPECT_EQ(second.newEvents[1].first, 2);
    // Event 3 has to be received to be recognised, so it counts as one known event and becomes the
    // edge, but it is not among the new ones.
    EXPECT_EQ(second.knownEventsReceived, 1);
    ASSERT_TRUE(second.edgeEvent);
    EXPECT_EQ(second.edgeEvent->first, 3);
    // The periodic test is judged over the archive with the new events: event 1 is the fresh
    // test report.
    EXPECT_TRUE(second.findings.empty()) << reasons(second).join(u',').toStdString();

    // Everything archived: nothing new.
    baseline.archivedNewestFirst.clear();
    // Refilled from the start because the list must stay newest first; appending events 1 and 2
    // would put them behind older ones. Event 1 is then already known, so one event is received
    // and the download ends.
    for (const auto& r : log)
        baseline.archivedNewestFirst.push_back(bytesOf(r));
    const CheckResult third = module.run(baseline);
    EXPECT_TRUE(third.newEvents.empty());
    EXPECT_EQ(third.knownEventsReceived, 1);
}

TEST(ModuleCheck, ATestReportDeliveredSinceTheLastCheckIsJudgedAsItIsNow) {
    Checked module;
    module.testReport(1, channel::InProgress);
    const auto& log = module.bench.module.eventLog();
    CheckBaseline baseline;
    // The archive holds the test report from when it was still failing on K1.
    auto stale = log[0];
    // Changes one byte in a copy, so the module's log still says InProgress while the archive says
    // Failed for the same report.
    stale[11] = channel::Failed;
    baseline.archivedNewestFirst.push_back(bytesOf(stale));
    for (std::size_t i = 1; i < log.size(); ++i)
        baseline.archivedNewestFirst.push_back(bytesOf(log[i]));
    const CheckResult result = module.run(baseline);
    ASSERT_TRUE(result.failure.isEmpty());
    // The report counts as already archived although its outcome byte differs. The empty findings
    // show that the module's present outcome is judged: the archived Failed would give "test
    // report failed on K1".
    EXPECT_TRUE(result.newEvents.empty());
    EXPECT_TRUE(result.findings.empty()) << reasons(result).join(u',').toStdString();
}
