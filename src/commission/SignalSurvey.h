#pragma once

#include <DecoderSinks.h>
#include <Scheduler.h>

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zalvo::commission {

// What one antenna position measured.
struct SurveyFigures {
    QString position;            // the installer's name for it; empty when only one was surveyed
    Millis duration = 0;         // how long the survey listened
    std::vector<int> levels;     // the GSM level of every status, in arrival order
    std::vector<Millis> offsets; // when each of the levels came, from the survey's start
    QDateTime startedAt;         // the computer's clock when the survey began; invalid: unknown
    int minLevel = 0;            // the level below which the signal counts as weak
    int missed = 0;              // statuses that should have come and did not
    Millis statusPeriod = 0;     // the period the missed count assumes
    // Share (0..1) of the time covered by statuses during which the level was below minLevel.
    double shareBelow = 0.0;

    bool empty() const { return levels.empty(); }
    int minimum() const;
    int maximum() const;
    double mean() const;
};

// Listens to the statuses the module pushes for a while and keeps their GSM levels with the
// time they came. A level above 31 (the modem's "not known") is not a level: it counts as a
// missed status.
class SignalSurvey final : public StatusSink {
public:
    // The period assumed when fewer than two statuses came to measure it.
    static constexpr Millis kAssumedStatusPeriod = 5000;

    SignalSurvey(const Scheduler& scheduler, int minLevel);

    void begin(const QString& position);
    // The figures of the survey since begin(); it stops listening.
    SurveyFigures end();
    bool running() const { return running_; }

    void showModuleStatus(const ModuleStatus& status) override;

    // The GSM level a status carries, nullopt when it carries none that is known.
    static std::optional<int> levelOf(const ModuleStatus& status);

private:
    struct Sample {
        Millis at;
        int level; // -1: not known
    };
    const Scheduler& scheduler_;
    int minLevel_;
    bool running_ = false;
    Millis startedAt_ = 0;
    QString position_;
    std::vector<Sample> samples_;
};

// The position to recommend: the least time below the weak level, then the higher mean, then
// the higher minimum. -1 when no position has a level.
int bestPosition(const std::vector<SurveyFigures>& positions);

} // namespace zalvo::commission
