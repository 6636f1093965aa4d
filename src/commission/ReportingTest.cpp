#include "ReportingTest.h"

#include <LinkCore.h>
#include <ModuleCommands.h>

#include <algorithm>
#include <cstring>

namespace zalvo::commission {

namespace {
constexpr int kTypeOffset = 17;
constexpr int kTestReportType = 10;
constexpr int kFirstChannelOffset = 1;
} // namespace

bool ReportingTest::Result::passed() const {
    if (ending != Ending::Confirmed || reportedChannels() == 0)
        return false;
    return std::all_of(channels.begin(), channels.end(), [](const ChannelResult& c) {
        return c.outcome == ChannelOutcome::NotReported || isSuccess(c.outcome);
    });
}

int ReportingTest::Result::reportedChannels() const {
    return static_cast<int>(std::count_if(channels.begin(), channels.end(), [](const auto& c) {
        return c.outcome != ChannelOutcome::NotReported;
    }));
}

ReportingTest::ReportingTest(LinkCore& link, Scheduler& scheduler, Options options)
    : link_(link), scheduler_(scheduler), options_(options),
      wallClock_([] { return QDateTime::currentDateTime(); }), window_(options.window) {}

bool ReportingTest::sameEvent(const Record& a, const Record& b) {
    // Byte 0 and the ChannelStatus bytes 1-12 change as the reports go out; the type, the
    // Contact ID message and the time stamp (17-31) make the event.
    return std::memcmp(a.data() + kTypeOffset, b.data() + kTypeOffset, 31 - kTypeOffset + 1) == 0;
}

bool ReportingTest::interrupted() const {
    return (linkLost && linkLost()) || (stopRequested && stopRequested()) ||
           link_.state.abortRequested;
}

void ReportingTest::storeEventRecord(int eventNumber, const std::uint8_t* record) {
    if (eventNumber > 0 && eventNumber <= options_.maxWindow) {
        Record copy{};
        std::copy_n(record, copy.size(), copy.begin());
        received_[eventNumber] = copy;
    }
    lastReceivedAt_ = scheduler_.now();
    // Without the acknowledgement the module sends the same event again.
    module_commands::acknowledgeEvent(link_.sender, eventNumber);
}

std::vector<Record> ReportingTest::download(int count) {
    received_.clear();
    lastReceivedAt_ = scheduler_.now();
    module_commands::requestEventList(link_.sender, count);
    // The module sends event after event, each after our acknowledgement; it is done when the
    // last one asked for is here, or when it has gone quiet (a shorter log).
    scheduler_.processUntil([&] {
        return static_cast<int>(received_.size()) >= count || interrupted() ||
               scheduler_.now() - lastReceivedAt_ >= options_.eventSilence;
    });
    std::vector<Record> events;
    for (int n = 1; n <= count; ++n) {
        const auto it = received_.find(n);
        if (it == received_.end())
            break; // a hole: what follows cannot be placed in order
        events.push_back(it->second);
    }
    return events;
}

bool ReportingTest::noteNewest() {
    noted_ = download(options_.noted);
    logWasShort_ = static_cast<int>(noted_.size()) < options_.noted;
    return !interrupted();
}

std::optional<std::size_t> ReportingTest::notedAt(const std::vector<Record>& events) const {
    if (noted_.empty())
        return std::nullopt;
    for (std::size_t start = 0; start + noted_.size() <= events.size(); ++start) {
        bool all = true;
        for (std::size_t j = 0; j < noted_.size() && all; ++j)
            all = sameEvent(events[start + j], noted_[j]);
        if (all)
            return start;
    }
    return std::nullopt;
}

void ReportingTest::look(const std::vector<Record>& events, Result& result) {
    std::size_t newCount = 0;
    if (const auto at = notedAt(events)) {
        newCount = *at;
    } else if (noted_.empty() || logWasShort_) {
        // The log was empty (or shorter than asked) before the test: whatever is above the
        // noted events is new, and a download that was not cut by the window holds it all.
        const bool cut = static_cast<int>(events.size()) >= window_;
        if (noted_.empty() && cut && window_ < options_.maxWindow) {
            window_ = std::min(window_ * 2, options_.maxWindow);
            return;
        }
        newCount = events.size() >= noted_.size() ? events.size() - noted_.size() : 0;
        if (!noted_.empty()) {
            // The noted events were the whole log: they are the last ones now.
            bool tail = true;
            for (std::size_t j = 0; j < noted_.size() && tail; ++j)
                tail = sameEvent(events[newCount + j], noted_[j]);
            if (!tail) {
                window_ = std::min(window_ * 2, options_.maxWindow);
                return;
            }
        }
    } else {
        // So many new events that the noted ones fell out of the window: look further back.
        window_ = std::min(window_ * 2, options_.maxWindow);
        return;
    }
    // The first test report above the noted events is the one we asked for.
    std::optional<std::size_t> test;
    for (std::size_t i = newCount; i-- > 0;) {
        if (events[i][kTypeOffset] == kTestReportType) {
            test = i;
            break;
        }
    }
    if (!test)
        return;
    // Later downloads need to reach as far as the noted events below it.
    window_ = std::max(window_, static_cast<int>(newCount + noted_.size()) + 1);
    window_ = std::min(window_, options_.maxWindow);
    result.eventFound = true;
    result.record = events[*test];
    const QDateTime now = wallClock_();
    for (int c = 0; c < kChannels; ++c) {
        ChannelResult& channel = result.channels[static_cast<std::size_t>(c)];
        const ChannelOutcome outcome =
            outcomeOfStatus(result.record[static_cast<std::size_t>(kFirstChannelOffset + c)]);
        if (outcome != channel.outcome && isSettled(outcome) &&
            outcome != ChannelOutcome::NotReported)
            channel.settledAt = now;
        channel.outcome = outcome;
    }
}

ReportingTest::Result ReportingTest::run() {
    Result result;
    const Millis deadline = scheduler_.now() + options_.wait;
    module_commands::sendTestReport(link_.sender);
    const auto settled = [&] {
        return result.eventFound &&
               std::all_of(result.channels.begin(), result.channels.end(),
                           [](const ChannelResult& c) { return isSettled(c.outcome); });
    };
    while (!interrupted()) {
        // Statuses and everything else keep flowing while we wait for the next look.
        const Millis next = std::min(deadline, scheduler_.now() + options_.pollInterval);
        scheduler_.processUntil([&] { return interrupted(); }, next);
        if (interrupted())
            break;
        const std::vector<Record> events = download(window_);
        ++result.downloads;
        if (interrupted())
            break;
        look(events, result);
        if (progress)
            progress(result);
        if (settled()) {
            result.ending = Ending::Confirmed;
            return result;
        }
        if (scheduler_.now() >= deadline)
            break;
    }
    if (linkLost && linkLost())
        result.ending = Ending::LinkLost;
    else if (interrupted())
        result.ending = Ending::Stopped;
    else
        result.ending = Ending::NotConfirmed;
    for (ChannelResult& c : result.channels) {
        if (c.outcome == ChannelOutcome::InProgress)
            c.outcome = ChannelOutcome::NotConfirmed;
    }
    return result;
}

} // namespace zalvo::commission
