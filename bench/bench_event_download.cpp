// Event log download benchmark: the whole log of the emulated module (1000 events), fetched as
// the event list window fetches it, over the emulated 19200-baud line through the program's
// USB link and link spine. Each event costs its four blocks and the acknowledgement's round
// trip; the result is the time as a ratio to the time the bytes need on the wire.
//
//   virtual  on VirtualScheduler: the protocol and the line model, deterministic;
//   real     on QtScheduler and the Qt event loop: the same plus the program's own work.
//
// Run by hand (not a test):  build/bin/bench_event_download [--latency 16,1] [--events 1000]

#include "BenchSupport.h"

#include <EventLog.h>

#include <QCoreApplication>

#include <cstdio>
#include <string>

using namespace zalvo;

namespace {

constexpr Millis kDownloadTimeoutMs = 30 * 60 * 1000;

// The event list window's download: EventLog fetching into a long list, each event acknowledged.
class Session {
public:
    Session(Scheduler& scheduler, const sim::LineOptions& line, int events)
        : session_(scheduler, line, bench::quietFirmware(events)),
          log_(session_.link().state.eventDownload, session_.link().sender, texts_, captions_),
          table_(1 + events), events_(events) {
        DecoderSinks sinks;
        sinks.events = &log_;
        session_.setSinks(sinks);
        log_.setLongList(&table_, [this] { return events_; });
        log_.onStored = [this](int, const event_log::Row&) { ++stored_; };
    }

    bool connectAndLogIn() { return session_.connectAndLogIn(); }

    std::optional<bench::Result> run(const bench::ClockMs& clockMs) {
        session_.resetLineCounters();
        stored_ = 0;
        const double start = clockMs();
        log_.start(events_);
        session_.scheduler().waitFor(kDownloadTimeoutMs, [this] { return stored_ >= events_; });
        bench::Result r = session_.figures(clockMs() - start);
        r.items = stored_;
        if (stored_ != events_) {
            std::fprintf(stderr, "bench_event_download: %d of %d events arrived\n", stored_,
                         events_);
            return std::nullopt;
        }
        const auto& log = session_.firmware().eventLog();
        for (int n = 1; n <= events_; ++n) {
            const auto expected = event_log::fillEventRow(
                n, log[static_cast<std::size_t>(n - 1)].data(), captions_, texts_);
            if (table_.row(n) != expected) {
                std::fprintf(stderr, "bench_event_download: event %d arrived wrong\n", n);
                return std::nullopt;
            }
        }
        return r;
    }

private:
    bench::LinkSession session_;
    HungarianTexts texts_;
    BuiltInEventCaptions captions_;
    EventLog log_;
    EventTable table_;
    int events_;
    int stored_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QCommandLineOption eventsOption(QStringLiteral("events"),
                                          QStringLiteral("Events to fetch (8-1000)."),
                                          QStringLiteral("n"), QStringLiteral("1000"));
    bench::CommandLine options(
        QStringLiteral("Downloads the emulated module's event log with acknowledgements over the "
                       "paced 19200-baud line and reports time / wire time."),
        {.responseDelay = false, .repeat = false, .maxListValue = 1000}, {eventsOption});
    const bool sharedOk = options.parse(app);
    bool eventsOk = false;
    const int events = options.value(eventsOption).toInt(&eventsOk);
    if (!sharedOk || !eventsOk || events < event_log::kMinListLength ||
        events > event_log::kMaxListLength)
        return options.badOptions();

    bench::Report report(options.showDelay(), "event");
    const std::string what = "download " + std::to_string(events) + " events";
    options.forEachCase([&](const bench::Case& c) {
        report.line(what, c, bench::run<Session>(c, options.repeat(), events));
    });
    return report.exitCode();
}
