#pragma once

#include "CommissionRecord.h"
#include "ConfigurationStep.h"
#include "ReportingTest.h"
#include "SignalSurvey.h"

#include <ParameterImage.h>
#include <Scheduler.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace zalvo {
class LinkCore;
class ModuleTransfer;
} // namespace zalvo

namespace zalvo::commission {

// What a commissioning run is to do.
struct CommissionPlan {
    // The configuration to write (the template with the row's values set), nullopt: read the
    // module's as it is.
    std::optional<ParameterImage> configuration;
    ParameterImage templateImage; // what the differences are counted against
    QString configurationName;    // the template's file name
    QStringList positions;        // antenna positions; empty: one survey without a name
    Millis survey = 60000;
    int minLevel = 10;
    ReportingTest::Options test{};
};

// The steps a run goes through, in this order.
enum class CommissionStep { Identity, Survey, Configuration, ReportingTest };

// What the run needs of the program around it (the command line, the window).
class CommissionHost {
public:
    virtual ~CommissionHost() = default;
    virtual bool linkLost() const = 0;
    virtual bool stopRequested() const = 0;
    // The installer has put the antenna at `position` and confirms it (Enter, a button); false
    // when the run is to end instead. Waits only through the scheduler.
    virtual bool confirmPosition(const QString& position) = 0;
    virtual void stepStarted(CommissionStep step, const QString& detail) = 0;
    virtual void stepFinished(CommissionStep step, bool ok, const QString& summary) = 0;
    // The module's configuration in words, as the difference window shows it.
    virtual std::vector<ParameterDifference>
    worded(const std::vector<ParameterDifference>& differences) = 0;
};

// The commissioning run: identity, signal survey, configuration, reporting test. While it runs
// the link's statuses also go to the survey and its events to the reporting test; the receivers
// the link had are given back at the end.
class CommissionRun {
public:
    enum class Verdict {
        Passed,    // every channel the test had to reach says delivered
        NotPassed, // a channel failed, expired or is not confirmed
        Failed,    // the module or the link failed a step (or the run was stopped)
    };

    CommissionRun(LinkCore& link, Scheduler& scheduler, ModuleTransfer& transfer,
                  HeldImageEditor& editor, CommissionHost& host);

    Verdict run(const CommissionPlan& plan, CommissionRecord& record);
    // Why the run failed, when it did.
    const QString& problem() const { return problem_; }
    void setWallClock(ReportingTest::WallClock clock) { wallClock_ = std::move(clock); }

    // The summaries of the steps, in the command line's words.
    static QString surveyLine(const SurveyFigures& figures);
    static QString channelLine(int channel, const ReportingTest::ChannelResult& result);
    // The reporting test's lines: one per channel, or why there are none.
    static QStringList testLines(const ReportingTest::Result& result);

private:
    bool interrupted() const { return host_.linkLost() || host_.stopRequested(); }
    bool identify(CommissionRecord& record);
    bool survey(const CommissionPlan& plan, CommissionRecord& record);
    bool configure(const CommissionPlan& plan, CommissionRecord& record);
    Verdict reportingTest(const CommissionPlan& plan, CommissionRecord& record);
    Verdict fail(CommissionStep step, const QString& problem);

    LinkCore& link_;
    Scheduler& scheduler_;
    ModuleTransfer& transfer_;
    HeldImageEditor& editor_;
    CommissionHost& host_;
    ReportingTest::WallClock wallClock_;
    QString problem_;
};

} // namespace zalvo::commission
