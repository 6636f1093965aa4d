// End-to-end benchmark of the module transfers: read, write and compare of the whole parameter
// image with the emulated module over the emulated 19200-baud line, through the program's USB
// link, link spine and ModuleTransfer, reported as a ratio to the time the bytes need on the
// wire (bytes both ways x 10 bits / 19200 baud).
//
//   virtual  on VirtualScheduler: what the protocol and the line model cost, deterministic;
//   real     on QtScheduler and the Qt event loop: the same, plus the program's own overhead.
//
// Run by hand (not a test):  build/bin/bench_transfers [--latency 16,1] [--repeat 3]

#include <SimulatedFtdiDriver.h>

#include <DecoderSinks.h>
#include <DeviceErrors.h>
#include <LinkCore.h>
#include <ModuleTransfer.h>
#include <ParameterImage.h>
#include <PasswordCommands.h>
#include <QtScheduler.h>
#include <TCommunicator.h>
#include <VirtualScheduler.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

using namespace zalvo;

namespace {

enum class Kind { Read, Write, Compare };
const char* kindName(Kind k) {
    return k == Kind::Read ? "read" : k == Kind::Write ? "write" : "compare";
}

constexpr Millis kConnectTimeoutMs = 3 * TCommunicator::kRefreshMs;
constexpr Millis kLoginTimeoutMs = 3000;
const QByteArray kLinkKey = QByteArray::fromHex("3a7f19c2e05b8d4461f2a9370cde8b15");
const QByteArray kPassword = QByteArrayLiteral("4711");

class QuietView final : public TransferView {
public:
    void setProgressMaximum(int) override {}
    void setProgressPosition(int p) override { position_ = p; }
    int progressPosition() const override { return position_; }
    void setProgressColor(ProgressColor) override {}
    void enableModuleButtons() override {}
    void disableModuleButtons() override {}
    void showSystemMessage(const char* id) override { std::fprintf(stderr, "message %s\n", id); }
    void showComposedMessage(const QString& t) override {
        std::fprintf(stderr, "message %s\n", qPrintable(t));
    }
    bool askYesCancel(const QString&) override { return false; }
    QString catalogueText(const char* id) const override { return QString::fromLatin1(id); }

private:
    int position_ = 0;
};

class HeldImage final : public ImageEditor {
public:
    void buildImage(ParameterImage& image) override { image = held; }
    void fillFromImage(const ParameterImage& image) override { held = image; }
    ParameterImage held;
};

class UsbStatus final : public TransferLinkStatus {
public:
    explicit UsbStatus(const TCommunicator& usb) : usb_(usb) {}
    bool ipMode() const override { return false; }
    bool usbConnected() const override { return usb_.isConnected(); }
    RelayTransferLink* relay() const override { return nullptr; }

private:
    const TCommunicator& usb_;
};

struct Result {
    std::uint64_t bytes = 0;
    double wireMs = 0;
    double elapsedMs = 0;
    double cpuMs = -1; // real time only
    double ratio() const { return wireMs > 0 ? elapsedMs / wireMs : 0; }
};

// The demo-mode composition of the program: emulated module behind the simulated FTDI driver,
// the USB link and the link spine, logged in with the module password.
class Session final : public PasswordAnswerSink, public DeviceErrorReporter {
public:
    Session(Scheduler& scheduler, const sim::LineOptions& line)
        : scheduler_(scheduler), driver_(scheduler, kLinkKey, quietFirmware(), line),
          link_(scheduler, kLinkKey), usb_(driver_, devices_, scheduler, this), linkStatus_(usb_),
          transfer_(link_, image_, editor_, view_, linkStatus_) {
        DecoderSinks sinks;
        sinks.password = this;
        link_.decoder.setSinks(sinks);
        link_.sender.setTransportSelector([this]() -> Transport* { return &usb_; });
        usb_.setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
            link_.decoder.receive(bytes, count);
        });
        usb_.setOnLost([this] { link_.state.abortRequested = true; });
    }
    ~Session() override { usb_.closeLink(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool connectAndLogIn() {
        if (!scheduler_.waitFor(kConnectTimeoutMs, [this] { return usb_.isConnected(); })) {
            std::fprintf(stderr, "bench_transfers: the link did not connect\n");
            return false;
        }
        link_.state.passwordAccepted = false;
        sendPasswordLogin(link_.sender, kPassword);
        if (!scheduler_.waitFor(kLoginTimeoutMs, [this] { return accepted_; })) {
            std::fprintf(stderr, "bench_transfers: the module did not accept the log-in\n");
            return false;
        }
        return true;
    }

    // Times one transfer on `clockMs`; nullopt when it did not end with every block moved
    // (and, for read and compare, with the module's data).
    std::optional<Result> run(Kind kind, const std::function<double()>& clockMs) {
        editor_.held = imageOfModule();
        driver_.line().resetCounters();
        const double start = clockMs();
        const auto outcome = kind == Kind::Read    ? transfer_.readFromModule()
                             : kind == Kind::Write ? transfer_.writeToModule()
                                                   : transfer_.compareWithModule();
        Result r;
        r.elapsedMs = clockMs() - start;
        r.bytes = driver_.line().bytesFromHost() + driver_.line().bytesFromModule();
        r.wireMs = driver_.line().wireTimeMs();
        if (!outcome.ok()) {
            std::fprintf(stderr, "bench_transfers: transfer ended at block %d\n", outcome.block);
            return std::nullopt;
        }
        if (std::memcmp(editor_.held.data(), driver_.firmware().image().data(), 41 * 64) != 0) {
            std::fprintf(stderr, "bench_transfers: the image differs from the module's\n");
            return std::nullopt;
        }
        return r;
    }

private:
    // A module that speaks only when spoken to, so that only the transfer's bytes are counted.
    static sim::FirmwareOptions quietFirmware() {
        sim::FirmwareOptions options;
        options.password = kPassword;
        options.shortStatusPeriod = 0;
        options.fullStatusPeriod = 0;
        options.eventCount = 20;
        return options;
    }

    void passwordNeeded() override {}
    void passwordAccepted() override { accepted_ = true; }
    void newPasswordTaken() override {}
    void showDeviceError(const QString& text) override {
        std::fprintf(stderr, "bench_transfers: %s\n", qPrintable(text));
    }

    Scheduler& scheduler_;
    sim::SimulatedFtdiDriver driver_;
    LinkCore link_;
    FtdiDeviceList devices_;
    TCommunicator usb_;
    bool accepted_ = false;
    ParameterImage image_;
    HeldImage editor_;
    QuietView view_;
    UsbStatus linkStatus_;
    ModuleTransfer transfer_;

    ParameterImage imageOfModule() {
        ParameterImage image;
        std::memcpy(image.data(), driver_.firmware().image().data(), ParameterImage::kSize);
        return image;
    }
};

sim::LineOptions lineOptions(Millis latencyMs, Millis responseDelayMs) {
    sim::LineOptions line; // pacing on, 19200 baud, 10 bits a byte
    line.latencyMs = latencyMs;
    line.responseDelayMs = responseDelayMs;
    return line;
}

std::optional<Result> runVirtual(Kind kind, Millis latencyMs, Millis responseDelayMs) {
    VirtualScheduler scheduler;
    Session session(scheduler, lineOptions(latencyMs, responseDelayMs));
    if (!session.connectAndLogIn())
        return std::nullopt;
    return session.run(kind, [&] { return static_cast<double>(scheduler.now()); });
}

// One session, the transfer repeated; the median run by elapsed time.
std::optional<Result> runReal(Kind kind, Millis latencyMs, Millis responseDelayMs, int repeat) {
    QtScheduler scheduler;
    Session session(scheduler, lineOptions(latencyMs, responseDelayMs));
    if (!session.connectAndLogIn())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    std::vector<Result> runs;
    for (int i = 0; i < repeat; ++i) {
        // Process CPU time (std::clock on POSIX): the work apart from the waits, the emulated
        // line and module included, since they run in this process too.
        const std::clock_t cpuStart = std::clock();
        auto r = session.run(kind, [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; });
        if (!r)
            return std::nullopt;
        r->cpuMs = static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        runs.push_back(*r);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Result& a, const Result& b) { return a.elapsedMs < b.elapsedMs; });
    return runs[runs.size() / 2];
}

std::optional<std::vector<Millis>> parseList(const QString& text) {
    std::vector<Millis> values;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 10000)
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
        QStringLiteral("Reads, writes and compares the parameter image with the emulated module "
                       "over the paced 19200-baud line and reports time / wire time."));
    parser.addHelpOption();
    const QCommandLineOption latencyOption(QStringLiteral("latency"),
                                           QStringLiteral("FTDI latency timers in ms (list)."),
                                           QStringLiteral("list"), QStringLiteral("16,1"));
    const QCommandLineOption delayOption(QStringLiteral("response-delay"),
                                         QStringLiteral("Module response delays in ms (list)."),
                                         QStringLiteral("list"), QStringLiteral("0"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"),
                                          QStringLiteral("Real-time runs; the median is shown."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption realOnly(QStringLiteral("real-only"),
                                      QStringLiteral("Only the real-time runs."));
    const QCommandLineOption virtualOnly(QStringLiteral("virtual-only"),
                                         QStringLiteral("Only the virtual-time runs."));
    parser.addOptions({latencyOption, delayOption, repeatOption, realOnly, virtualOnly});
    parser.process(app);

    const auto latencies = parseList(parser.value(latencyOption));
    const auto delays = parseList(parser.value(delayOption));
    bool repeatOk = false;
    const int repeat = parser.value(repeatOption).toInt(&repeatOk);
    if (!latencies || !delays || !repeatOk || repeat < 1 ||
        (parser.isSet(realOnly) && parser.isSet(virtualOnly))) {
        std::fprintf(stderr, "bench_transfers: bad options (see --help)\n");
        return 2;
    }
    const bool showDelay = delays->size() > 1 || delays->front() != 0;

    int failures = 0;
    const auto report = [&](Kind kind, const char* mode, Millis latency, Millis delay,
                            const std::optional<Result>& r) {
        std::printf("%-7s  latency %2lld ms  ", kindName(kind), static_cast<long long>(latency));
        if (showDelay)
            std::printf("delay %2lld ms  ", static_cast<long long>(delay));
        if (!r) {
            std::printf("%-7s  FAILED\n", mode);
            ++failures;
        } else {
            std::printf("%-7s  bytes %llu  wire %.1f ms  time %.1f ms  ratio %.3f", mode,
                        static_cast<unsigned long long>(r->bytes), r->wireMs, r->elapsedMs,
                        r->ratio());
            if (r->cpuMs >= 0)
                std::printf("  cpu %.1f ms", r->cpuMs);
            std::printf("\n");
        }
        std::fflush(stdout);
    };

    if (!parser.isSet(realOnly)) {
        for (const Millis delay : *delays) {
            for (const Millis latency : *latencies) {
                for (const Kind kind : {Kind::Read, Kind::Write, Kind::Compare})
                    report(kind, "virtual", latency, delay, runVirtual(kind, latency, delay));
            }
        }
    }
    if (!parser.isSet(virtualOnly)) {
        std::printf("# real: median of %d runs\n", repeat);
        for (const Millis delay : *delays) {
            for (const Millis latency : *latencies) {
                for (const Kind kind : {Kind::Read, Kind::Write, Kind::Compare})
                    report(kind, "real", latency, delay, runReal(kind, latency, delay, repeat));
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
