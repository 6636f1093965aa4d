// What the end-to-end benchmarks share: the demo-mode composition of the program logged in to
// the emulated module over the paced 19200-baud line, the timing of a transfer on virtual and on
// real time, the command line and the report lines. Each benchmark keeps only its transfer: a
// session type that owns a LinkSession, times the transfer on the clock it is given and checks
// what arrived.
//
//   virtual  on VirtualScheduler: what the protocol and the line model cost, deterministic;
//   real     on QtScheduler and the Qt event loop: the same, plus the program's own overhead.
//
// Messages name the program by its executable (QCoreApplication::applicationName), so a
// QCoreApplication must exist before anything here is used.

#pragma once

#include <SimulatedFtdiDriver.h>

#include <DecoderSinks.h>
#include <DeviceErrors.h>
#include <LinkCore.h>
#include <QtScheduler.h>
#include <TCommunicator.h>
#include <VirtualScheduler.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zalvo::bench {

// The figures of one timed transfer.
struct Result {
    std::uint64_t bytes = 0; // both ways on the line
    double wireMs = 0;       // what those bytes need on the wire
    double elapsedMs = 0;
    double cpuMs = -1; // real time only
    int items = 0;     // what the transfer moved, when the report shows the time per item
    double ratio() const { return wireMs > 0 ? elapsedMs / wireMs : 0; }
};

// The clock a transfer is timed on, in milliseconds.
using ClockMs = std::function<double()>;

// A module that speaks only when spoken to, so that only the transfer's bytes are counted.
sim::FirmwareOptions quietFirmware(int eventCount = 20);

// The paced line (19200 baud, 10 bits a byte) with the given FTDI latency timer and module
// response delay.
sim::LineOptions lineOptions(Millis latencyMs, Millis responseDelayMs = 0);

// The demo-mode composition of the program: the emulated module behind the simulated FTDI
// driver, the USB link and the link spine, logged in with the module password.
class LinkSession final : public PasswordAnswerSink, public DeviceErrorReporter {
public:
    LinkSession(Scheduler& scheduler, const sim::LineOptions& line,
                const sim::FirmwareOptions& firmware = quietFirmware());
    ~LinkSession() override;
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Hands the decoder's answers to `sinks`; the password answers stay this session's.
    void setSinks(DecoderSinks sinks);

    // Waits for the link and the log-in; false, said on stderr, when either did not come.
    bool connectAndLogIn();

    // The line's byte counts start afresh, for the transfer about to be timed.
    void resetLineCounters();
    // The line's figures since resetLineCounters, with the time the transfer took.
    Result figures(double elapsedMs);

    Scheduler& scheduler() { return scheduler_; }
    LinkCore& link() { return link_; }
    TCommunicator& usb() { return usb_; }
    sim::ModuleFirmware& firmware() { return driver_.firmware(); }

private:
    void passwordNeeded() override {}
    void passwordAccepted() override { accepted_ = true; }
    void newPasswordTaken() override {}
    void showDeviceError(const QString& text) override;

    Scheduler& scheduler_;
    sim::SimulatedFtdiDriver driver_;
    LinkCore link_;
    FtdiDeviceList devices_;
    TCommunicator usb_;
    bool accepted_ = false;
};

// A benchmark's session: built as Session(scheduler, line, the benchmark's own arguments...),
// it logs in, then times its transfer on `clockMs`, nullopt when the transfer failed or its
// data arrived wrong (said on stderr).
template <typename S>
concept TimedSession = requires(S& session, const ClockMs& clockMs) {
    { session.connectAndLogIn() } -> std::same_as<bool>;
    { session.run(clockMs) } -> std::same_as<std::optional<Result>>;
};

enum class Mode { Virtual, Real };

// One line of the sweep.
struct Case {
    Mode mode = Mode::Virtual;
    Millis latencyMs = 0;
    Millis responseDelayMs = 0;
    sim::LineOptions line() const { return lineOptions(latencyMs, responseDelayMs); }
};

// Times `once` `repeat` times on real time, each with the process's CPU time, and returns the
// median run by elapsed time; nullopt as soon as one run fails.
std::optional<Result>
medianOfRealRuns(int repeat, const std::function<std::optional<Result>(const ClockMs&)>& once);

// Runs one case on a fresh scheduler and session: once on virtual time, or `repeat` times on
// real time in the same session, the median shown.
template <TimedSession Session, typename... Args>
std::optional<Result> run(const Case& c, int repeat, const Args&... args) {
    if (c.mode == Mode::Virtual) {
        VirtualScheduler scheduler;
        Session session(scheduler, c.line(), args...);
        if (!session.connectAndLogIn())
            return std::nullopt;
        return session.run([&] { return static_cast<double>(scheduler.now()); });
    }
    QtScheduler scheduler;
    Session session(scheduler, c.line(), args...);
    if (!session.connectAndLogIn())
        return std::nullopt;
    return medianOfRealRuns(repeat, [&](const ClockMs& clockMs) { return session.run(clockMs); });
}

// The command line every benchmark shares: --latency (a list), then, where the benchmark takes
// them, --response-delay (a list) and --repeat, then the benchmark's own options, then
// --real-only and --virtual-only.
class CommandLine {
public:
    struct Shape {
        bool responseDelay = true; // else every case runs without a response delay
        bool repeat = true;        // else every real-time case runs once
        int maxListValue = 10000;  // the largest latency or delay accepted, in ms
    };

    CommandLine(const QString& description, Shape shape, const QList<QCommandLineOption>& own = {});

    // Reads the arguments (ends the program on --help); false when a shared option is bad.
    bool parse(const QCoreApplication& app);
    // Says the options are bad on stderr and returns the program's exit code for it.
    int badOptions() const;

    QString value(const QCommandLineOption& option) const { return parser_.value(option); }
    int repeat() const { return repeat_; }
    bool showDelay() const { return delays_.size() > 1 || delays_.front() != 0; }

    // Calls `runCase` for every case asked for: the virtual-time runs, then the real-time runs
    // (announced with their repeat count when it is an option), each over every response delay
    // and latency, the delays outermost.
    void forEachCase(const std::function<void(const Case&)>& runCase) const;

private:
    Shape shape_;
    QCommandLineParser parser_;
    QCommandLineOption latency_;
    QCommandLineOption delay_;
    QCommandLineOption repeatOption_;
    QCommandLineOption realOnly_;
    QCommandLineOption virtualOnly_;
    std::vector<Millis> latencies_;
    std::vector<Millis> delays_{0};
    int repeat_ = 1;
};

// The report lines:  <what>  latency NN ms  [delay NN ms  ]<mode>  <figures or FAILED>
class Report {
public:
    // `itemName`, when given, adds the time per Result::items ("ms/<itemName>").
    explicit Report(bool showDelay, const char* itemName = nullptr)
        : showDelay_(showDelay), itemName_(itemName) {}

    void line(const std::string& what, const Case& c, const std::optional<Result>& r);

    // 0 when every case succeeded, else 1.
    int exitCode() const { return failures_ == 0 ? 0 : 1; }

private:
    bool showDelay_;
    const char* itemName_;
    int failures_ = 0;
};

} // namespace zalvo::bench
