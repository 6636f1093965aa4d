#pragma once

#include "ChannelOutcome.h"

#include <DecoderSinks.h>
#include <Scheduler.h>

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zalvo {
class LinkCore;
}

namespace zalvo::commission {

using Record = std::array<std::uint8_t, 36>;

// Proves that a test report reaches its targets: notes the newest events the module holds,
// sends SendTestReport, then downloads the newest events now and then until the new test report
// event shows a settled outcome on every channel it is to be reported on, or the wait ends.
//
// The module numbers its events from the newest, and its clock may be anything, so the new event
// is found by content and order: the events downloaded before the test are found again in the
// newer download (by everything but their ChannelStatus bytes, which may still change), and the
// test report event is the first of type 10 above them.
//
// While it runs it is the link's event receiver: the host hands the decoder's events to it
// (storeEventRecord) and it acknowledges each one, as the event list does.
class ReportingTest final : public EventLogSink {
public:
    struct Options {
        Millis wait = 180000;       // from SendTestReport until the channels must have settled
        Millis pollInterval = 5000; // between two downloads: the link stays free for statuses
        Millis eventSilence = 3000; // no further event for this long ends a download
        int window = 4;             // events asked for in one download at first
        int maxWindow = 64;         // more new events than this and the test is lost among them
        int noted = 3;              // newest events noted before the test
    };
    enum class Ending {
        Confirmed,    // the event was found and every channel has settled
        NotConfirmed, // the wait ended first (no event, or channels still in progress)
        LinkLost,     // the module went away
        Stopped,      // the user stopped it
    };
    struct ChannelResult {
        ChannelOutcome outcome = ChannelOutcome::NotReported;
        QDateTime settledAt; // the computer's clock when the outcome was first seen
    };
    struct Result {
        Ending ending = Ending::NotConfirmed;
        bool eventFound = false;
        Record record{};
        std::array<ChannelResult, kChannels> channels{};
        int downloads = 0;
        // Every channel the test had to reach was reached (and there was at least one).
        bool passed() const;
        // Channels that report the event.
        int reportedChannels() const;
    };
    using WallClock = std::function<QDateTime()>;

    ReportingTest(LinkCore& link, Scheduler& scheduler, Options options);
    ReportingTest(LinkCore& link, Scheduler& scheduler)
        : ReportingTest(link, scheduler, Options{}) {}

    // True when the run is to end: the link is gone or the user pressed Stop.
    std::function<bool()> linkLost;
    std::function<bool()> stopRequested;
    // Told of each change of a channel and each download ("download 3: 4 events").
    std::function<void(const Result&)> progress;
    void setWallClock(WallClock clock) { wallClock_ = std::move(clock); }

    // Step 1: the newest events as they are now. False when the module did not answer at all
    // and holds events (a module with an empty log answers nothing, which is fine too).
    bool noteNewest();
    // Steps 2 and 3: SendTestReport, then the downloads until settled or the wait ends.
    Result run();

    void storeEventRecord(int eventNumber, const std::uint8_t* record) override;
    void eventLogErased() override {}

    // How two records of the same event compare: everything but the ChannelStatus bytes.
    static bool sameEvent(const Record& a, const Record& b);

private:
    // Downloads the newest `count` events, newest first.
    std::vector<Record> download(int count);
    bool interrupted() const;
    // Where the noted events begin in `events`; nullopt when they are not all there.
    std::optional<std::size_t> notedAt(const std::vector<Record>& events) const;
    void look(const std::vector<Record>& events, Result& result);

    LinkCore& link_;
    Scheduler& scheduler_;
    Options options_;
    WallClock wallClock_;
    std::vector<Record> noted_;
    bool logWasShort_ = false; // the noted download held fewer events than asked for
    int window_ = 4;
    std::map<int, Record> received_;
    Millis lastReceivedAt_ = 0;
};

} // namespace zalvo::commission
