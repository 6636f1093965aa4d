// Event log download benchmark: the whole log of the emulated module (1000 events), fetched as
// the event list window fetches it, over the emulated 19200-baud line through the program's
// USB link and link spine. Each event costs its four blocks and the acknowledgement's round
// trip; the result is the time as a ratio to the time the bytes need on the wire.
//
//   virtual  on VirtualScheduler: the protocol and the line model, deterministic;
//   real     on QtScheduler and the Qt event loop: the same plus the program's own work.
//
// Run by hand (not a test):  build/bin/bench_event_download [--latency 16,1] [--events 1000]

#include <SimulatedFtdiDriver.h>

#include <DecoderSinks.h>
#include <DeviceErrors.h>
#include <EventLog.h>
#include <LinkCore.h>
#include <PasswordCommands.h>
#include <QtScheduler.h>
#include <TCommunicator.h>
#include <VirtualScheduler.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

using namespace zalvo;

namespace {

constexpr Millis kConnectTimeoutMs = 3 * TCommunicator::kRefreshMs;
constexpr Millis kLoginTimeoutMs = 3000;
constexpr Millis kDownloadTimeoutMs = 30 * 60 * 1000;
const QByteArray kLinkKey = QByteArray::fromHex("3a7f19c2e05b8d4461f2a9370cde8b15");
const QByteArray kPassword = QByteArrayLiteral("4711");

struct Result {
    int events = 0;
    std::uint64_t bytes = 0;
    double wireMs = 0;
    double elapsedMs = 0;
    double cpuMs = -1; // real time only
    double ratio() const { return wireMs > 0 ? elapsedMs / wireMs : 0; }
};

class Session final : public PasswordAnswerSink, public DeviceErrorReporter {
public:
    Session(Scheduler& scheduler, const sim::LineOptions& line, int events)
        : scheduler_(scheduler), driver_(scheduler, kLinkKey, firmware(events), line),
          link_(scheduler, kLinkKey), usb_(driver_, devices_, scheduler, this),
          log_(link_.state.eventDownload, link_.sender, texts_, captions_), table_(1 + events),
          events_(events) {
        DecoderSinks sinks;
        sinks.password = this;
        sinks.events = &log_;
        link_.decoder.setSinks(sinks);
        link_.sender.setTransportSelector([this]() -> Transport* { return &usb_; });
        usb_.setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
            link_.decoder.receive(bytes, count);
        });
        usb_.setOnLost([this] { link_.state.abortRequested = true; });
        log_.setLongList(&table_, [this] { return events_; });
        log_.onStored = [this](int, const event_log::Row&) { ++stored_; };
    }
    ~Session() override { usb_.closeLink(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool connectAndLogIn() {
        if (!scheduler_.waitFor(kConnectTimeoutMs, [this] { return usb_.isConnected(); })) {
            std::fprintf(stderr, "bench_event_download: the link did not connect\n");
            return false;
        }
        sendPasswordLogin(link_.sender, kPassword);
        if (!scheduler_.waitFor(kLoginTimeoutMs, [this] { return accepted_; })) {
            std::fprintf(stderr, "bench_event_download: the module did not accept the log-in\n");
            return false;
        }
        return true;
    }

    std::optional<Result> download(const std::function<double()>& clockMs) {
        driver_.line().resetCounters();
        stored_ = 0;
        const double start = clockMs();
        log_.start(events_);
        scheduler_.waitFor(kDownloadTimeoutMs, [this] { return stored_ >= events_; });
        Result r;
        r.elapsedMs = clockMs() - start;
        r.events = stored_;
        r.bytes = driver_.line().bytesFromHost() + driver_.line().bytesFromModule();
        r.wireMs = driver_.line().wireTimeMs();
        if (stored_ != events_) {
            std::fprintf(stderr, "bench_event_download: %d of %d events arrived\n", stored_,
                         events_);
            return std::nullopt;
        }
        const auto& log = driver_.firmware().eventLog();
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
    static sim::FirmwareOptions firmware(int events) {
        sim::FirmwareOptions options;
        options.password = kPassword;
        options.shortStatusPeriod = 0; // only the download's bytes are counted
        options.fullStatusPeriod = 0;
        options.eventCount = events;
        return options;
    }

    void passwordNeeded() override {}
    void passwordAccepted() override { accepted_ = true; }
    void newPasswordTaken() override {}
    void showDeviceError(const QString& text) override {
        std::fprintf(stderr, "bench_event_download: %s\n", qPrintable(text));
    }

    Scheduler& scheduler_;
    sim::SimulatedFtdiDriver driver_;
    LinkCore link_;
    FtdiDeviceList devices_;
    TCommunicator usb_;
    HungarianTexts texts_;
    BuiltInEventCaptions captions_;
    EventLog log_;
    EventTable table_;
    int events_;
    int stored_ = 0;
    bool accepted_ = false;
};

sim::LineOptions lineOptions(Millis latencyMs) {
    sim::LineOptions line; // pacing on, 19200 baud, 10 bits a byte
    line.latencyMs = latencyMs;
    return line;
}

std::optional<Result> runVirtual(Millis latencyMs, int events) {
    VirtualScheduler scheduler;
    Session session(scheduler, lineOptions(latencyMs), events);
    if (!session.connectAndLogIn())
        return std::nullopt;
    return session.download([&] { return static_cast<double>(scheduler.now()); });
}

std::optional<Result> runReal(Millis latencyMs, int events) {
    QtScheduler scheduler;
    Session session(scheduler, lineOptions(latencyMs), events);
    if (!session.connectAndLogIn())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    const std::clock_t cpuStart = std::clock();
    auto r = session.download([&] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; });
    if (r)
        r->cpuMs = static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    return r;
}

std::optional<std::vector<Millis>> parseList(const QString& text) {
    std::vector<Millis> values;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 1000)
            return std::nullopt;
        values.push_back(value);
    }
    if (values.empty())
        return std::nullopt;
    return values;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Downloads the emulated module's event log with acknowledgements over the "
                       "paced 19200-baud line and reports time / wire time."));
    parser.addHelpOption();
    const QCommandLineOption latencyOption(QStringLiteral("latency"),
                                           QStringLiteral("FTDI latency timers in ms (list)."),
                                           QStringLiteral("list"), QStringLiteral("16,1"));
    const QCommandLineOption eventsOption(QStringLiteral("events"),
                                          QStringLiteral("Events to fetch (8-1000)."),
                                          QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption realOnly(QStringLiteral("real-only"),
                                      QStringLiteral("Only the real-time runs."));
    const QCommandLineOption virtualOnly(QStringLiteral("virtual-only"),
                                         QStringLiteral("Only the virtual-time runs."));
    parser.addOptions({latencyOption, eventsOption, realOnly, virtualOnly});
    parser.process(app);

    const auto latencies = parseList(parser.value(latencyOption));
    bool eventsOk = false;
    const int events = parser.value(eventsOption).toInt(&eventsOk);
    if (!latencies || !eventsOk || events < event_log::kMinListLength ||
        events > event_log::kMaxListLength ||
        (parser.isSet(realOnly) && parser.isSet(virtualOnly))) {
        std::fprintf(stderr, "bench_event_download: bad options (see --help)\n");
        return 2;
    }

    int failures = 0;
    const auto report = [&](const char* mode, Millis latency, const std::optional<Result>& r) {
        std::printf("download %d events  latency %2lld ms  ", events,
                    static_cast<long long>(latency));
        if (!r) {
            std::printf("%-7s  FAILED\n", mode);
            ++failures;
        } else {
            std::printf("%-7s  bytes %llu  wire %.1f ms  time %.1f ms  ratio %.3f  %.2f ms/event",
                        mode, static_cast<unsigned long long>(r->bytes), r->wireMs, r->elapsedMs,
                        r->ratio(), r->elapsedMs / r->events);
            if (r->cpuMs >= 0)
                std::printf("  cpu %.1f ms", r->cpuMs);
            std::printf("\n");
        }
        std::fflush(stdout);
    };
    if (!parser.isSet(realOnly)) {
        for (const Millis latency : *latencies)
            report("virtual", latency, runVirtual(latency, events));
    }
    if (!parser.isSet(virtualOnly)) {
        for (const Millis latency : *latencies)
            report("real", latency, runReal(latency, events));
    }
    return failures == 0 ? 0 : 1;
}
