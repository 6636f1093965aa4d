/*
 * Drives a simulated module over a simulated link and checks how it answers reads, writes,
 * log-ins, relay commands, status pushes, texts and event downloads. A typical test builds a
 * SimBench, sends commands through it or its sender, lets virtual time pass with settle or
 * advance, and then compares the recording sinks, the line's counters and the module's own state.
 * Log-in comes first where a command is protected, because the module otherwise asks for the
 * password and does nothing. The sinks add up over the life of a bench, so tests clear them before
 * counting what one command causes.
 */
#include "SimBench.h"

#include <BlockChecksum.h>
#include <DefaultModuleImage.h>
#include <ModuleIdentity.h>

#include <set>

namespace zalvo::sim::test {
namespace {

constexpr std::uint8_t kFF = 0xFF;

TEST(ModuleFirmware, ReadsEveryBlockOfTheDefaultImage) {
    SimBench bench;
    bench.login();
    ModuleImage read{};
    for (int n = 0; n < cmd::ParameterBlockCount; ++n) {
        const auto block = bench.read(n);
        ASSERT_TRUE(block) << "block " << n;
        std::copy(block->begin(), block->end(), read.begin() + n * 64);
    }
    EXPECT_EQ(read, buildDefaultModuleImage());
    // Pins the layout with a plain number: 2622 is 40 * 64 + 62, so the data starts two bytes
    // before the end of block 40.
    EXPECT_EQ(findRecordData(read, "REL2_GSMERR"), 2622);
}

TEST(ModuleFirmware, IdentityBlockMakesACompatibleIdentityWithoutLogIn) {
    SimBench bench;
    const auto block = bench.read(cmd::IdentityBlock);
    ASSERT_TRUE(block);
    const auto identity = composeModuleIdentity(*block);
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, QStringLiteral("GPRS  Zalvo3  GPRS Zalvo3 v2.04  DataVersion:110"));
    EXPECT_TRUE(isCompatibleModule(*identity));
}

// The text splits at ';' into four fields. The third (X) does not show up in the composed
// identity; the others are joined with two spaces and the version comes last. A text without any
// ';' leaves the first two fields empty, hence the four leading spaces in the third case.
TEST(ModuleFirmware, IdentityTextIsConfigurable) {
    struct Case {
        QByteArray text;
        // 266 is 0x010A and needs both bytes, so that case fails if one is lost or the two are
        // swapped.
        std::uint16_t version;
        QString expected;
        bool compatible;
    };
    // Compatibility goes by the composed text, not by field positions: the third text has no
    // fields and still passes, while Velo fails even as GPRS. In the last case 44 characters fit,
    // the 14 of "GPRS;Zalvo3;X;" and 30 of the 60 v's.
    const Case cases[] = {
        {"GSM;Alarmo;X;GSM Alarmo v1.0", 266,
         QStringLiteral("GSM  Alarmo  GSM Alarmo v1.0  DataVersion:266"), false},
        {"GPRS;Velo;X;GPRS Velo v3", 1, QStringLiteral("GPRS  Velo  GPRS Velo v3  DataVersion:1"),
         false},
        {"no fields Zalvo GPRS", 5, QStringLiteral("    no fields Zalvo GPRS  DataVersion:5"),
         true},
        // Cut to what fits before the closing quote.
        {QByteArray("GPRS;Zalvo3;X;") + QByteArray(60, 'v'), 2,
         QStringLiteral("GPRS  Zalvo3  ") + QString(30, u'v') + QStringLiteral("  DataVersion:2"),
         true},
    };
    for (const Case& c : cases) {
        SimBench bench;
        bench.module.setIdentity(c.text, c.version);
        const auto block = bench.read(cmd::IdentityBlock);
        ASSERT_TRUE(block) << c.text.constData();
        const auto identity = composeModuleIdentity(*block);
        ASSERT_TRUE(identity);
        EXPECT_EQ(*identity, c.expected);
        EXPECT_EQ(isCompatibleModule(*identity), c.compatible);
    }
}

TEST(ModuleFirmware, UnknownBlocksGetNoAnswer) {
    for (int n : {42, 100, 200, 253, 255}) {
        SimBench bench;
        bench.login();
        // The log-in has already brought answer bytes; after the reset the counter holds what the
        // read alone causes.
        bench.line.resetCounters();
        EXPECT_FALSE(bench.read(n)) << n;
        EXPECT_EQ(bench.line.bytesFromModule(), 0u) << n;
    }
    // A block number with upper bytes set is not block 0.
    SimBench bench;
    bench.login();
    bench.line.resetCounters();
    // The block number takes the first four arguments, high byte first, so this asks for
    // 0x00010000 or 65536. A module that looked at the fourth byte alone would answer with block
    // 0.
    bench.link.sender.sendCommand(cmd::ReadBlock, {0, 1, 0, 0, cmd::BlockLengthArgument});
    bench.settle();
    EXPECT_EQ(bench.line.bytesFromModule(), 0u);
}

// Sends a block the way the program's module write does: announce, six pieces, the checksum
// in the last; `damage` is added to the checksum, `skipPiece` leaves one piece out.
bool writeBlock(SimBench& bench, int number, const MemoryBlock& data, std::uint32_t damage = 0,
                int skipPiece = -1) {
    // The announcement names the block and its length, 0x40 = 64 bytes. The pieces carry just
    // their own index, so the module has to remember the block number from here.
    bench.link.sender.sendCommand(cmd::WriteBlock,
                                  {0, 0, 0, static_cast<std::uint8_t>(number), 0x40});
    // A payload is an index byte and twelve data bytes. Five full pieces carry bytes 0 to 59 and
    // the sixth the last four with the checksum behind them: 5 * 12 + 4 = 64.
    CommandBlock::Payload payload{};
    for (int j = 0; j < 5; ++j) {
        payload[0] = static_cast<std::uint8_t>(j);
        std::copy_n(data.begin() + j * 12, 12, payload.begin() + 1);
        // A skipped piece leaves a gap in the indexes: with skipPiece 2 the module gets 0, 1, 3, 4
        // and 5. The checksum still covers the whole block.
        if (j != skipPiece)
            bench.link.sender.sendPayloadCommand(cmd::WriteData, payload);
    }
    const std::uint32_t sum = BlockChecksum::ofBlock(data.data()) + damage;
    payload[0] = 5;
    std::copy_n(data.begin() + 60, 4, payload.begin() + 1);
    payload[5] = static_cast<std::uint8_t>(sum >> 24);
    payload[6] = static_cast<std::uint8_t>(sum >> 16);
    payload[7] = static_cast<std::uint8_t>(sum >> 8);
    payload[8] = static_cast<std::uint8_t>(sum);
    payload[9] = payload[10] = payload[11] = 0; // payload[12] keeps byte 59
    // Cleared before the last piece goes out, because the wait below ends as soon as the flag is
    // set. A flag left from an earlier write would pass for this one's acknowledgement.
    bench.link.state.writeAcknowledged = false;
    bench.link.sender.sendPayloadCommand(cmd::WriteData, payload);
    return bench.link.waiter.waitForReply(bench.link.state.writeAcknowledged, 160);
}

TEST(ModuleFirmware, StoresAWrittenBlockOnlyWhenItArrivesWhole) {
    MemoryBlock data;
    // 7 is odd, so the 64 values all differ modulo 256 (the last is 444, stored as 188) and a
    // piece put in the wrong place shows up.
    for (int i = 0; i < 64; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
    struct Case {
        const char* what;
        int block;
        std::uint32_t damage;
        int skipPiece;
        bool stored;
    };
    const Case cases[] = {
        {"whole block", 5, 0, -1, true},         {"last block", 41, 0, -1, true},
        {"wrong checksum", 5, 1, -1, false},     {"piece missing", 5, 0, 2, false},
        {"first piece missing", 5, 0, 0, false}, {"block beyond the memory", 42, 0, -1, false},
    };
    for (const Case& c : cases) {
        SimBench bench;
        bench.login();
        // A copy of the whole memory, not just the target block, so a refused write that landed
        // elsewhere is seen too. Block 42, for one, has no place of its own.
        const ModuleImage before = bench.module.image();
        EXPECT_EQ(writeBlock(bench, c.block, data, c.damage, c.skipPiece), c.stored) << c.what;
        if (c.stored) {
            EXPECT_EQ(bench.module.block(c.block), data) << c.what;
            EXPECT_EQ(bench.read(c.block), data) << c.what;
        } else {
            EXPECT_EQ(bench.module.image(), before) << c.what;
        }
    }
}

// The first try leaves out piece 4 (bytes 48 to 59) and stays without acknowledgement. The second
// announces the same block and sends it whole, which has to work with no reset in between.
TEST(ModuleFirmware, AWriteAnnouncedAgainReplacesTheAbandonedOne) {
    SimBench bench;
    bench.login();
    MemoryBlock data;
    data.fill(0x5A);
    EXPECT_FALSE(writeBlock(bench, 3, data, 0, 4));
    EXPECT_TRUE(writeBlock(bench, 3, data));
    EXPECT_EQ(bench.module.block(3), data);
    EXPECT_EQ(bench.module.blocksWritten(), 1);
}

// The sinks count calls through the whole test: needed reads 1, 1 and 2 at the three checks, and
// accepted goes from 0 to 1.
TEST(ModuleFirmware, LogInAnswersThePasswordSinks) {
    SimBench bench;
    bench.login("0000");
    EXPECT_EQ(bench.sinks.needed, 1);
    EXPECT_EQ(bench.sinks.accepted, 0);
    EXPECT_FALSE(bench.module.isLoggedIn());

    bench.login();
    bench.login(); // the program repeats its log-in; the decoder reports it once
    EXPECT_EQ(bench.sinks.needed, 1);
    EXPECT_EQ(bench.sinks.accepted, 1);
    EXPECT_TRUE(bench.module.isLoggedIn());
    ASSERT_FALSE(bench.sinks.texts.empty());
    EXPECT_EQ(bench.sinks.texts.front().second, QByteArray("GSM OK"));
    EXPECT_EQ(bench.sinks.texts.size(), 1u); // once per log-in, not per repeat

    bench.login("0000"); // a wrong password logs out again
    EXPECT_EQ(bench.sinks.needed, 2);
    EXPECT_FALSE(bench.module.isLoggedIn());
}

TEST(ModuleFirmware, PasswordChangeNeedsALogIn) {
    SimBench bench;
    bench.announcePassword(cmd::PasswordChange, "1234");
    EXPECT_EQ(bench.sinks.needed, 1);
    EXPECT_EQ(bench.sinks.taken, 0);
    EXPECT_EQ(bench.module.password(), kTestPassword);

    bench.login();
    bench.announcePassword(cmd::PasswordChange, "12345678");
    EXPECT_EQ(bench.sinks.taken, 1);
    EXPECT_EQ(bench.module.password(), QByteArray("12345678"));

    bench.login(); // the old one no longer works
    EXPECT_EQ(bench.sinks.needed, 2);
    bench.login("12345678");
    EXPECT_TRUE(bench.module.isLoggedIn());
}

TEST(ModuleFirmware, WithoutLogInProtectedCommandsAskForThePassword) {
    SimBench bench;
    EXPECT_FALSE(bench.read(0));
    // A lower bound, since the number of requests one read causes is not fixed here. The count is
    // then kept, and the two control commands must add exactly one each.
    EXPECT_GE(bench.sinks.needed, 1);
    const int before = bench.sinks.needed;
    bench.control(cmd::FnRelay, cmd::Relay1On);
    EXPECT_FALSE(bench.module.state().relay1);
    bench.control(cmd::FnSendEvents, 0, 3);
    EXPECT_TRUE(bench.sinks.events.empty());
    EXPECT_EQ(bench.sinks.needed, before + 2);

    bench.module.setLoginRequired(false);
    EXPECT_TRUE(bench.read(0));
    bench.control(cmd::FnRelay, cmd::Relay1On);
    EXPECT_TRUE(bench.module.state().relay1);
}

// Payload whose bytes 10 to 12 of the block read as the relay command "relay 1 on".
CommandBlock::Payload relayLookingPayload() {
    CommandBlock::Payload payload;
    payload.fill(kFF);
    payload[8] = cmd::FnRelay;
    payload[9] = cmd::Relay1On;
    return payload;
}

// Passwords and controls come in the same kind of block, and what was sent just before decides
// which it is. Both halves send an identical payload; the relay stays off in the first and goes on
// in the second.
TEST(ModuleFirmware, APayloadAfterThePasswordAnnouncementIsAPasswordNotAControl) {
    SimBench bench;
    // Without the need to log in, a relay command would be carried out at once, so a relay that
    // stays off means the payload was read as a password.
    bench.module.setLoginRequired(false);
    bench.link.sender.sendCommand(cmd::AnnouncePassword, {cmd::PasswordLogin, kFF, kFF, kFF, kFF});
    bench.link.sender.sendPayloadCommand(cmd::PasswordBlock, relayLookingPayload());
    bench.settle();
    EXPECT_FALSE(bench.module.state().relay1);
    EXPECT_EQ(bench.sinks.needed, 1); // taken as a (wrong) password

    // Anything in between ends the announcement: the same block is then a control command.
    bench.link.sender.sendCommand(cmd::AnnouncePassword, {cmd::PasswordLogin, kFF, kFF, kFF, kFF});
    bench.link.sender.sendCommand(cmd::ReadBlock, {0, 0, 0, cmd::IdentityBlock, 0x40});
    bench.link.sender.sendPayloadCommand(cmd::PasswordBlock, relayLookingPayload());
    bench.settle();
    EXPECT_TRUE(bench.module.state().relay1);
    EXPECT_EQ(bench.sinks.needed, 1);
}

TEST(ModuleFirmware, RelayCommandsChangeTheNextStatus) {
    SimBench bench;
    bench.login();
    struct Step {
        std::uint8_t argument;
        bool relay1, relay2;
    };
    // The relays overlap: relay 1 goes off while relay 2 is on, so a command that touched the
    // wrong one would show in the flags.
    const Step steps[] = {
        {cmd::Relay1On, true, false},
        {cmd::Relay2On, true, true},
        {cmd::Relay1Off, false, true},
        {cmd::Relay2Off, false, false},
    };
    for (const Step& s : steps) {
        bench.sinks.statuses.clear();
        bench.control(cmd::FnRelay, s.argument);
        ASSERT_EQ(bench.sinks.statuses.size(), 1u) << int(s.argument);
        const ModuleStatus& status = bench.sinks.statuses.back();
        EXPECT_EQ(status.kind, cmd::AnsShortStatus);
        // Set bits mean "off".
        EXPECT_EQ((status.flags & 0x10) == 0, s.relay1) << int(s.argument);
        EXPECT_EQ((status.flags & 0x20) == 0, s.relay2) << int(s.argument);
    }
}

TEST(ModuleFirmware, PushesShortAndFullStatusOnItsOwn) {
    SimBench bench;
    bench.module.setZoneInputs(0b0101);
    bench.module.setArmed(true);
    bench.module.setGsmLevel(17);
    bench.module.setArmingMode(4);
    bench.module.setRelay(2, true);
    bench.settle(); // the relay change is pushed at once
    ASSERT_EQ(bench.sinks.statuses.size(), 1u);
    bench.module.setStatusPeriods(2000, 10000);
    bench.sinks.statuses.clear();
    // Short statuses fall due at 2, 4, 6, 8 and 10 s and the full one at 10 s. The extra 100 ms
    // let the last ones cross the line, which makes the five and one expected below.
    bench.scheduler.advance(10'100);

    int shorts = 0, fulls = 0;
    for (const ModuleStatus& s : bench.sinks.statuses) {
        EXPECT_EQ(s.marker, '#');
        if (s.kind == cmd::AnsShortStatus) {
            ++shorts;
            EXPECT_EQ(s.flags, 0x05 | 0x10); // zones 1 and 3 shorted, relay 1 off
            EXPECT_EQ(s.aux1, 0x80);
            EXPECT_EQ(s.aux2, 17);
        } else if (s.kind == cmd::AnsFullStatus) {
            ++fulls;
            EXPECT_EQ(s.flags, 0x55);
            // Zone 4 is a 24-hour zone; zones 1 and 2 alarm when shorted (default image).
            EXPECT_EQ(s.aux1, 0x08 | 0x30);
            // The GSM level shares this byte with flag bits: 17 is 0x11, so the sum is 0xB1. In
            // the short status aux2 holds the level alone.
            EXPECT_EQ(s.aux2, 0x80 | 0x20 | 17);
            EXPECT_EQ(s.armingMode, 4);
        }
    }
    EXPECT_EQ(shorts, 5);
    EXPECT_EQ(fulls, 1);

    bench.module.setStatusPeriods(0, 0);
    bench.sinks.statuses.clear();
    bench.scheduler.advance(30'000);
    EXPECT_TRUE(bench.sinks.statuses.empty());
}

TEST(ModuleFirmware, StatusPushesCanBeHeldWhileCommandsAreStillAnswered) {
    SimBench bench;
    bench.login();
    bench.module.setStatusPeriods(2000, 10000);
    bench.module.setStatusPushes(false);
    bench.sinks.statuses.clear();
    bench.scheduler.advance(30'000);
    EXPECT_TRUE(bench.sinks.statuses.empty());

    // A relay switched by the program still reports the status it caused.
    bench.control(cmd::FnRelay, cmd::Relay1On);
    ASSERT_EQ(bench.sinks.statuses.size(), 1u);
    EXPECT_EQ(bench.sinks.statuses[0].kind, cmd::AnsShortStatus);

    // Periods set while held do not start the pushes either.
    bench.module.setStatusPeriods(1000, 5000);
    bench.sinks.statuses.clear();
    bench.scheduler.advance(10'000);
    EXPECT_TRUE(bench.sinks.statuses.empty());

    bench.module.setStatusPushes(true);
    // The periods set during the hold are in force now: 1000 and 5000 give five shorts and one
    // full within 5.1 s, where 2000 and 10000 would give two shorts and no full.
    bench.scheduler.advance(5'100);
    int shorts = 0, fulls = 0;
    for (const ModuleStatus& s : bench.sinks.statuses) {
        shorts += s.kind == cmd::AnsShortStatus;
        fulls += s.kind == cmd::AnsFullStatus;
    }
    EXPECT_EQ(shorts, 5);
    EXPECT_EQ(fulls, 1);
}

// Seventeen characters run over the end of a block in both forms: the five short blocks hold 4 + 4
// + 4 + 4 + 1, and the long form needs two.
TEST(ModuleFirmware, TextMessagesReachTheirMemosWhole) {
    const QByteArray text("ABCDEFGHIJKLMNOPQ"); // 17 characters
    struct Case {
        std::uint8_t code;
        ModuleTextKind kind;
        std::size_t blocks;
    };
    const Case cases[] = {
        {cmd::ShortComment, ModuleTextKind::Comment, 5},
        {cmd::LongComment, ModuleTextKind::Comment, 2},
        {cmd::ShortState, ModuleTextKind::State, 5},
        {cmd::LongState, ModuleTextKind::State, 2},
        {cmd::ShortAtCommand, ModuleTextKind::AtCommand, 5},
        {cmd::LongAtCommand, ModuleTextKind::AtCommand, 2},
        {cmd::ShortDtmf, ModuleTextKind::Dtmf, 5},
        {cmd::LongDtmf, ModuleTextKind::Dtmf, 2},
    };
    for (const Case& c : cases) {
        SimBench bench;
        bench.module.sendText(c.code, text);
        // An empty text must bring no block; if it did, the count below would be one too high.
        bench.module.sendText(c.code, {});
        bench.settle();
        ASSERT_EQ(bench.sinks.texts.size(), c.blocks) << int(c.code);
        QByteArray joined;
        for (const auto& [kind, part] : bench.sinks.texts) {
            EXPECT_EQ(kind, c.kind) << int(c.code);
            joined += part;
        }
        EXPECT_EQ(joined, text) << int(c.code);
    }
    SimBench bench;
    bench.module.sendText(0x26, text);
    bench.settle();
    EXPECT_TRUE(bench.sinks.texts.empty());
}

TEST(ModuleFirmware, TestReportAndStopAlarmAreCarriedOut) {
    SimBench bench;
    bench.login();
    // The log-in has left its own text, "GSM OK", in the sink, and it would be counted with the
    // report's.
    bench.sinks.texts.clear();
    bench.control(cmd::FnTestReport, 1);
    EXPECT_EQ(bench.module.testReports(), 1);
    ASSERT_EQ(bench.sinks.texts.size(), 1u);
    EXPECT_EQ(bench.sinks.texts[0].first, ModuleTextKind::Comment);
    EXPECT_EQ(bench.sinks.texts[0].second, QByteArray("TEST"));

    bench.module.setAlarmActive(true);
    bench.control(cmd::FnStopAlarm, 1);
    EXPECT_EQ(bench.module.alarmStops(), 1);
    EXPECT_FALSE(bench.module.state().alarmActive);
}

// Builds records that differ from one another, for checking order and content after a download.
// count must not exceed 60, because the minute is 59 - k and the second is k: k = 4 gives
// 23:55:04.
std::vector<EventRecord> knownLog(int count) {
    std::vector<EventRecord> log;
    for (int k = 0; k < count; ++k) {
        EventFields f;
        f.type = static_cast<std::uint8_t>(k % 11);
        f.channels[0] = channel::Delivered;
        f.channels[10] = static_cast<std::uint8_t>(k % 2 ? channel::Failed : channel::Stopped);
        f.zone = static_cast<std::uint16_t>(k + 1);
        f.time = {2023, 12, 31, 23, 59 - k, k};
        EventRecord r = makeEventRecord(f);
        // These overwrite bytes of the packed record, so they come after makeEventRecord. The
        // three ranges stay apart for k below 16.
        r[0] = static_cast<std::uint8_t>(0xE0 + k); // tell the records apart in every block
        r[13] = static_cast<std::uint8_t>(0xD0 + k);
        r[35] = static_cast<std::uint8_t>(0xC0 + k);
        log.push_back(r);
    }
    return log;
}

// The module sends the smaller of what it holds and what was asked for: 3 of 5, 3 when 8 are asked
// of 3, none for a request of 0 or an empty log. The sinks acknowledge the events here, which
// brings the next one.
TEST(ModuleFirmware, SendsTheRequestedEventsOneAcknowledgementAtATime) {
    struct Case {
        int inLog, requested, delivered;
    };
    for (const Case& c : {Case{5, 3, 3}, Case{3, 8, 3}, Case{4, 0, 0}, Case{0, 8, 0}}) {
        SimBench bench;
        bench.login();
        bench.module.setEventLog(knownLog(c.inLog));
        bench.control(cmd::FnSendEvents, 0, static_cast<std::uint8_t>(c.requested));
        bench.settle(2000);
        ASSERT_EQ(static_cast<int>(bench.sinks.events.size()), c.delivered) << c.requested;
        for (int k = 0; k < c.delivered; ++k) {
            EXPECT_EQ(bench.sinks.events[static_cast<std::size_t>(k)].first, k + 1);
            EXPECT_EQ(bench.sinks.events[static_cast<std::size_t>(k)].second,
                      bench.module.eventLog()[static_cast<std::size_t>(k)]);
        }
        EXPECT_FALSE(bench.module.eventDownloadActive());
        EXPECT_EQ(bench.link.state.receiveState, ReceiveState::Idle);
    }
}

TEST(ModuleFirmware, WaitsForTheAcknowledgementAndRepeatsAnUnacknowledgedEvent) {
    SimBench bench;
    bench.login();
    bench.module.setEventLog(knownLog(4));
    bench.sinks.acknowledgeEvents = false;
    bench.control(cmd::FnSendEvents, 0, 4);
    ASSERT_EQ(bench.sinks.events.size(), 1u);
    EXPECT_EQ(bench.sinks.events[0].first, 1);

    bench.scheduler.advance(EventDownloadSession::kResendMs);
    ASSERT_EQ(bench.sinks.events.size(), 2u); // event 1 again, never event 2
    EXPECT_EQ(bench.sinks.events[1].first, 1);

    // A wrong number moves nothing on.
    bench.control(cmd::FnAcknowledgeEvent, 0, 2);
    EXPECT_EQ(bench.sinks.events.size(), 2u);
    bench.control(cmd::FnAcknowledgeEvent, 0, 1);
    ASSERT_EQ(bench.sinks.events.size(), 3u);
    EXPECT_EQ(bench.sinks.events[2].first, 2);

    // Event 2 has gone out once already, so this many further periods are enough to use up its
    // remaining sends and the last wait.
    bench.scheduler.advance(EventDownloadSession::kResendMs * EventDownloadSession::kMaxSends);
    EXPECT_FALSE(bench.module.eventDownloadActive()); // given up
    const std::size_t seen = bench.sinks.events.size();
    bench.scheduler.advance(10'000);
    EXPECT_EQ(bench.sinks.events.size(), seen);
}

TEST(ModuleFirmware, DefaultLogIsVariedAndHoldsValidRecords) {
    const std::vector<EventRecord> log = generateEventLog(1000, 7);
    ASSERT_EQ(log.size(), 1000u);
    EXPECT_EQ(generateEventLog(1000, 7), log);
    EXPECT_EQ(generateEventLog(2000).size(), 1000u);
    bool types[11] = {};
    std::set<std::uint8_t> outcomes;
    for (const EventRecord& r : log) {
        // This has to stop the test, because the type is the index into the eleven flags on the
        // next line.
        ASSERT_LE(r[17], 10);
        types[r[17]] = true;
        for (int i = 1; i <= 12; ++i)
            outcomes.insert(r[static_cast<std::size_t>(i)]);
        EXPECT_GE(r[27], 1);
        EXPECT_LE(r[27], 12);
        EXPECT_LE(r[29], 23);
        EXPECT_LE(r[30], 59);
        const int qualifier = r[21] >> 4;
        EXPECT_TRUE(qualifier == 1 || qualifier == 3);
    }
    for (bool seen : types)
        EXPECT_TRUE(seen);
    EXPECT_GE(outcomes.size(), 6u);
    EXPECT_TRUE(outcomes.count(channel::NotReported));
}

// Fields do not keep to byte borders. Qualifier 1 and code 0x130 become 0x11 0x30, and zone 0x001
// is moved up by half a byte, so bytes 24 and 25 hold 0x00 0x10. The year loses its century: 2009
// is stored as 9.
TEST(ModuleFirmware, EventRecordPacksTheContactIdFields) {
    EventFields f;
    f.account = 0x1234;
    f.messageType = 0x18;
    f.qualifier = 1;
    f.eventCode = 0x130;
    f.group = 0x01;
    f.zone = 0x001;
    f.type = 4;
    f.time = {2009, 3, 7, 14, 5, 9};
    const EventRecord r = makeEventRecord(f);
    EXPECT_EQ(r[17], 4);
    EXPECT_EQ(r[18], 0x12);
    EXPECT_EQ(r[19], 0x34);
    EXPECT_EQ(r[20], 0x18);
    EXPECT_EQ(r[21], 0x11);
    EXPECT_EQ(r[22], 0x30);
    EXPECT_EQ(r[23], 0x01);
    EXPECT_EQ(r[24], 0x00);
    EXPECT_EQ(r[25], 0x10);
    const std::uint8_t time[] = {9, 3, 7, 14, 5, 9};
    EXPECT_TRUE(std::equal(std::begin(time), std::end(time), r.begin() + 26));
}

TEST(ModuleFirmware, GarbageAndForeignFramesAreIgnored) {
    SimBench bench;
    bench.login();
    // 0x7B is '{' again, so the junk holds an empty pair of braces, a pair around three bytes, and
    // a stray byte at each end. The module must still find the next real frame.
    const std::uint8_t junk[] = {0x00, '{', '}', 0x7B, 1, 2, 3, '}', 0xFF};
    bench.line.sendFromHost(junk, sizeof junk);
    // A frame under another key decrypts to nonsense.
    LinkCipher foreign(QByteArray(16, 'k'), LinkCipher::Direction::Encrypt);
    const LinkFrame frame =
        frameBlock(foreign, CommandBlock::shortForm(cmd::Control, 0, {cmd::FnRelay, 1, 0, 0, 0}));
    bench.line.sendFromHost(frame.data(), frame.size());
    bench.settle();
    EXPECT_FALSE(bench.module.state().relay1);
    // The stream is still in step afterwards.
    EXPECT_EQ(bench.read(0), imageBlock(buildDefaultModuleImage(), 0));
}

} // namespace
} // namespace zalvo::sim::test
