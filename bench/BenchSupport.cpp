/*
 * Runs the machinery that the benchmarks share: it logs a session in to the emulated module,
 * repeats timed transfers, sweeps the command-line cases and prints the results. Outbound frames
 * go from the link's sender to the USB link; inbound bytes go back through its receiver callback
 * to the decoder, which reports the log-in to the session itself. A session must pass
 * connectAndLogIn before it is timed, and the line counters are reset at the start of each
 * transfer, so that figures covers that transfer alone. CommandLine must be parsed before its
 * cases are walked, and Report turns any failed case into the exit code.
 */
#include "BenchSupport.h"

#include <Configuration.h>
#include <LinkCore.h>
#include <PasswordCommands.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zalvo::bench {

namespace {

constexpr Millis kConnectTimeoutMs = 3 * TCommunicator::kRefreshMs;
constexpr Millis kLoginTimeoutMs = 3000;
// Module and program only need to agree on it: the shipped one, as a real session would use.
const QByteArray kLinkKey = linkKeyFrom(Configuration::defaults()).value_or(QByteArray(16, 'k'));
// Both ends use this constant: quietFirmware gives it to the module and connectAndLogIn sends it,
// so the log-in depends on the two staying the same.
const QByteArray kPassword = QByteArrayLiteral("4711");

QByteArray programName() {
    return QCoreApplication::applicationName().toLocal8Bit();
}

// Splits at commas and keeps order and duplicates: "16, 1" gives {16, 1} and "16,,1" gives the
// same. One part that is no number, is negative or lies above maxValue rejects the whole list.
std::optional<std::vector<Millis>> parseList(const QString& text, int maxValue) {
    std::vector<Millis> values;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok || value < 0 || value > maxValue)
            return std::nullopt;
        values.push_back(value);
    }
    // Text such as "," has no parts left and is refused, so a parsed list has at least one
    // element; showDelay relies on that when it calls front().
    if (values.empty())
        return std::nullopt;
    return values;
}

const char* modeName(Mode mode) {
    return mode == Mode::Virtual ? "virtual" : "real";
}

} // namespace

sim::FirmwareOptions quietFirmware(int eventCount) {
    sim::FirmwareOptions options;
    options.password = kPassword;
    options.shortStatusPeriod = 0;
    options.fullStatusPeriod = 0;
    options.eventCount = eventCount;
    return options;
}

sim::LineOptions lineOptions(Millis latencyMs, Millis responseDelayMs) {
    sim::LineOptions line; // pacing on, 19200 baud, 10 bits a byte
    line.latencyMs = latencyMs;
    line.responseDelayMs = responseDelayMs;
    return line;
}

LinkSession::LinkSession(Scheduler& scheduler, const sim::LineOptions& line,
                         const sim::FirmwareOptions& firmware)
    : scheduler_(scheduler), driver_(scheduler, kLinkKey, firmware, line),
      link_(scheduler, kLinkKey), usb_(driver_, devices_, scheduler, this) {
    // Installs this session as the password sink even when the benchmark sets no sinks of its own;
    // without it accepted_ would stay false and the log-in would time out.
    setSinks({});
    link_.sender.setTransportSelector([this]() -> Transport* { return &usb_; });
    usb_.setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
        link_.decoder.receive(bytes, count);
    });
    usb_.setOnLost([this] { link_.state.abortRequested = true; });
}

// Closes the link while the driver, the decoder and the state are still alive, because the
// callbacks given to usb_ reach into them.
LinkSession::~LinkSession() {
    usb_.closeLink();
}

void LinkSession::setSinks(DecoderSinks sinks) {
    sinks.password = this;
    link_.decoder.setSinks(sinks);
}

// The password goes out only once the link is up. Call it once per session: accepted_ turns true
// on the module's answer and nothing sets it back.
bool LinkSession::connectAndLogIn() {
    if (!scheduler_.waitFor(kConnectTimeoutMs, [this] { return usb_.isConnected(); })) {
        std::fprintf(stderr, "%s: the link did not connect\n", programName().constData());
        return false;
    }
    link_.state.passwordAccepted = false;
    sendPasswordLogin(link_.sender, kPassword);
    if (!scheduler_.waitFor(kLoginTimeoutMs, [this] { return accepted_; })) {
        std::fprintf(stderr, "%s: the module did not accept the log-in\n",
                     programName().constData());
        return false;
    }
    return true;
}

void LinkSession::resetLineCounters() {
    driver_.line().resetCounters();
}

// Leaves cpuMs and items at their defaults for the caller to fill. For 960 bytes, 10 bits each at
// 19200 baud, the wire time is 500 ms, so 600 ms elapsed gives a ratio of 1.2.
Result LinkSession::figures(double elapsedMs) {
    Result r;
    r.elapsedMs = elapsedMs;
    r.bytes = driver_.line().bytesFromHost() + driver_.line().bytesFromModule();
    r.wireMs = driver_.line().wireTimeMs();
    return r;
}

void LinkSession::showDeviceError(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", programName().constData(), qPrintable(text));
}

// Needs repeat to be at least 1, which CommandLine::parse enforces, since an empty list has no
// median. The clock is started once for all runs, so a transfer must time itself by a difference.
std::optional<Result>
medianOfRealRuns(int repeat, const std::function<std::optional<Result>(const ClockMs&)>& once) {
    QElapsedTimer clock;
    clock.start();
    const ClockMs clockMs = [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; };
    std::vector<Result> runs;
    for (int i = 0; i < repeat; ++i) {
        // Process CPU time (std::clock on POSIX): the work apart from the waits, the emulated
        // line and module included, since they run in this process too.
        const std::clock_t cpuStart = std::clock();
        auto r = once(clockMs);
        if (!r)
            return std::nullopt;
        // Covers the whole call, including the check of the received data, while elapsedMs is
        // whatever the transfer measured itself.
        r->cpuMs = static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        runs.push_back(*r);
    }
    // The complete middle run is returned, so its bytes, CPU time and elapsed time belong
    // together. An even count takes the upper middle: index 2 of 4 runs.
    std::sort(runs.begin(), runs.end(),
              [](const Result& a, const Result& b) { return a.elapsedMs < b.elapsedMs; });
    return runs[runs.size() / 2];
}

CommandLine::CommandLine(const QString& description, Shape shape,
                         const QList<QCommandLineOption>& own)
    : shape_(shape),
      latency_(QStringLiteral("latency"), QStringLiteral("FTDI latency timers in ms (list)."),
               QStringLiteral("list"), QStringLiteral("16,1")),
      delay_(QStringLiteral("response-delay"),
             QStringLiteral("Module response delays in ms (list)."), QStringLiteral("list"),
             QStringLiteral("0")),
      repeatOption_(QStringLiteral("repeat"),
                    QStringLiteral("Real-time runs; the median is shown."), QStringLiteral("n"),
                    QStringLiteral("3")),
      realOnly_(QStringLiteral("real-only"), QStringLiteral("Only the real-time runs.")),
      virtualOnly_(QStringLiteral("virtual-only"), QStringLiteral("Only the virtual-time runs.")) {
    parser_.setApplicationDescription(description);
    parser_.addHelpOption();
    QList<QCommandLineOption> options{latency_};
    if (shape_.responseDelay)
        options.append(delay_);
    if (shape_.repeat)
        options.append(repeatOption_);
    options.append(own);
    options.append(realOnly_);
    options.append(virtualOnly_);
    parser_.addOptions(options);
}

bool CommandLine::parse(const QCoreApplication& app) {
    parser_.process(app);
    const auto latencies = parseList(parser_.value(latency_), shape_.maxListValue);
    // With both switches set, forEachCase would skip both sweeps and run nothing.
    if (!latencies || (parser_.isSet(realOnly_) && parser_.isSet(virtualOnly_)))
        return false;
    latencies_ = *latencies;
    // Without this option delays_ keeps its single 0, so the sweep still visits each latency once.
    if (shape_.responseDelay) {
        const auto delays = parseList(parser_.value(delay_), shape_.maxListValue);
        if (!delays)
            return false;
        delays_ = *delays;
    }
    if (shape_.repeat) {
        bool ok = false;
        repeat_ = parser_.value(repeatOption_).toInt(&ok);
        if (!ok || repeat_ < 1)
            return false;
    }
    return true;
}

int CommandLine::badOptions() const {
    std::fprintf(stderr, "%s: bad options (see --help)\n", programName().constData());
    return 2;
}

void CommandLine::forEachCase(const std::function<void(const Case&)>& runCase) const {
    const auto sweep = [&](Mode mode) {
        for (const Millis delay : delays_) {
            for (const Millis latency : latencies_)
                runCase(Case{mode, latency, delay});
        }
    };
    if (!parser_.isSet(realOnly_))
        sweep(Mode::Virtual);
    if (!parser_.isSet(virtualOnly_)) {
        if (shape_.repeat)
            std::printf("# real: median of %d runs\n", repeat_);
        sweep(Mode::Real);
    }
}

void Report::line(const std::string& what, const Case& c, const std::optional<Result>& r) {
    std::printf("%s  latency %2lld ms  ", what.c_str(), static_cast<long long>(c.latencyMs));
    if (showDelay_)
        std::printf("delay %2lld ms  ", static_cast<long long>(c.responseDelayMs));
    if (!r) {
        std::printf("%-7s  FAILED\n", modeName(c.mode));
        ++failures_;
    } else {
        std::printf("%-7s  bytes %llu  wire %.1f ms  time %.1f ms  ratio %.3f", modeName(c.mode),
                    static_cast<unsigned long long>(r->bytes), r->wireMs, r->elapsedMs, r->ratio());
        if (itemName_)
            std::printf("  %.2f ms/%s", r->elapsedMs / r->items, itemName_);
        // The default of -1 marks a virtual run, where no CPU time was taken.
        if (r->cpuMs >= 0)
            std::printf("  cpu %.1f ms", r->cpuMs);
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace zalvo::bench
