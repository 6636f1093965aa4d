// The commissioning run against the emulated module on a virtual clock: what the reporting test
// concludes from the module's test report event, how it finds that event, how often it asks, and
// what the survey measures. The module's side (its log, the levels it sent) is read from the
// emulator itself.

#include "CommissionBench.h"

#include <CommissionBook.h>

#include <HandoverReport.h>
#include <ParameterFile.h>
#include <TestReportScript.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace zalvo;
using namespace zalvo::commission;
using namespace zalvo::commission::test;
using zalvo::sim::ChannelScript;
namespace channel = zalvo::sim::channel;

namespace {

constexpr int K1 = 10;
constexpr int K2 = 11;
constexpr int S1 = 6;

struct OutcomeCase {
    const char* name;
    std::vector<ChannelScript> script;
    bool moduleLogsTest;
    CommissionRun::Verdict verdict;
    std::vector<std::pair<int, ChannelOutcome>> expected;
    int minDownloads = 1;
};

TEST(CommissionRun, ReportingTestOutcomes) {
    using V = CommissionRun::Verdict;
    using O = ChannelOutcome;
    const std::vector<OutcomeCase> cases = {
        {"both stations delivered",
         {{K1, channel::Delivered, 3000}, {K2, channel::Delivered, 4000}},
         true,
         V::Passed,
         {{K1, O::Delivered}, {K2, O::Delivered}, {S1, O::NotReported}}},
        {"K2 failed",
         {{K1, channel::Delivered, 3000}, {K2, channel::Failed, 5000}},
         true,
         V::NotPassed,
         {{K1, O::Delivered}, {K2, O::Failed}}},
        {"the other station was notified",
         {{K1, channel::Delivered, 2000}, {K2, channel::OtherCentre, 2500}},
         true,
         V::Passed,
         {{K1, O::Delivered}, {K2, O::OtherStationNotified}}},
        {"time expired on the SMS channel",
         {{K1, channel::Delivered, 2000}, {S1, channel::TimedOut, 2500}},
         true,
         V::NotPassed,
         {{K1, O::Delivered}, {S1, O::Expired}}},
        {"an outcome after several downloads",
         {{K1, channel::Delivered, 31000}},
         true,
         V::Passed,
         {{K1, O::Delivered}},
         5},
        {"still in progress when the wait ends",
         {{K1, channel::Delivered, 1000}, {K2, channel::InProgress, 0}},
         true,
         V::NotPassed,
         {{K1, O::Delivered}, {K2, O::NotConfirmed}}},
        {"no test report event before the wait ends",
         {{K1, channel::Delivered, 1000}},
         false,
         V::NotPassed,
         {}},
        {"reported on no channel at all", {}, true, V::NotPassed, {{K1, O::NotReported}}},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FirmwareOptions firmware = firmwareWith(c.script);
        firmware.logsTestReports = c.moduleLogsTest;
        CommissionBench b(firmware);
        const auto verdict = b.run.run(b.plan(2000), b.record);
        EXPECT_EQ(verdict, c.verdict);
        ASSERT_TRUE(b.record.test.has_value());
        const auto& test = *b.record.test;
        EXPECT_EQ(test.eventFound, c.moduleLogsTest);
        EXPECT_GE(test.downloads, c.minDownloads);
        for (const auto& [ch, outcome] : c.expected)
            EXPECT_EQ(test.channels[static_cast<std::size_t>(ch)].outcome, outcome)
                << channelName(ch).toStdString();
        EXPECT_EQ(b.bench.module.testReports(), 1);
    }
}

// The times shown are the computer's when the outcome was first seen, not the module's clock.
TEST(CommissionRun, DeliveredLineCarriesTheTimeTheOutcomeWasSeen) {
    CommissionBench b(firmwareWith({{K1, channel::Delivered, 3000}, {K2, channel::Failed, 4000}}));
    ASSERT_EQ(b.run.run(b.plan(2000), b.record), CommissionRun::Verdict::NotPassed);
    const auto& k1 = b.record.test->channels[K1];
    ASSERT_TRUE(k1.settledAt.isValid());
    EXPECT_GE(k1.settledAt, b.wallAtStart.addSecs(2 + 3));
    EXPECT_EQ(CommissionRun::channelLine(K1, k1),
              QStringLiteral("K1: delivered ") + k1.settledAt.toString(QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(CommissionRun::channelLine(K2, b.record.test->channels[K2]),
              QStringLiteral("K2: failed"));
    EXPECT_EQ(CommissionRun::channelLine(S1, b.record.test->channels[S1]),
              QStringLiteral("S1: not to be reported"));
}

// An older test report event that says "delivered" must not pass for the new one, a module clock
// that is years off must not hide the new one, and an event logged after the test must not be
// taken for it.
TEST(CommissionRun, NewTestReportEventIsFoundByOrderNotByClock) {
    struct Case {
        const char* name;
        bool logsTest;
        QDateTime moduleClock;
        CommissionRun::Verdict verdict;
    };
    const Case cases[] = {
        {"the module logs no new test", false, QDateTime(QDate(2025, 3, 14), QTime(14, 0)),
         CommissionRun::Verdict::NotPassed},
        {"the new test failed on K2", true, QDateTime(QDate(2025, 3, 14), QTime(14, 0)),
         CommissionRun::Verdict::NotPassed},
        {"the module's clock is years behind", true, QDateTime(QDate(2003, 1, 1), QTime(0, 0)),
         CommissionRun::Verdict::NotPassed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FirmwareOptions firmware =
            firmwareWith({{K1, channel::Delivered, 2000}, {K2, channel::Failed, 3000}});
        firmware.logsTestReports = c.logsTest;
        firmware.clockAtStart = c.moduleClock;
        CommissionBench b(firmware);
        // The newest event before the test is an old test report that reached both stations,
        // stamped later than anything the module's clock gives now.
        sim::EventFields old;
        old.type = 10;
        old.eventCode = 0x602;
        old.channels[K1] = channel::Delivered;
        old.channels[K2] = channel::Delivered;
        old.time = {2025, 3, 14, 23, 59, 59};
        b.bench.module.addEvent(sim::makeEventRecord(old));
        // A zone alarm comes in right after the test is asked for.
        sim::EventFields alarm;
        alarm.type = 0;
        alarm.channels[K1] = channel::Delivered;
        alarm.time = {2025, 3, 14, 23, 59, 58};
        std::unique_ptr<Timer> later;
        b.host.onConfirm = nullptr;
        b.run.setWallClock([&b, &later, alarm] {
            if (!later) {
                later = b.bench.scheduler.createTimer(
                    100, [&b, alarm] { b.bench.module.addEvent(sim::makeEventRecord(alarm)); },
                    true);
            }
            return b.wallAtStart.addMSecs(b.bench.scheduler.now());
        });
        const auto verdict = b.run.run(b.plan(2000), b.record);
        EXPECT_EQ(verdict, c.verdict);
        const auto& test = *b.record.test;
        EXPECT_EQ(test.eventFound, c.logsTest);
        if (c.logsTest) {
            EXPECT_EQ(test.channels[K2].outcome, ChannelOutcome::Failed);
            EXPECT_EQ(test.record[17], 10);
        } else {
            EXPECT_EQ(test.channels[K1].outcome, ChannelOutcome::NotReported);
        }
    }
}

// The link stays free for statuses: the downloads of the newest events come at least the poll
// interval apart, each asking for a few events only.
TEST(CommissionRun, DownloadsArePaced) {
    CommissionBench b(firmwareWith({{K1, channel::Delivered, 40000}}));
    LinkCipher decrypt(sim::test::testLinkKey(), LinkCipher::Direction::Decrypt);
    std::vector<std::pair<Millis, int>> requests; // time, events asked for
    b.bench.link.sender.setFrameObserver([&](const LinkFrame& frame) {
        CommandBlock block;
        decrypt.transform(frame.data() + 1, block.bytes.data());
        if (block.code() == cmd::Control && block.bytes[10] == cmd::FnSendEvents)
            requests.emplace_back(b.bench.scheduler.now(), block.bytes[11] * 256 + block.bytes[12]);
    });
    CommissionPlan plan = b.plan(2000);
    ASSERT_EQ(b.run.run(plan, b.record), CommissionRun::Verdict::Passed);
    ASSERT_GE(requests.size(), 8u); // the noting download, then one every interval
    for (std::size_t i = 2; i < requests.size(); ++i)
        EXPECT_GE(requests[i].first - requests[i - 1].first, plan.test.pollInterval);
    for (const auto& request : requests)
        EXPECT_LE(request.second, 8);
}

// The survey's figures are those of the levels the module sent while it listened; each position
// is confirmed before it is surveyed, and the best one is recommended.
TEST(CommissionRun, SurveyMeasuresTheLevelsTheModuleSent) {
    sim::FirmwareOptions firmware = firmwareWith({{K1, channel::Delivered, 1000}});
    firmware.shortStatusPeriod = 1000;
    firmware.fullStatusPeriod = 5000;
    firmware.gsmLevels = {6, 9, 14, 21, 8, 12};
    CommissionBench b(firmware);
    std::vector<Millis> starts;
    b.host.onConfirm = [&](const QString& position) {
        if (position == QStringLiteral("roof"))
            b.bench.module.setGsmLevels({22, 25, 19, 27});
        starts.push_back(b.bench.scheduler.now());
    };
    CommissionPlan plan = b.plan(30000);
    plan.positions = {QStringLiteral("cellar"), QStringLiteral("roof")};
    plan.minLevel = 10;
    b.run.run(plan, b.record);
    EXPECT_EQ(b.host.confirmed, plan.positions);
    ASSERT_EQ(b.record.survey.size(), 2u);
    ASSERT_EQ(starts.size(), 2u);
    // The levels as the site book keeps them with the visit: each at the computer's time it came.
    std::vector<GsmSample> kept;
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        std::vector<int> sent;
        for (const auto& s : b.bench.module.sentGsmLevels()) {
            if (s.at > starts[p] && s.at <= starts[p] + plan.survey) {
                sent.push_back(s.level);
                kept.push_back(
                    {b.wallAtStart.toMSecsSinceEpoch() + s.at, s.level, GsmSample::Kind::Level});
            }
        }
        const SurveyFigures& f = b.record.survey[p];
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(f.levels, sent);
        EXPECT_EQ(f.minimum(), *std::min_element(sent.begin(), sent.end()));
        EXPECT_EQ(f.maximum(), *std::max_element(sent.begin(), sent.end()));
        EXPECT_DOUBLE_EQ(f.mean(), std::accumulate(sent.begin(), sent.end(), 0.0) / sent.size());
        EXPECT_EQ(f.missed, 0);
    }
    EXPECT_GT(b.record.survey[0].shareBelow, 0.2);
    EXPECT_EQ(b.record.survey[1].shareBelow, 0.0);
    EXPECT_EQ(b.record.recommendedPosition, 1);
    EXPECT_EQ(surveySamples(b.record), kept);
}

// Statuses that stop coming count as missed, a level held below the weak level counts for as
// long as it is held, and a level the modem does not know is a miss, not a level.
TEST(SignalSurvey, MissedStatusesAndTimeBelow) {
    struct Case {
        const char* name;
        std::vector<std::pair<Millis, int>> statuses; // time since the start, level (99 unknown)
        Millis duration;
        int missed;
        double shareBelow;
    };
    const Case cases[] = {
        {"steady", {{1000, 12}, {3000, 12}, {5000, 12}, {7000, 12}, {9000, 12}}, 10000, 0, 0.0},
        {"a gap of three periods",
         {{1000, 12}, {3000, 12}, {9000, 12}, {11000, 12}},
         12000,
         2,
         0.0},
        {"weak half of the time", {{0, 5}, {2000, 5}, {4000, 15}, {6000, 15}}, 8000, 0, 0.5},
        {"a level not known", {{0, 12}, {2000, 99}, {4000, 12}, {6000, 12}}, 8000, 1, 0.0},
        {"nothing at all", {}, 20000, 4, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler scheduler;
        SignalSurvey survey(scheduler, 10);
        survey.begin(QString());
        Millis at = 0;
        for (const auto& [when, level] : c.statuses) {
            scheduler.advance(when - at);
            at = when;
            ModuleStatus status;
            status.marker = '#';
            status.kind = 1;
            status.aux2 = static_cast<std::uint8_t>(level);
            survey.showModuleStatus(status);
        }
        scheduler.advance(c.duration - at);
        const SurveyFigures f = survey.end();
        EXPECT_EQ(f.missed, c.missed);
        EXPECT_DOUBLE_EQ(f.shareBelow, c.shareBelow);
    }
}

// The ChannelStatus bytes as the event grids rank them; a channel still marked in progress has
// not settled whatever else it shows.
TEST(ChannelOutcome, FromChannelStatus) {
    const std::pair<std::uint8_t, ChannelOutcome> cases[] = {
        {0x00, ChannelOutcome::NotReported}, {0x7A, ChannelOutcome::Delivered},
        {0x02, ChannelOutcome::Delivered},   {0x76, ChannelOutcome::OtherStationNotified},
        {0x6E, ChannelOutcome::Failed},      {0x5E, ChannelOutcome::Stopped},
        {0x3E, ChannelOutcome::Expired},     {0x7E, ChannelOutcome::InProgress},
        {0xFE, ChannelOutcome::InProgress},  {0x7F, ChannelOutcome::InProgress},
        {0x6F, ChannelOutcome::InProgress},
    };
    for (const auto& [status, outcome] : cases)
        EXPECT_EQ(outcomeOfStatus(status), outcome) << int(status);
}

TEST(TestReportScript, ParsesTheEmulatorsOptions) {
    const auto ok =
        sim::parseTestOutcomes(QStringLiteral("K1=delivered@3, K2=failed@5.5,S1=other"));
    ASSERT_TRUE(std::holds_alternative<std::vector<ChannelScript>>(ok));
    const std::vector<ChannelScript> expected = {
        {K1, channel::Delivered, 3000}, {K2, channel::Failed, 5500}, {S1, channel::OtherCentre, 0}};
    EXPECT_EQ(std::get<0>(ok), expected);
    for (const char* bad : {"K3=delivered@1", "K1=lost@1", "K1=delivered@1,K1=failed@2", "K1"})
        EXPECT_TRUE(std::holds_alternative<QString>(sim::parseTestOutcomes(QLatin1String(bad))))
            << bad;
    const auto range = sim::parseGsmLevels(QStringLiteral("8-11"));
    EXPECT_EQ(std::get<0>(range), (std::vector<int>{8, 9, 10, 11, 10, 9}));
    EXPECT_EQ(std::get<0>(sim::parseGsmLevels(QStringLiteral("5,12"))), (std::vector<int>{5, 12}));
    EXPECT_TRUE(std::holds_alternative<QString>(sim::parseGsmLevels(QStringLiteral("30-40"))));
}

QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The report as the customer and the station read it: module identity, the SHA-256 of the
// configuration written (equal to sha256sum of the file kept), the survey's figures, the failed
// channel; in Hungarian, with the letters of the language in the PDF's text.
TEST(HandoverReport, PdfHoldsIdentityHashSurveyAndOutcomes) {
    sim::FirmwareOptions firmware =
        firmwareWith({{K1, channel::Delivered, 1000}, {K2, channel::Failed, 2000}});
    firmware.shortStatusPeriod = 1000;
    firmware.gsmLevels = {7, 11, 16, 23};
    CommissionBench b(firmware);
    // The template: the module's own configuration with the arming method changed.
    ParameterImage templateImage;
    const auto moduleImage = b.bench.module.image();
    std::copy(moduleImage.begin(), moduleImage.end(), templateImage.data());
    const int mode = templateImage.findRecord(QStringLiteral("ONOFF_MODE"));
    ASSERT_GE(mode, 0);
    templateImage[mode] = 3;
    CommissionPlan plan = b.plan(12000);
    plan.configuration = templateImage;
    plan.configuration->operator[](mode) = 4;
    plan.templateImage = templateImage;
    plan.configurationName = QStringLiteral("site.GZD");
    b.record.factoryPassword = true;
    b.record.site = QStringLiteral("Győr, Kossuth u. 1");
    Millis surveyStart = -1;
    b.host.onStepStarted = [&](CommissionStep step) {
        if (step == CommissionStep::Survey)
            surveyStart = b.bench.scheduler.now();
    };
    ASSERT_EQ(b.run.run(plan, b.record), CommissionRun::Verdict::NotPassed);
    // The module holds what was written.
    EXPECT_TRUE(std::equal(b.editor.held.data(), b.editor.held.data() + ParameterImage::kSize,
                           b.bench.module.image().begin()));
    ASSERT_EQ(b.record.differences.size(), 1u);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gzd = dir.filePath(QStringLiteral("r.GZD"));
    ASSERT_TRUE(ParameterFile::writeImageFile(gzd, b.editor.held).ok());
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {gzd});
    ASSERT_TRUE(sum.waitForFinished(10000));
    const QString fileHash = QString::fromLatin1(sum.readAllStandardOutput()).section(u' ', 0, 0);
    EXPECT_EQ(b.record.configurationSha256, fileHash);

    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    ASSERT_FALSE(HandoverReport(b.record, UiLanguage::Hungarian).save(pdf).has_value());
    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";
    EXPECT_TRUE(text.contains(b.record.identity.simplified().split(u' ').last()));
    EXPECT_TRUE(text.contains(fileHash.left(32)) || text.contains(fileHash)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Győr"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("gyári jelszavát")));

    // The levels the emulator sent while the survey listened, by the emulator's own record.
    std::vector<int> sent;
    for (const auto& s : b.bench.module.sentGsmLevels()) {
        if (s.at > surveyStart && s.at <= surveyStart + plan.survey)
            sent.push_back(s.level);
    }
    ASSERT_FALSE(sent.empty());
    const double mean = std::accumulate(sent.begin(), sent.end(), 0.0) / double(sent.size());
    const QString figures = QStringLiteral("%1\\s+%2\\s+%3\\s+%4")
                                .arg(sent.size())
                                .arg(*std::min_element(sent.begin(), sent.end()))
                                .arg(QString::number(mean, 'f', 1))
                                .arg(*std::max_element(sent.begin(), sent.end()));
    EXPECT_TRUE(text.contains(QRegularExpression(figures))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("K2\\s+sikertelen"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("K1\\s+kézbesítve"))));
}

} // namespace
