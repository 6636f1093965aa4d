#include "GsmHistory.h"

#include "StatusRules.h"

namespace zalvo {

GsmHistory::GsmHistory(const Scheduler& scheduler, Limits limits, QObject* parent)
    : QObject(parent), scheduler_(scheduler), limits_(limits) {}

void GsmHistory::showModuleStatus(const ModuleStatus& status) {
    if (const auto level = drawModuleStatus(status).gsmValue)
        record(*level);
}

void GsmHistory::record(int level) {
    entries_.push_back({scheduler_.now(), level, false});
    dropOld();
    emit changed();
}

void GsmHistory::linkDown() {
    if (entries_.empty() || entries_.back().gap)
        return;
    entries_.push_back({scheduler_.now(), 0, true});
    dropOld();
    emit changed();
}

void GsmHistory::dropOld() {
    const Millis oldest = scheduler_.now() - limits_.maxAge;
    while (!entries_.empty() &&
           (entries_.size() > limits_.maxEntries || entries_.front().at < oldest))
        entries_.pop_front();
    // A gap with nothing before it separates nothing.
    while (!entries_.empty() && entries_.front().gap)
        entries_.pop_front();
}

std::vector<std::vector<GsmHistory::Entry>> GsmHistory::runs() const {
    std::vector<std::vector<Entry>> all;
    bool open = false;
    for (const Entry& e : entries_) {
        if (e.gap) {
            open = false;
            continue;
        }
        if (!open)
            all.emplace_back();
        open = true;
        all.back().push_back(e);
    }
    return all;
}

} // namespace zalvo
