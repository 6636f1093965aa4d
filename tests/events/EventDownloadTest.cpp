// The long event list against the emulated module holding a full log of 1000 events with
// mixed report outcomes, over the paced 19200-baud line, on a virtual clock.

#include "SimBench.h"

#include <EventLog.h>

#include <QSet>

#include <gtest/gtest.h>

using namespace zalvo;
using namespace zalvo::sim;
using namespace zalvo::sim::test;

namespace {

// What the window must show for each outcome the emulator records.
QString expectedMark(std::uint8_t status) {
    // Eight statuses give seven marks, because a channel in progress and a delayed one both show a
    // question mark and differ only in the event's state. An unknown status yields a text that no
    // cell holds, so the comparison fails and prints the number.
    switch (status) {
    case channel::NotReported:
        return QStringLiteral("--");
    case channel::Delivered:
        return QStringLiteral("*");
    case channel::Failed:
        return QStringLiteral("!");
    case channel::OtherCentre:
        return QStringLiteral("R");
    case channel::Stopped:
        return QStringLiteral("S");
    case channel::TimedOut:
        return QStringLiteral("T");
    case channel::InProgress:
    case channel::Delayed:
        return QStringLiteral("?");
    default:
        return QStringLiteral("unexpected status %1").arg(status);
    }
}

// Works out the state from the record's channel bytes 1 to 12 alone, as an independent check on
// the log's own result. The order of the tests is the ranking: a record with one stopped and one
// delayed channel must read Stop.
QString expectedState(const EventRecord& r) {
    const auto has = [&](std::uint8_t status) {
        return std::find(r.begin() + 1, r.begin() + 13, status) != r.begin() + 13;
    };
    if (has(channel::Stopped))
        return QStringLiteral("Stop");
    if (has(channel::Delayed))
        return QStringLiteral("Késleltetve");
    if (has(channel::InProgress))
        return QStringLiteral("Folyamatban");
    // Reached only when nothing is stopped, delayed or in progress. One channel that reported is
    // then enough for a finished event; with none the state stays empty.
    for (int i = 1; i <= 12; ++i) {
        if (r[static_cast<std::size_t>(i)] != channel::NotReported)
            return QStringLiteral("Befejezve");
    }
    return QString();
}

// Wires the emulated module, the link and the event log together. The log is built from the bench,
// the texts and the captions, so these must stay declared before it.
struct DownloadBench {
    explicit DownloadBench(LineOptions line = {}, FirmwareOptions module = firmware())
        : bench(line, std::move(module)),
          log(bench.link.state.eventDownload, bench.link.sender, texts, captions), longGrid(8) {
        DecoderSinks sinks;
        sinks.events = &log;
        bench.link.decoder.setSinks(sinks);
        log.setShortGrid(&shortGrid);
        // The length is asked for through a function, so a test may change requested after
        // construction, as the noise test does.
        log.setLongList(&longGrid, [this] { return requested; });
        // stored counts repeated events too, while storedNumbers holds each number once, so
        // comparing the count with 1000 reveals an event stored twice.
        log.onStored = [this](int number, const event_log::Row&) {
            ++stored;
            storedNumbers << number;
        };
    }
    static FirmwareOptions firmware() {
        FirmwareOptions options = SimBench::quietFirmware();
        options.eventCount = 1000;
        return options;
    }

    SimBench bench;
    HungarianTexts texts;
    BuiltInEventCaptions captions;
    EventLog log;
    EventTable shortGrid;
    EventTable longGrid;
    int requested = 1000;
    int stored = 0;
    QSet<int> storedNumbers;
};

// Bytes 26 to 31 are year, month, day, hour, minute and second, with the year counted from 2000:
// 9, 3, 7, 14, 5, 9 reads 2009/03/07. 14:05:09.
QString expectedTime(const EventRecord& r) {
    return QStringLiteral("%1/%2/%3. %4:%5:%6")
        .arg(2000 + r[26])
        .arg(r[27], 2, 10, QLatin1Char('0'))
        .arg(r[28], 2, 10, QLatin1Char('0'))
        .arg(r[29], 2, 10, QLatin1Char('0'))
        .arg(r[30], 2, 10, QLatin1Char('0'))
        .arg(r[31], 2, 10, QLatin1Char('0'));
}

TEST(EventDownload, LongListFetchesTheWholeLogOfTheModule) {
    DownloadBench b;
    b.bench.login();
    const auto& records = b.bench.module.eventLog();
    ASSERT_EQ(records.size(), 1000u);

    b.log.start(1000);
    const Millis started = b.bench.scheduler.now();
    ASSERT_TRUE(
        b.bench.scheduler.processUntil([&] { return b.stored == 1000; }, started + 10 * 60 * 1000))
        << b.stored << " events stored";
    // The bench runs on after the last event, so a late repeat would push the count past 1000.
    b.bench.settle();
    EXPECT_FALSE(b.bench.module.eventDownloadActive());
    EXPECT_EQ(b.stored, 1000) << "every event exactly once";
    EXPECT_TRUE(b.log.longListFilled());
    ASSERT_EQ(b.longGrid.rowCount(), 1001);

    QSet<QString> marks, states;
    for (int n = 1; n <= 1000; ++n) {
        const EventRecord& r = records[static_cast<std::size_t>(n - 1)];
        const event_log::Row& row = b.longGrid.row(n);
        SCOPED_TRACE(n);
        ASSERT_EQ(row[0], QString::number(n));
        EXPECT_EQ(row[1], expectedTime(r));
        EXPECT_EQ(row[2], b.captions.eventCaption(r[17]).mid(4));
        EXPECT_TRUE(row[3].startsWith(QStringLiteral("1234 ")));
        // Channel ch is byte 1 + ch of the record and column 4 + ch of the row, so the marks fill
        // columns 4 to 15 and the state follows in 16.
        for (int ch = 0; ch < 12; ++ch) {
            const QString mark = row[static_cast<std::size_t>(4 + ch)];
            EXPECT_EQ(mark, expectedMark(r[static_cast<std::size_t>(1 + ch)])) << "channel " << ch;
            marks << mark;
        }
        EXPECT_EQ(row[16], expectedState(r));
        states << row[16];
    }
    // The log is only a fair test if it holds every outcome and every state.
    EXPECT_EQ(marks.size(), 7);
    // These are the four named states and the empty one of an event that no channel reports.
    EXPECT_EQ(states.size(), 5);

    // The short grid took events 1 to 8 while the list was not yet filled.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(b.shortGrid.row(n), b.longGrid.row(n));
}

TEST(EventDownload, RefreshFetchesTheFirstEight) {
    DownloadBench b;
    b.bench.login();
    b.log.refresh();
    ASSERT_TRUE(b.bench.scheduler.processUntil([&] { return b.stored == 8; },
                                               b.bench.scheduler.now() + 60000));
    b.bench.settle(3000);
    EXPECT_EQ(b.stored, 8);
    EXPECT_FALSE(b.bench.module.eventDownloadActive());
    EXPECT_FALSE(b.log.longListFilled());
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(b.shortGrid.row(n)[0], QString::number(n));
}

// Line noise loses frames in the middle of an event, and the module's status pushes and
// re-sends follow. Whatever is lost, a row holds exactly the module's record or nothing.
TEST(EventDownload, NoisyLineNeverStoresAWrongRow) {
    struct Noise {
        const char* what;
        double bitErrors;
        double drops;
    };
    const Noise noises[] = {
        {"bit errors 1e-4", 1e-4, 0}, {"bit errors 1e-3", 1e-3, 0}, {"1 % dropped bytes", 0, 0.01}};
    int wrong = 0, missing = 0, flagged = 0;
    for (const Noise& noise : noises) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            LineOptions line;
            line.seed = seed;
            FirmwareOptions module = DownloadBench::firmware();
            module.eventCount = 200;
            module.shortStatusPeriod = 700; // pushes land right after events
            module.fullStatusPeriod = 1900;
            DownloadBench b(line, module);
            b.requested = 200;
            b.bench.login();
            b.log.start(200); // the log-in and the request itself get through
            b.bench.line.setBitErrorRate(noise.bitErrors);
            b.bench.line.setDropRate(noise.drops);
            // The result is not checked here, since under the heavier noise the last event may be
            // lost and the run then ends after five minutes of virtual time.
            b.bench.scheduler.processUntil([&] { return b.storedNumbers.contains(200); },
                                           b.bench.scheduler.now() + 5 * 60 * 1000);
            const auto& records = b.bench.module.eventLog();
            // The module sends each event up to three times: at 1e-4 every event gets through.
            if (noise.bitErrors == 1e-4) {
                EXPECT_TRUE(b.storedNumbers.contains(200)) << "seed " << seed;
            }
            for (int n = 1; n <= 200; ++n) {
                // After start the grid has only two rows until an event is stored, so the row
                // count is tested before the row is read. Column 1 decides because a stored event
                // has a time stamp.
                if (n >= b.longGrid.rowCount() || b.longGrid.row(n)[1].isEmpty()) {
                    ++missing;
                    continue;
                }
                const event_log::Row& row = b.longGrid.row(n);
                const EventRecord& r = records[static_cast<std::size_t>(n - 1)];
                const bool same = row[1] == expectedTime(r) &&
                                  row[2] == b.captions.eventCaption(r[17]).mid(4) &&
                                  row[4] == expectedMark(r[1]) && row[15] == expectedMark(r[12]);
                // A damaged record that passes for whole must at least be marked.
                if (b.longGrid.implausible(n))
                    ++flagged;
                // A row that differs from the module's record counts as wrong only if the grid did
                // not mark it implausible; flagged counts marked rows whether they differ or not.
                if (!same && !b.longGrid.implausible(n)) {
                    ++wrong;
                    ADD_FAILURE() << noise.what << ", seed " << seed << ": row " << n << " shows "
                                  << row[1].toStdString() << " " << row[3].toStdString();
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // How many rows are lost or marked depends on the noise, so these totals go into the test
    // report and not into an expectation.
    RecordProperty("missing", missing);
    RecordProperty("flagged", flagged);
}

} // namespace
