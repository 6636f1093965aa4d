/*
 * Turns pushed statuses into timed entries and marks the silences between them as gaps.
 * showModuleStatus takes the level out of a status and hands it to record, which weighs the time
 * since the last entry against a limit built from statusPeriod. New entries go in through add,
 * which also trims the front, while restore replaces the whole deque. runs and unknownLevels then
 * split that deque by kind.
 */
#include "GsmHistory.h"

#include "StatusRules.h"

#include <QDateTime>

#include <algorithm>

namespace zalvo {
namespace {

constexpr std::size_t kIntervalsKept = 9;
constexpr int kPeriodsBeforeAGap = 3;

} // namespace

GsmHistory::GsmHistory(const Scheduler& scheduler, Limits limits, QObject* parent)
    : QObject(parent), scheduler_(scheduler), limits_(limits),
      wallClock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void GsmHistory::showModuleStatus(const ModuleStatus& status) {
    if (const auto level = drawModuleStatus(status).gsmValue)
        record(*level);
}

// The median keeps one odd interval from moving the gap limit: 2000, 9000 and 2000 give 2000. With
// an even count the upper middle is taken, so 2000 and 5000 give 5000. The floor of 1 keeps the
// limit above zero.
Millis GsmHistory::statusPeriod() const {
    if (intervals_.empty())
        return limits_.assumedStatusPeriod;
    std::vector<Millis> sorted(intervals_.begin(), intervals_.end());
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    return std::max<Millis>(1, sorted[sorted.size() / 2]);
}

void GsmHistory::record(int level) {
    const Millis at = scheduler_.now();
    const qint64 wall = wallClock_();
    if (!entries_.empty() && !entries_.back().gap()) {
        const Entry& last = entries_.back();
        // Until an interval has been measured, the default limits give 3 * 5000 = 15000 ms; a
        // silence of exactly that long still continues the run.
        const Millis limit = kPeriodsBeforeAGap * statusPeriod();
        // The wall clock sees a suspend that the program's own clock may not.
        if (at - last.at > limit || wall - last.wallMs > limit) {
            // The gap carries the time of the new status, and the long interval stays out of
            // intervals_, so a silence does not stretch the period.
            add({at, wall, 0, Kind::Gap});
        } else {
            intervals_.push_back(at - last.at);
            while (intervals_.size() > kIntervalsKept)
                intervals_.pop_front();
        }
    }
    const bool known = level >= 0 && level <= kTopLevel;
    add({at, wall, level, known ? Kind::Level : Kind::Unknown});
    emit changed();
}

void GsmHistory::linkDown() {
    if (entries_.empty() || entries_.back().gap())
        return;
    add({scheduler_.now(), wallClock_(), 0, Kind::Gap});
    emit changed();
}

// The first identity is just stored, so levels recorded before it stay.
void GsmHistory::moduleIdentified(const QString& identity) {
    if (identity.isEmpty() || identity == identity_)
        return;
    const bool another = !identity_.isEmpty();
    identity_ = identity;
    if (!another)
        return;
    entries_.clear();
    intervals_.clear();
    emit changed();
}

void GsmHistory::restore(std::deque<Entry> entries) {
    entries_ = std::move(entries);
    // statusPeriod falls back to the assumed period until record measures a new interval.
    intervals_.clear();
    emit changed();
}

void GsmHistory::add(Entry entry) {
    entries_.push_back(entry);
    dropOld();
}

void GsmHistory::dropOld() {
    const Millis oldest = scheduler_.now() - limits_.maxAge;
    while (!entries_.empty() &&
           (entries_.size() > limits_.maxEntries || entries_.front().at < oldest))
        entries_.pop_front();
    // A gap with nothing before it separates nothing.
    while (!entries_.empty() && entries_.front().gap())
        entries_.pop_front();
}

std::vector<std::vector<GsmHistory::Entry>> GsmHistory::runs() const {
    std::vector<std::vector<Entry>> all;
    bool open = false;
    for (const Entry& e : entries_) {
        if (e.kind != Kind::Level) {
            open = false;
            continue;
        }
        // A run opens with its first level, so neighbouring gaps leave no empty run: level, level,
        // gap, unknown, level gives runs of two and one.
        if (!open)
            all.emplace_back();
        open = true;
        all.back().push_back(e);
    }
    return all;
}

std::vector<GsmHistory::Entry> GsmHistory::unknownLevels() const {
    std::vector<Entry> unknown;
    for (const Entry& e : entries_) {
        if (e.kind == Kind::Unknown)
            unknown.push_back(e);
    }
    return unknown;
}

} // namespace zalvo
