// The maintenance checks of a sweep: periodic test, SIM expiry and GSM level, as tables.

#include <EventLogGenerator.h>
#include <MaintenanceChecks.h>

#include <gtest/gtest.h>

using namespace zalvo;
using namespace zalvo::maintenance;
namespace channel = zalvo::sim::channel;

namespace {

// Builds event records at chosen ages before one fixed moment, runs the maintenance checks on them
// and compares the findings with tables of expected results. The periodic-test table compares
// reasons alone, and a separate test pins the wording of the detail. The SIM and GSM tables probe
// both sides of their limits. The checks get the current time or date as an argument, or need
// none, so results do not depend on the day of the run.
const QDateTime kNow(QDate(2026, 12, 18), QTime(10, 0));

sim::EventTime timeOf(const QDateTime& t) {
    return {t.date().year(), t.date().month(),  t.date().day(),
            t.time().hour(), t.time().minute(), t.time().second()};
}

// An event `hoursAgo` before kNow, the channels K1 and K2 as given.
QByteArray event(int type, double hoursAgo, std::uint8_t k1, std::uint8_t k2 = channel::NotReported,
                 std::uint8_t s1 = channel::NotReported) {
    // Fractions of an hour count: 47.9 h becomes about 172440 s, 360 s short of 48 h, and a
    // negative age gives a time after kNow. K1 sits at index 10, K2 at 11 and S1 at 6.
    sim::EventFields f;
    f.type = static_cast<std::uint8_t>(type);
    f.channels[10] = k1;
    f.channels[11] = k2;
    f.channels[6] = s1;
    f.time = timeOf(kNow.addSecs(-qint64(hoursAgo * 3600)));
    const auto r = sim::makeEventRecord(f);
    return QByteArray(reinterpret_cast<const char*>(r.data()), qsizetype(r.size()));
}

QByteArray testReport(double hoursAgo, std::uint8_t k1, std::uint8_t k2 = channel::NotReported,
                      std::uint8_t s1 = channel::NotReported) {
    return event(kTestReportType, hoursAgo, k1, k2, s1);
}

// Keeps the order of the findings, so a row that expects two reasons fixes their sequence too.
QStringList reasons(const std::vector<Finding>& findings) {
    QStringList out;
    for (const Finding& f : findings)
        out << f.reason;
    return out;
}

struct PeriodicCase {
    const char* name;
    std::vector<QByteArray> newestFirst;
    // Hours between two periodic tests; 0 means that none is configured, so nothing can be late.
    int testHours;
    QStringList expected;
};

} // namespace

TEST(MaintenanceChecks, PeriodicTest) {
    const auto alarm = [](double hoursAgo) { return event(0, hoursAgo, channel::Delivered); };
    // Patched after building, because timeOf takes its month from a real date and cannot yield 13.
    QByteArray noTime = testReport(1, channel::Delivered);
    noTime[27] = 13; // month 13
    // A report is late from twice the period on: with 24 h, 47.9 h passes and 48 h does not; with
    // 2 h the limit is 4 h, so 5 h is late. A missing or undatable report is late as well. Failed
    // channels share one finding that lists their names.
    const PeriodicCase cases[] = {
        {"fresh and delivered", {testReport(3, channel::Delivered)}, 24, {}},
        {"only the newest test report counts",
         {alarm(1), testReport(3, channel::Delivered), testReport(27, channel::Failed)},
         24,
         {}},
        {"just younger than twice the period", {testReport(47.9, channel::Delivered)}, 24, {}},
        {"twice the period old", {testReport(48, channel::Delivered)}, 24, {"periodic test late"}},
        {"a short period", {testReport(5, channel::Delivered)}, 2, {"periodic test late"}},
        {"no test report at all", {alarm(1), alarm(2)}, 24, {"periodic test late"}},
        {"an empty archive", {}, 24, {"periodic test late"}},
        {"no periodic test configured", {alarm(1)}, 0, {}},
        {"failed on K1",
         {testReport(2, channel::Failed, channel::Delivered)},
         24,
         {"test report failed on K1"}},
        {"failed on K2, delivered on K1",
         {testReport(2, channel::Delivered, channel::Failed)},
         24,
         {"test report failed on K2"}},
        {"stopped and timed out count as failed",
         {testReport(2, channel::Stopped, channel::TimedOut)},
         24,
         {"test report failed on K1, K2"}},
        {"an SMS channel too",
         {testReport(2, channel::Delivered, channel::NotReported, channel::Failed)},
         24,
         {"test report failed on S1"}},
        {"the other station took it",
         {testReport(2, channel::OtherCentre, channel::Delivered)},
         24,
         {}},
        {"still in progress or delayed is no failure yet",
         {testReport(1, channel::InProgress, channel::Delayed)},
         24,
         {}},
        {"to be reported, no outcome yet", {testReport(1, 0x7E)}, 24, {}},
        {"a failure while still in progress is a retry", {testReport(1, 0x6F)}, 24, {}},
        {"late and failed",
         {testReport(50, channel::Failed)},
         24,
         {"periodic test late", "test report failed on K1"}},
        {"a time stamp that names no moment", {noTime}, 24, {"periodic test late"}},
        {"stamped in the future", {testReport(-3, channel::Delivered)}, 24, {"module clock wrong"}},
        {"a clock a little ahead is believed", {testReport(-0.5, channel::Delivered)}, 24, {}},
    };
    for (const PeriodicCase& c : cases)
        EXPECT_EQ(reasons(periodicTestFindings(c.newestFirst, c.testHours, kNow)), c.expected)
            << c.name;
}

TEST(MaintenanceChecks, PeriodicTestDetailSaysWhenAndHowOften) {
    // 70 h before 18 December 10:00 is 15 December 12:00, beyond the limit of 48 h. Delivery on K1
    // leaves lateness as the single finding.
    const auto findings = periodicTestFindings({testReport(70, channel::Delivered)}, 24, kNow);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].detail,
              QStringLiteral("newest test report 2026-12-15 12:00, 70 h ago; one is due every "
                             "24 h"));
}

TEST(MaintenanceChecks, SimExpiry) {
    const QDate today(2026, 12, 18);
    // The warning begins with 30 days left, that day included, and the expiry day itself is not
    // yet expired. An absent date and a null QDate both give no finding.
    const struct {
        std::optional<QDate> expiry;
        std::optional<Finding> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QDate(), std::nullopt},
        {today.addDays(31), std::nullopt},
        {today.addDays(30), Finding{"SIM expiry", "expires 2027-01-17 (in 30 days)"}},
        {today, Finding{"SIM expiry", "expires 2026-12-18 (in 0 days)"}},
        {today.addDays(-1), Finding{"SIM expiry", "expired 2026-12-17"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(simExpiryFinding(c.expiry, today), c.expected)
            << (c.expiry ? c.expiry->toString(Qt::ISODate).toStdString() : "none");
}

TEST(MaintenanceChecks, GsmLevel) {
    // A single 10 passes and a single 9 is weak. The mean of 3, 30 and 30 is 21, so the last row
    // fails if the lowest level alone decides.
    const struct {
        std::vector<int> levels;
        const char* expected; // reason, or null for none
    } cases[] = {
        {{}, "no status"},       {{20, 22, 19}, nullptr}, {{10}, nullptr}, {{9}, "weak GSM"},
        {{4, 6, 8}, "weak GSM"}, {{3, 30, 30}, nullptr}, // one dip does not make a weak site
    };
    for (const auto& c : cases) {
        const auto finding = gsmFinding(c.levels);
        if (!c.expected) {
            EXPECT_FALSE(finding) << finding->detail.toStdString();
        } else {
            // A missing finding becomes a null string, which fails the comparison instead of
            // dereferencing an empty optional.
            EXPECT_EQ(finding ? finding->reason : QString(), QString::fromLatin1(c.expected));
        }
    }
}
