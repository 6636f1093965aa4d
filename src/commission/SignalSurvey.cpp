/*
 * Collects timed GSM levels from the statuses the module pushes and turns them into figures by
 * which antenna positions are compared. begin() clears the samples and marks the start,
 * showModuleStatus() adds samples only while the survey runs, and end() works out the status
 * period, the missed statuses and the share of weak time. bestPosition() then ranks the figures of
 * several surveys.
 */
#include "SignalSurvey.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zalvo::commission {

int SurveyFigures::minimum() const {
    return levels.empty() ? 0 : *std::min_element(levels.begin(), levels.end());
}

int SurveyFigures::maximum() const {
    return levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
}

double SurveyFigures::mean() const {
    if (levels.empty())
        return 0.0;
    return std::accumulate(levels.begin(), levels.end(), 0.0) / static_cast<double>(levels.size());
}

SignalSurvey::SignalSurvey(const Scheduler& scheduler, int minLevel)
    : scheduler_(scheduler), minLevel_(minLevel) {}

void SignalSurvey::begin(const QString& position) {
    position_ = position;
    samples_.clear();
    startedAt_ = scheduler_.now();
    running_ = true;
}

// Kind 1 carries the level as the whole of aux2, kind 7 in its low five bits, so 0xB2 gives 18.
// The upper limit matters for kind 1: 99 there gives nullopt, while a masked value cannot exceed
// 31.
std::optional<int> SignalSurvey::levelOf(const ModuleStatus& s) {
    int level = -1;
    if (s.kind == 1)
        level = s.aux2;
    else if (s.kind == 7)
        level = s.aux2 & 0x1F;
    if (level < 0 || level > 31)
        return std::nullopt;
    return level;
}

void SignalSurvey::showModuleStatus(const ModuleStatus& status) {
    if (!running_ || (status.kind != 1 && status.kind != 7))
        return;
    // An unknown level is kept as -1, because its arrival time still counts for the period and the
    // gaps.
    samples_.push_back({scheduler_.now(), levelOf(status).value_or(-1)});
}

SurveyFigures SignalSurvey::end() {
    running_ = false;
    const Millis endedAt = scheduler_.now();
    SurveyFigures f;
    f.position = position_;
    f.duration = endedAt - startedAt_;
    f.minLevel = minLevel_;

    // A full status comes together with a short one now and then; such pairs say nothing of the
    // period, so intervals shorter than a fifth of a second are left out of it.
    std::vector<Millis> intervals;
    for (std::size_t i = 1; i < samples_.size(); ++i) {
        const Millis gap = samples_[i].at - samples_[i - 1].at;
        if (gap >= 200)
            intervals.push_back(gap);
    }
    Millis period = kAssumedStatusPeriod;
    if (!intervals.empty()) {
        // The middle interval is taken, so one long gap does not stretch the period: 5000, 5000
        // and 15000 give 5000. With an even count it is the upper of the two middle ones.
        std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2,
                         intervals.end());
        period = intervals[intervals.size() / 2];
    }
    f.statusPeriod = period;

    const auto p = static_cast<double>(period);
    int missed = 0;
    if (samples_.empty()) {
        missed = static_cast<int>(static_cast<double>(f.duration) / p);
    } else {
        // Before the first and after the last status a whole period may pass without a miss.
        missed += std::max(0, static_cast<int>((samples_.front().at - startedAt_) / p) - 1);
        missed += std::max(0, static_cast<int>((endedAt - samples_.back().at) / p) - 1);
        // Rounding absorbs jitter: with a period of 5000, a gap of 14000 is 2.8 periods, rounds to
        // 3 and counts 2 missed.
        for (std::size_t i = 1; i < samples_.size(); ++i) {
            const auto gap = static_cast<double>(samples_[i].at - samples_[i - 1].at);
            missed += std::max(0, static_cast<int>(std::lround(gap / p)) - 1);
        }
    }

    // Each level holds until the next status (the last one until the end).
    Millis covered = 0, below = 0;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        const Sample& s = samples_[i];
        // The time under an unknown level goes into neither sum, so the share rests on known
        // levels only.
        if (s.level < 0) {
            ++missed;
            continue;
        }
        f.levels.push_back(s.level);
        f.offsets.push_back(s.at - startedAt_);
        const Millis until = i + 1 < samples_.size() ? samples_[i + 1].at : endedAt;
        const Millis held = until - s.at;
        covered += held;
        if (s.level < minLevel_)
            below += held;
    }
    f.missed = missed;
    // Without covered time, as when the only status came at the very end, the lowest level decides
    // between 0 and 1.
    if (covered > 0)
        f.shareBelow = static_cast<double>(below) / static_cast<double>(covered);
    else if (!f.levels.empty())
        f.shareBelow = f.minimum() < minLevel_ ? 1.0 : 0.0;
    return f;
}

// Figures without levels are passed over. A full tie keeps the earlier position, since only a
// strictly better value replaces it.
int bestPosition(const std::vector<SurveyFigures>& positions) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(positions.size()); ++i) {
        const SurveyFigures& f = positions[static_cast<std::size_t>(i)];
        if (f.empty())
            continue;
        if (best < 0) {
            best = i;
            continue;
        }
        const SurveyFigures& b = positions[static_cast<std::size_t>(best)];
        if (f.shareBelow != b.shareBelow) {
            if (f.shareBelow < b.shareBelow)
                best = i;
            continue;
        }
        if (f.mean() != b.mean()) {
            if (f.mean() > b.mean())
                best = i;
            continue;
        }
        if (f.minimum() > b.minimum())
            best = i;
    }
    return best;
}

} // namespace zalvo::commission
