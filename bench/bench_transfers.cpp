// End-to-end benchmark of the module transfers: read, write and compare of the whole parameter
// image with the emulated module over the emulated 19200-baud line, through the program's USB
// link, link spine and ModuleTransfer, reported as a ratio to the time the bytes need on the
// wire (bytes both ways x 10 bits / 19200 baud).
//
//   virtual  on VirtualScheduler: what the protocol and the line model cost, deterministic;
//   real     on QtScheduler and the Qt event loop: the same, plus the program's own overhead.
//
// Run by hand (not a test):  build/bin/bench_transfers [--latency 16,1] [--repeat 3]

#include "BenchSupport.h"

#include <ModuleTransfer.h>
#include <ParameterImage.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

using namespace zalvo;

namespace {

enum class Kind { Read, Write, Compare };
const char* kindName(Kind k) {
    return k == Kind::Read ? "read" : k == Kind::Write ? "write" : "compare";
}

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

// ModuleTransfer over the logged-in link, against an editor that holds the module's image.
class Session {
public:
    Session(Scheduler& scheduler, const sim::LineOptions& line, Kind kind)
        : session_(scheduler, line), linkStatus_(session_.usb()),
          transfer_(session_.link(), image_, editor_, view_, linkStatus_), kind_(kind) {}

    bool connectAndLogIn() { return session_.connectAndLogIn(); }

    // Times one transfer on `clockMs`; nullopt when it did not end with every block moved
    // (and, for read and compare, with the module's data).
    std::optional<bench::Result> run(const bench::ClockMs& clockMs) {
        editor_.held = imageOfModule();
        session_.resetLineCounters();
        const double start = clockMs();
        const auto outcome = kind_ == Kind::Read    ? transfer_.readFromModule()
                             : kind_ == Kind::Write ? transfer_.writeToModule()
                                                    : transfer_.compareWithModule();
        const bench::Result r = session_.figures(clockMs() - start);
        if (!outcome.ok()) {
            std::fprintf(stderr, "bench_transfers: transfer ended at block %d\n", outcome.block);
            return std::nullopt;
        }
        if (std::memcmp(editor_.held.data(), session_.firmware().image().data(), 41 * 64) != 0) {
            std::fprintf(stderr, "bench_transfers: the image differs from the module's\n");
            return std::nullopt;
        }
        return r;
    }

private:
    ParameterImage imageOfModule() {
        ParameterImage image;
        std::memcpy(image.data(), session_.firmware().image().data(), ParameterImage::kSize);
        return image;
    }

    bench::LinkSession session_;
    ParameterImage image_;
    HeldImage editor_;
    QuietView view_;
    UsbStatus linkStatus_;
    ModuleTransfer transfer_;
    Kind kind_;
};

// The kind's name, padded to the width of the longest.
std::string paddedName(Kind kind) {
    char text[16];
    std::snprintf(text, sizeof text, "%-7s", kindName(kind));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::CommandLine options(
        QStringLiteral("Reads, writes and compares the parameter image with the emulated module "
                       "over the paced 19200-baud line and reports time / wire time."),
        {});
    if (!options.parse(app))
        return options.badOptions();

    bench::Report report(options.showDelay());
    options.forEachCase([&](const bench::Case& c) {
        for (const Kind kind : {Kind::Read, Kind::Write, Kind::Compare})
            report.line(paddedName(kind), c, bench::run<Session>(c, options.repeat(), kind));
    });
    return report.exitCode();
}
