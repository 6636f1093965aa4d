/*
 * Runs the emulated serial line on virtual time, so delays can be checked to the millisecond
 * without real waiting. Some tests drive the line directly with receivers that record what arrives
 * and when; the others use a bench that reads blocks or events from an emulated module through the
 * line. Bytes sent are delivered only when the scheduler runs. With pacing on they take 10 bit
 * times each at 19200 baud, and bytes towards the host also pass a chip buffer that releases
 * 62-byte packets at once and a shorter rest after the latency time. The fault tests accept a
 * failed read but not a block with wrong contents.
 */
#include "SimBench.h"

#include <DefaultModuleImage.h>

namespace zalvo::sim::test {
namespace {

// A block read: 18 bytes out, one header and six pieces (7 × 18 bytes) back.
constexpr double kBlockReadWireMs = (18 + 7 * 18) * 10 * 1000.0 / 19200; // 75 ms

LineOptions paced(Millis latency) {
    LineOptions options;
    options.pacing = true;
    options.latencyMs = latency;
    return options;
}

TEST(EmulatedLine, BlockReadTakesTheWireTimePlusTheLatencyTimer) {
    struct Case {
        Millis latency;
        Millis responseDelay;
    };
    // The expected minimum is 75 ms on the wire plus both delays: 91, 76 and 131 ms for the three
    // cases.
    for (const Case c : {Case{16, 0}, Case{1, 0}, Case{16, 40}}) {
        LineOptions options = paced(c.latency);
        options.responseDelayMs = c.responseDelay;
        SimBench bench(options);
        bench.module.setLoginRequired(false);
        const Millis start = bench.scheduler.now();
        const auto block = bench.read(7);
        const Millis took = bench.scheduler.now() - start;
        ASSERT_TRUE(block);
        EXPECT_EQ(*block, imageBlock(buildDefaultModuleImage(), 7));
        // Wire time adds up both directions, 18 + 126 bytes, and leaves out the latency and the
        // response delay.
        EXPECT_DOUBLE_EQ(bench.line.wireTimeMs(), kBlockReadWireMs);
        EXPECT_EQ(bench.line.bytesFromHost(), 18u);
        EXPECT_EQ(bench.line.bytesFromModule(), 126u);
        // 126 bytes: two full 62-byte chip packets, the last two bytes wait for the timer.
        const Millis least = static_cast<Millis>(kBlockReadWireMs) + c.responseDelay + c.latency;
        EXPECT_GE(took, least) << c.latency;
        // The small margin keeps an extra latency period from passing unnoticed in the 16 ms
        // cases.
        EXPECT_LE(took, least + 3) << c.latency;
    }
}

TEST(EmulatedLine, InstantLineStillDeliversOutsideTheSendersCall) {
    VirtualScheduler scheduler;
    EmulatedLine line(scheduler, LineOptions::instant());
    std::vector<std::uint8_t> atModule, atHost;
    line.setModuleReceiver([&](const std::uint8_t* b, std::size_t n) {
        atModule.insert(atModule.end(), b, b + n);
        line.sendFromModule(b, n); // echo from inside the handler
    });
    line.setHostReceiver(
        [&](const std::uint8_t* b, std::size_t n) { atHost.insert(atHost.end(), b, b + n); });
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    line.sendFromHost(bytes, sizeof bytes);
    // Delivery inside sendFromHost would re-enter the sender, so nothing may arrive before the
    // scheduler runs.
    EXPECT_TRUE(atModule.empty());
    // This one call also delivers the echo, which is queued while the call is already running, and
    // the clock stays at 0.
    scheduler.runDue();
    EXPECT_EQ(scheduler.now(), 0);
    EXPECT_EQ(atModule, std::vector<std::uint8_t>(bytes, bytes + 5));
    EXPECT_EQ(atHost, atModule);
}

TEST(EmulatedLine, ChipBufferHandsOnFullPacketsAtOnceAndTheRestAfterTheLatency) {
    VirtualScheduler scheduler;
    LineOptions options = LineOptions::instant();
    options.latencyMs = 16;
    EmulatedLine line(scheduler, options);
    std::vector<std::size_t> deliveries;
    std::vector<Millis> times;
    line.setHostReceiver([&](const std::uint8_t*, std::size_t n) {
        deliveries.push_back(n);
        times.push_back(scheduler.now());
    });
    const std::vector<std::uint8_t> bytes(130, 0x55);
    line.sendFromModule(bytes.data(), bytes.size());
    scheduler.advance(100);
    // 130 bytes are two full packets of 62 and a rest of 6. Only the rest waits for the 16 ms
    // timer.
    EXPECT_EQ(deliveries, (std::vector<std::size_t>{62, 62, 6}));
    EXPECT_EQ(times, (std::vector<Millis>{0, 0, 16}));
}

TEST(EmulatedLine, PacingQueuesBytesBehindEachOtherInBothDirections) {
    VirtualScheduler scheduler;
    EmulatedLine line(scheduler, paced(0));
    Millis lastAtModule = -1;
    std::size_t count = 0;
    line.setModuleReceiver([&](const std::uint8_t*, std::size_t n) {
        count += n;
        lastAtModule = scheduler.now();
    });
    const std::vector<std::uint8_t> bytes(192, 0);
    line.sendFromHost(bytes.data(), 96);
    // The first 96 bytes occupy the line for 50 ms, so this burst runs from 50 to 100 ms. If both
    // started at 0, the last byte would arrive at 50.
    line.sendFromHost(bytes.data(), 96); // queues behind the first burst
    scheduler.advance(1000);
    EXPECT_EQ(count, 192u);
    EXPECT_EQ(lastAtModule, 100); // 192 bytes × 10 bits at 19200 baud
    EXPECT_DOUBLE_EQ(line.wireTimeMs(), 100.0);
}

TEST(EmulatedLine, BitErrorsNeverYieldAWrongBlock) {
    LineOptions options = LineOptions::instant();
    options.bitErrorRate = 0.004;
    // A fixed seed keeps the damage the same from run to run, so the limits below do not pass or
    // fail by chance.
    options.seed = 42;
    SimBench bench(options);
    bench.module.setLoginRequired(false);
    const ModuleImage image = buildDefaultModuleImage();
    int reads = 0, failed = 0;
    for (int round = 0; round < 4; ++round) {
        for (int n = 0; n < cmd::ParameterBlockCount; ++n) {
            ++reads;
            const auto block = bench.read(n);
            // Giving up after the retries is allowed here and only counted. A block that does
            // arrive must match the image byte for byte.
            if (!block) {
                ++failed;
                continue;
            }
            ASSERT_EQ(*block, imageBlock(image, n)) << "block " << n;
        }
    }
    // Damage happened and was retried: more requests went out than blocks were asked for.
    EXPECT_GT(bench.line.bytesFromHost(), 18u * static_cast<unsigned>(reads));
    // Without this limit a line that failed each read would also pass, as there would be no wrong
    // block to find.
    EXPECT_LT(failed, reads / 4);
}

TEST(EmulatedLine, DroppedBytesCostRetriesButNeverAWrongBlock) {
    LineOptions options = LineOptions::instant();
    options.dropRate = 0.003;
    options.seed = 9;
    SimBench bench(options);
    bench.module.setLoginRequired(false);
    const ModuleImage image = buildDefaultModuleImage();
    for (int n = 0; n < cmd::ParameterBlockCount; ++n) {
        const auto block = bench.read(n);
        if (block) {
            ASSERT_EQ(*block, imageBlock(image, n)) << "block " << n;
        }
    }
    // A request is 18 bytes, so a total above one request per block proves that some were
    // repeated.
    EXPECT_GT(bench.line.bytesFromHost(), 18u * cmd::ParameterBlockCount);
}

TEST(EmulatedLine, SilentModuleRunsTheReadIntoItsTimeOuts) {
    SimBench bench(paced(16));
    bench.module.setLoginRequired(false);
    bench.line.setSilent(true);
    const Millis start = bench.scheduler.now();
    EXPECT_FALSE(bench.read(0));
    const Millis took = bench.scheduler.now() - start;
    // Three tries of 15 ticks of 100 ms each; the first tick of a wait may come early.
    EXPECT_GE(took, 3 * 1400);
    // Three tries of 1500 ms make 4500 ms at most. A first tick that comes almost at once shortens
    // each try to about 1400, hence 4200 as the lower limit.
    EXPECT_LE(took, 3 * 1500);
    EXPECT_EQ(bench.line.bytesFromModule(), 0u);
    // Silence stops only the module's answers: the three 18-byte requests still count as sent.
    EXPECT_EQ(bench.line.bytesFromHost(), 3u * 18);

    // The timed-out read must leave nothing behind that blocks the next one.
    bench.line.setSilent(false);
    EXPECT_TRUE(bench.read(0));
}

TEST(EmulatedLine, EventDownloadOverAPacedLineSurvivesStatusPushes) {
    LineOptions options = paced(16);
    options.responseDelayMs = 5;
    SimBench bench(options);
    bench.login();
    bench.module.setStatusPeriods(50, 170);  // far more often than a real module
    bench.control(cmd::FnSendEvents, 0, 15); // of 20 in the log
    bench.scheduler.advance(10'000);
    // Exactly the 15 requested events must arrive, though the log holds 20. They are numbered from
    // 1 while the log is indexed from 0, so event 1 is compared with entry 0.
    ASSERT_EQ(bench.sinks.events.size(), 15u);
    for (std::size_t k = 0; k < 15; ++k) {
        EXPECT_EQ(bench.sinks.events[k].first, static_cast<int>(k) + 1);
        EXPECT_EQ(bench.sinks.events[k].second, bench.module.eventLog()[k]);
    }
    EXPECT_FALSE(bench.module.eventDownloadActive());
    // More statuses than events shows that pushes really mixed with the download; otherwise the
    // test would prove nothing about them.
    EXPECT_GT(bench.sinks.statuses.size(), 15u);
}

TEST(EmulatedLine, ClearDropsEverythingInFlight) {
    VirtualScheduler scheduler;
    EmulatedLine line(scheduler, paced(16));
    std::size_t arrived = 0;
    line.setHostReceiver([&](const std::uint8_t*, std::size_t n) { arrived += n; });
    const std::vector<std::uint8_t> bytes(40, 1);
    line.sendFromModule(bytes.data(), bytes.size());
    // 40 bytes need about 20.8 ms on the wire, so about 19 have passed after 10 ms. That is less
    // than a full packet and the 16 ms timer has not run out, so the host has received nothing
    // yet.
    scheduler.advance(10); // some in the chip buffer, some still on the wire
    line.clear();
    // Long enough for the remaining bytes and the latency timer, so a delivery that survived
    // clear() would show up.
    scheduler.advance(1000);
    EXPECT_EQ(arrived, 0u);
}

} // namespace
} // namespace zalvo::sim::test
