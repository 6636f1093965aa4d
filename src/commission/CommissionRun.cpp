/*
 * Runs a commissioning in four steps: identify the module, survey the signal, write or read the
 * configuration, and send a test report. Each step adds its findings to the shared
 * CommissionRecord and tells the host when it starts and how it ended; the first that fails ends
 * the run. The survey and the test listen by swapping the link decoder's receivers for their own
 * and putting the former ones back on leaving.
 */
#include "CommissionRun.h"

#include <CommandCatalogue.h>
#include <LinkCore.h>
#include <ModuleIdentity.h>
#include <ModuleTransfer.h>

namespace zalvo::commission {
namespace {

// Puts the link's receivers back as they were, however the run ends.
class SinkSwap {
public:
    explicit SinkSwap(LinkCore& link) : link_(link), saved_(link.decoder.sinks()) {}
    // Runs on each early return as well. Without it the decoder would keep pointing at receivers
    // that were local to the step.
    ~SinkSwap() { link_.decoder.setSinks(saved_); }
    // A copy would put the receivers back a second time, perhaps over those set since.
    SinkSwap(const SinkSwap&) = delete;
    SinkSwap& operator=(const SinkSwap&) = delete;
    const DecoderSinks& saved() const { return saved_; }

private:
    LinkCore& link_;
    // A copy of its own, so that later setSinks() calls on the decoder do not change what is put
    // back.
    DecoderSinks saved_;
};

} // namespace

CommissionRun::CommissionRun(LinkCore& link, Scheduler& scheduler, ModuleTransfer& transfer,
                             HeldImageEditor& editor, CommissionHost& host)
    : link_(link), scheduler_(scheduler), transfer_(transfer), editor_(editor), host_(host),
      wallClock_([] { return QDateTime::currentDateTime(); }) {}

// Keeps the problem, reports the step as failed and hands back the verdict. Steps that return a
// bool ignore the verdict and return false themselves.
CommissionRun::Verdict CommissionRun::fail(CommissionStep step, const QString& problem) {
    problem_ = problem;
    host_.stepFinished(step, false, problem);
    return Verdict::Failed;
}

// The position's name is put in front of the finished text, not through arg(), so a "%1" in it
// stays as typed. shareBelow is a fraction: 0.125 is shown as 12.5 %.
QString CommissionRun::surveyLine(const SurveyFigures& f) {
    const QString name = f.position.isEmpty() ? QString() : f.position + QStringLiteral(": ");
    if (f.empty())
        return name + QStringLiteral("no status arrived (%1 missed)").arg(f.missed);
    return name + QStringLiteral("%1 statuses, GSM level min %2, mean %3, max %4; %5 % of the "
                                 "time below %6; %7 missed")
                      .arg(f.levels.size())
                      .arg(f.minimum())
                      .arg(QString::number(f.mean(), 'f', 1))
                      .arg(f.maximum())
                      .arg(QString::number(100.0 * f.shareBelow, 'f', 1))
                      .arg(f.minLevel)
                      .arg(f.missed);
}

QString CommissionRun::channelLine(int channel, const ReportingTest::ChannelResult& r) {
    QString line = channelName(channel) + QStringLiteral(": ") + outcomeWord(r.outcome);
    if (r.outcome == ChannelOutcome::Delivered && r.settledAt.isValid())
        line += u' ' + r.settledAt.toString(QStringLiteral("HH:mm:ss"));
    return line;
}

// Gives a single line when no event was found, otherwise one for each of the 12 channels. When no
// channel reports, a leading line says so and the 12 still follow.
QStringList CommissionRun::testLines(const ReportingTest::Result& result) {
    QStringList lines;
    if (!result.eventFound) {
        lines << QStringLiteral("test report: not confirmed (no new test report event)");
        return lines;
    }
    if (result.reportedChannels() == 0)
        lines << QStringLiteral("test report: the module reports it on no channel");
    for (int c = 0; c < kChannels; ++c)
        lines << channelLine(c, result.channels[static_cast<std::size_t>(c)]);
    return lines;
}

// What the steps found before a failure stays in the record. Survey figures are appended, so the
// record should come in fresh, or positions of an earlier run would be compared with the new ones.
CommissionRun::Verdict CommissionRun::run(const CommissionPlan& plan, CommissionRecord& record) {
    problem_.clear();
    record.startedAt = wallClock_();
    if (!identify(record))
        return Verdict::Failed;
    if (!survey(plan, record))
        return Verdict::Failed;
    if (!configure(plan, record))
        return Verdict::Failed;
    return reportingTest(plan, record);
}

bool CommissionRun::identify(CommissionRecord& record) {
    host_.stepStarted(CommissionStep::Identity, {});
    const auto block = readModuleBlock(link_, cmd::IdentityBlock, ModuleTransfer::kRelayBlockTicks,
                                       ModuleTransfer::kTries);
    if (!block) {
        fail(CommissionStep::Identity, host_.linkLost() ? QStringLiteral("the link was lost")
                                                        : QStringLiteral("the module did not "
                                                                         "answer"));
        return false;
    }
    const auto text = composeModuleIdentity(*block);
    if (!text) {
        fail(CommissionStep::Identity,
             QStringLiteral("the module's identity block holds no identity text"));
        return false;
    }
    record.identity = *text;
    host_.stepFinished(CommissionStep::Identity, true, *text);
    return true;
}

bool CommissionRun::survey(const CommissionPlan& plan, CommissionRecord& record) {
    SinkSwap swap(link_);
    SignalSurvey survey(scheduler_, plan.minLevel);
    StatusFanOut statuses;
    // The former status receiver stays in the fan-out, so it goes on getting statuses while the
    // survey listens.
    statuses.add(swap.saved().status);
    statuses.add(&survey);
    DecoderSinks sinks = swap.saved();
    sinks.status = &statuses;
    link_.decoder.setSinks(sinks);

    // With no positions given, one nameless position is surveyed, and the host is not asked to
    // confirm it.
    const QStringList positions =
        plan.positions.isEmpty() ? QStringList{QString()} : plan.positions;
    for (const QString& position : positions) {
        if (!position.isEmpty() && !host_.confirmPosition(position)) {
            fail(CommissionStep::Survey,
                 QStringLiteral("stopped before position %1").arg(position));
            return false;
        }
        host_.stepStarted(CommissionStep::Survey, position);
        const QDateTime begun = wallClock_();
        survey.begin(position);
        // Ends early once the run is interrupted. The wait's result is not used, which is why
        // interrupted() is asked again below.
        scheduler_.waitFor(plan.survey, [this] { return interrupted(); });
        SurveyFigures figures = survey.end();
        figures.startedAt = begun;
        // Figures of a position that was cut short are thrown away; those of the positions before
        // it stay in the record.
        if (interrupted()) {
            fail(CommissionStep::Survey, host_.linkLost() ? QStringLiteral("the link was lost")
                                                          : QStringLiteral("stopped"));
            return false;
        }
        // A position without any status is reported as not successful but does not end the run,
        // and its figures are kept. The line has to be made before the figures are moved into the
        // record.
        host_.stepFinished(CommissionStep::Survey, !figures.empty(), surveyLine(figures));
        record.survey.push_back(std::move(figures));
    }
    record.recommendedPosition = bestPosition(record.survey);
    return true;
}

bool CommissionRun::configure(const CommissionPlan& plan, CommissionRecord& record) {
    host_.stepStarted(CommissionStep::Configuration, plan.configurationName);
    ConfigurationResult result;
    if (plan.configuration) {
        // The image reaches the transfer through the editor, as writeAndVerify() is given none, so
        // it must be put there first.
        editor_.held = *plan.configuration;
        result = writeAndVerify(transfer_);
    } else {
        result = readAsItIs(transfer_);
    }
    if (!result.ok) {
        fail(CommissionStep::Configuration, result.problem);
        return false;
    }
    // The configuration fields are filled only after success, so after a failure the hash stays as
    // it was, empty in a fresh record.
    record.configurationWritten = plan.configuration.has_value();
    record.configurationName = plan.configurationName;
    // The hash is taken from the editor's image on both paths, whether it was written or read.
    record.configurationSha256 = configurationSha256(editor_.held);
    // Only a written configuration is compared with the template; after a mere reading the
    // differences are left alone.
    if (plan.configuration)
        record.differences = host_.worded(diffImages(plan.templateImage, editor_.held));
    host_.stepFinished(CommissionStep::Configuration, true,
                       (record.configurationWritten ? QStringLiteral("written and verified")
                                                    : QStringLiteral("read as it is")) +
                           QStringLiteral(", SHA-256 ") + record.configurationSha256);
    return true;
}

CommissionRun::Verdict CommissionRun::reportingTest(const CommissionPlan& plan,
                                                    CommissionRecord& record) {
    host_.stepStarted(CommissionStep::ReportingTest, {});
    SinkSwap swap(link_);
    ReportingTest test(link_, scheduler_, plan.test);
    // The test uses the run's own clock, so its times and the record's start come from the same
    // source.
    test.setWallClock(wallClock_);
    test.linkLost = [this] { return host_.linkLost(); };
    test.stopRequested = [this] { return host_.stopRequested(); };
    DecoderSinks sinks = swap.saved();
    // Unlike the survey, this replaces the former event receiver, which gets no events from the
    // decoder until the step ends.
    sinks.events = &test;
    link_.decoder.setSinks(sinks);

    // Has to come before run(), since the test is confirmed by a new event and needs to know which
    // was the newest until then.
    if (!test.noteNewest())
        return fail(CommissionStep::ReportingTest, QStringLiteral("the link was lost"));
    const ReportingTest::Result result = test.run();
    // Stored before the ending is looked at, so a test that was stopped or lost its link still
    // leaves its result in the record.
    record.test = result;
    using E = ReportingTest::Ending;
    if (result.ending == E::LinkLost || result.ending == E::Stopped)
        return fail(CommissionStep::ReportingTest, result.ending == E::LinkLost
                                                       ? QStringLiteral("the link was lost")
                                                       : QStringLiteral("stopped"));
    host_.stepFinished(CommissionStep::ReportingTest, result.passed(),
                       testLines(result).join(u'\n'));
    // NotPassed means the test ran to its end without success; problem_ is then empty, unlike
    // after Failed.
    return result.passed() ? Verdict::Passed : Verdict::NotPassed;
}

} // namespace zalvo::commission
