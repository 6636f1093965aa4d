// End-to-end transfer benchmark: reads the parameter blocks from the emulated module over the
// emulated 19200-baud line, through the program's own USB link and link spine, and reports the
// transfer time as a ratio to the time the bytes need on the wire.
//
//   virtual  on VirtualScheduler: what the protocol and the line model cost, deterministic;
//   real     on QtScheduler and the Qt event loop: the same, plus the program's own overhead.
//            The emulated line runs on the same clock, so late timer shots also move its
//            latency-timer flushes: at 16 ms that can shorten the wait for a block's last bytes.
//
// Run by hand (not a test):  build/bin/bench_block_read [--latency 16,1] [--repeat 3]

#include "BenchSupport.h"

#include <PasswordCommands.h>

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <string>

using namespace zalvo;

namespace {

constexpr int kBlocks = 42; // parameter blocks 0..41
constexpr std::int32_t kTicks = 15;
constexpr int kTries = 3;

class Session {
public:
    Session(Scheduler& scheduler, const sim::LineOptions& line) : session_(scheduler, line) {}

    bool connectAndLogIn() { return session_.connectAndLogIn(); }

    // Times the reads of all blocks on `clockMs`; nullopt when a block is missing or wrong.
    std::optional<bench::Result> run(const bench::ClockMs& clockMs) {
        session_.resetLineCounters();
        std::vector<std::optional<std::array<std::uint8_t, 64>>> blocks;
        blocks.reserve(kBlocks);
        const double start = clockMs();
        for (int n = 0; n < kBlocks; ++n)
            blocks.push_back(
                readModuleBlock(session_.link(), static_cast<std::uint8_t>(n), kTicks, kTries));
        const bench::Result r = session_.figures(clockMs() - start);
        for (int n = 0; n < kBlocks; ++n) {
            const auto& block = blocks[static_cast<std::size_t>(n)];
            if (!block || *block != session_.firmware().block(n)) {
                std::fprintf(stderr, "bench_block_read: block %d %s\n", n,
                             block ? "arrived wrong" : "did not arrive");
                return std::nullopt;
            }
        }
        return r;
    }

private:
    bench::LinkSession session_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::CommandLine options(
        QStringLiteral("Reads parameter blocks 0-41 from the emulated module over the paced "
                       "19200-baud line and reports time / wire time."),
        {});
    if (!options.parse(app))
        return options.badOptions();

    bench::Report report(options.showDelay());
    const std::string what = "read " + std::to_string(kBlocks) + " blocks";
    options.forEachCase([&](const bench::Case& c) {
        report.line(what, c, bench::run<Session>(c, options.repeat()));
    });
    return report.exitCode();
}
