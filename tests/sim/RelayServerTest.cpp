// The relay emulator and the module's relay side, in-process on loopback in real time: the
// test's PC client, the server and the module all run on this thread's event loop. Every wait
// has a deadline and fails the test when it passes.

#include "RelayTestClient.h"
#include "SimBench.h"

#include <DefaultModuleImage.h>
#include <ModuleIdentity.h>
#include <QtScheduler.h>
#include <RelayModuleClient.h>
#include <RelayServer.h>

#include <QHostAddress>

#include <algorithm>
#include <random>

namespace zalvo::sim::test {
namespace {

using relay::Id;
using relay::makeId;
using Answers = RelayTestClient::QueryAnswers;

// Upper limit in milliseconds for one wait. It has to stay well above the slowest thing a test
// waits for, such as the 200 ms reconnect interval, or a 40 ms query period followed by a 300 ms
// timeout.
constexpr Millis kWait = 3000;

// Baseline for the tests: those that need queries or delays take a copy and set these fields on
// it. The fixed seed makes whatever the relay draws from it repeat from run to run.
RelayServerOptions quietRelay() {
    RelayServerOptions options;
    options.settings = shippedRelaySettings();
    options.queryPeriod = 0;
    options.seed = 7;
    return options;
}

// A relay on a free loopback port and the record of what it reported.
struct RelayBench {
    // Port 0 lets the system pick a free port, so tests must ask `server.port()` for it. The event
    // handler captures `this`, which means a bench must stay where it was built and not be copied
    // or moved.
    explicit RelayBench(RelayServerOptions options = quietRelay()) : server(options) {
        QString error;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        server.setEventHandler([this](const RelayEvent& e) { events.push_back(e); });
    }

    // Client, server and module make progress while this runs the event loop, so a test must wait
    // before it looks at an effect of something it sent. False means the deadline passed, hence
    // the EXPECT or ASSERT around the calls.
    bool wait(const std::function<bool()>& done, Millis ms = kWait) {
        return scheduler.waitFor(ms, done);
    }
    // Returns once the relay holds a session for the id, so the caller can send at once. The
    // checks are EXPECT because ASSERT needs a function that returns void; on a failure the caller
    // still gets a client, just not a working one.
    std::unique_ptr<RelayTestClient> pc(int account, int unit = relay::kPcUnit) {
        auto client =
            std::make_unique<RelayTestClient>(shippedRelaySettings(), makeId(account, unit));
        EXPECT_TRUE(client->connectTo(scheduler, server.port()));
        EXPECT_TRUE(wait([&] { return server.hasSession(client->id()); }));
        return client;
    }
    // The relay answers a test of `client` (its earlier packets were all handled by then).
    bool tested(RelayTestClient& client) {
        // Compares with the count from before the send, so answers to earlier tests can't satisfy
        // the wait.
        const std::size_t before = client.testAnswers.size();
        client.sendTest({1, 2, 3});
        return wait([&] { return client.testAnswers.size() > before; });
    }
    // Finds the first drop recorded for `id`. Sessions that ended before they were identified are
    // passed over, as their event has no id to compare. The pointer leads into `events`, which may
    // reallocate when another event arrives, so use it before the next wait.
    const RelayEvent* drop(Id id) const {
        for (const RelayEvent& e : events)
            if (e.kind == RelayEvent::Kind::Dropped && e.identified && e.id == id)
                return &e;
        return nullptr;
    }

    QtScheduler scheduler;
    RelayServer server;
    std::vector<RelayEvent> events;
};

// An emulated module behind the relay.
struct RelayModule {
    // The firmware runs on the bench's scheduler, so the bench must be declared first and outlive
    // the module. As with `RelayBench::pc`, construction ends when the relay has the session, and
    // a ping sent right afterwards has somewhere to go.
    RelayModule(RelayBench& bench, int account, int unit, FirmwareOptions firmwareOptions)
        : firmware(bench.scheduler, testLinkKey(), std::move(firmwareOptions), {}),
          client(options(bench.server.port(), account, unit), firmware) {
        client.start();
        EXPECT_TRUE(bench.wait([&] { return bench.server.hasSession(client.id()); }));
    }
    RelayModule(RelayBench& bench, int account, int unit)
        : RelayModule(bench, account, unit, SimBench::quietFirmware()) {}

    // Static, so the reconnect test can configure a client without a bench. The short reconnect
    // interval leaves room for many attempts within one `kWait`.
    static RelayModuleOptions options(quint16 port, int account, int unit) {
        RelayModuleOptions o;
        o.settings = shippedRelaySettings();
        o.port = port;
        o.account = account;
        o.unit = unit;
        o.reconnectInterval = 200;
        return o;
    }

    // Order matters: the client is built on the firmware, so the firmware must be constructed
    // before it and destroyed after it.
    ModuleFirmware firmware;
    RelayModuleClient client;
};

// The program's link through the test's PC client.
struct PcLink {
    // Joins both directions: frames from the link's sender go out through `pc`, and the bytes `pc`
    // receives go into the link's decoder. The two lambdas hold references to `pc` and to this
    // object, so `pc` must be declared first, the link must not move, and no wait may run after
    // the link is gone.
    PcLink(RelayBench& bench, RelayTestClient& pc, Id module)
        : link(bench.scheduler, testLinkKey()), sinks(link) {
        pc.setModule(module);
        link.sender.setTransportSelector([&pc]() -> Transport* { return &pc; });
        link.decoder.setSinks({&sinks, &sinks, &sinks, &sinks, nullptr});
        pc.setReceiver(
            [this](const std::uint8_t* b, std::size_t n) { link.decoder.receive(b, n); });
    }
    // Sends the announcement first, then the block with the password. The block holds the
    // password, a 0 and then 0xFF to the end: four characters would fill bytes 0 to 3, the 0 would
    // be byte 4. The password must therefore be shorter than the payload. The wait looks for any
    // acceptance so far, so a second login on the same link would return without waiting for its
    // own.
    void login(RelayBench& bench) {
        link.sender.sendCommand(cmd::AnnouncePassword,
                                {cmd::PasswordLogin, 0xFF, 0xFF, 0xFF, 0xFF});
        CommandBlock::Payload payload;
        payload.fill(0xFF);
        std::copy(kTestPassword.begin(), kTestPassword.end(), payload.begin());
        payload[static_cast<std::size_t>(kTestPassword.size())] = 0;
        link.sender.sendPayloadCommand(cmd::PasswordBlock, payload);
        EXPECT_TRUE(bench.wait([&] { return sinks.accepted > 0; }));
    }

    LinkCore link;
    RecordingSinks sinks;
};

// Copies the plain packet, so the result stays valid when the packet goes away.
QByteArray bytesOf(const relay::Packet& p) {
    return QByteArray(reinterpret_cast<const char*>(p.bytes.data()), 16);
}

TEST(RelayServer, AnswersEveryTestWithTheSessionKeysAnswer) {
    RelayBench bench;
    for (const Id id : {makeId(1, relay::kPcUnit), makeId(0x123, relay::kPcUnit),
                        makeId(4095, 4095), makeId(7, 1)}) {
        SCOPED_TRACE(id);
        // The id keeps the unit in its low 12 bits and the account above them. makeId(4095, 4095)
        // fills both fields and splits back into 4095 and 4095, while makeId(7, 1) shows that a
        // unit other than the PC's is served as well.
        const auto pc = bench.pc(static_cast<int>(id >> 12), static_cast<int>(id & 0xFFF));
        std::vector<relay::Packet> tests;
        // All three go out before the first wait, and their bytes differ (0, 7 and 14 in the
        // second place), so an answer that was lost, repeated or out of order would fail the
        // comparison below.
        for (std::uint8_t i = 0; i < 3; ++i)
            tests.push_back(pc->sendTest({i, static_cast<std::uint8_t>(i * 7), 0x42}));
        ASSERT_TRUE(bench.wait([&] { return pc->testAnswers.size() == 3; }));
        // The expected answer is worked out here from the id's own session key. A relay that
        // answered under ConnectKey or under another client's key would give different bytes.
        const LinkCipher encrypt(relay::sessionKey(shippedRelaySettings().connectKey, id),
                                 LinkCipher::Direction::Encrypt);
        for (std::size_t i = 0; i < tests.size(); ++i) {
            const auto ab = relay::testAnswer(shippedRelaySettings(), encrypt, tests[i]);
            // An answer fills a whole wire packet: the two answer bytes in square brackets, then
            // zeros up to `kWireSize`.
            QByteArray expected(relay::kWireSize, '\0');
            expected[0] = '[';
            expected[1] = static_cast<char>(ab[0]);
            expected[2] = static_cast<char>(ab[1]);
            expected[3] = ']';
            EXPECT_EQ(pc->testAnswers[i].toHex(), expected.toHex()) << i;
        }
        EXPECT_TRUE(pc->isConnected());
    }
    const auto tests = std::count_if(bench.events.begin(), bench.events.end(), [](const auto& e) {
        return e.kind == RelayEvent::Kind::Tested;
    });
    // Four ids with three tests each.
    EXPECT_EQ(tests, 12);
}

TEST(RelayServer, AClientWithAnotherConnectKeyIsDroppedUnanswered) {
    RelayBench bench;
    relay::Settings other = shippedRelaySettings();
    // A single flipped bit is enough to make it a different key.
    other.connectKey[0] = static_cast<char>(other.connectKey[0] ^ 0x80);
    RelayTestClient pc(other, makeId(3, relay::kPcUnit));
    // Success here doesn't mean that the relay accepted the client, as this one never gets a
    // session. That is why `RelayBench::pc` also waits for `hasSession`.
    ASSERT_TRUE(pc.connectTo(bench.scheduler, bench.server.port()));
    pc.sendTest({1, 2, 3});
    // Waiting for the close first makes the next check final: no answer can arrive on a closed
    // connection.
    ASSERT_TRUE(bench.wait([&] { return pc.closed(); }));
    EXPECT_TRUE(pc.testAnswers.empty());
    EXPECT_FALSE(bench.server.hasSession(pc.id()));
    ASSERT_FALSE(bench.events.empty());
    EXPECT_EQ(bench.events.back().kind, RelayEvent::Kind::Dropped);
    EXPECT_TRUE(bench.events.back().reason.contains(QStringLiteral("ConnectKey")))
        << bench.events.back().reason.toStdString();
}

TEST(RelayServer, ProtocolBreaksDropOnlyTheSessionThatBrokeIt) {
    struct Case {
        const char* name;
        // Does the harm after the TCP connection is open.
        std::function<void(RelayTestClient&)> offend;
        const char* reason;
    };
    constexpr Id moduleId = makeId(1, 1);
    const Case cases[] = {
        {"first packet not a connect",
         [](RelayTestClient& c) {
             // Under ConnectKey, so it decrypts, but it is no connect packet.
             relay::Packet test = c.header(relay::Test, 0, 0, relay::None);
             const LinkCipher key(shippedRelaySettings().connectKey,
                                  LinkCipher::Direction::Encrypt);
             const relay::WirePacket w = relay::wrap(key, test);
             c.sendRaw(QByteArray(reinterpret_cast<const char*>(w.data()), relay::kWireSize));
         },
         "not a connect"},
        {"later packet under ConnectKey",
         [](RelayTestClient& c) {
             // The first connect opens the session and moves it to the session key. The second is
             // a well-formed packet, but under the key that no longer applies.
             c.sendConnect();
             c.sendConnect();
         },
         "session key"},
        {"spoofed source",
         [](RelayTestClient& c) {
             c.sendConnect();
             relay::Packet forged = c.header(relay::Ping, moduleId, 0, relay::PingKind, {9, 0, 0});
             forged.bytes[5] ^= 0x01; // unit 0xFEF of the same account
             c.send(forged);
         },
         "source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelayBench bench;
        RelayModule module(bench, 1, 1);
        const auto bystander = bench.pc(2);
        // The offender shares the module's account, so the relay would have grounds to forward its
        // forged ping. What stops the packet must be the check of its source.
        RelayTestClient offender(shippedRelaySettings(), makeId(1, relay::kPcUnit));
        ASSERT_TRUE(offender.open(bench.scheduler, bench.server.port()));
        c.offend(offender);
        ASSERT_TRUE(bench.wait([&] { return offender.closed(); }));
        // Searches by kind and not with `bench.drop`, which needs an identified session: the first
        // case breaks the protocol before it has connected. The bench is new for each case, so the
        // first drop is the offender's.
        const auto reason =
            std::find_if(bench.events.begin(), bench.events.end(),
                         [](const RelayEvent& e) { return e.kind == RelayEvent::Kind::Dropped; });
        ASSERT_NE(reason, bench.events.end());
        EXPECT_TRUE(reason->reason.contains(QString::fromLatin1(c.reason)))
            << reason->reason.toStdString();

        // The others go on; the module got nothing from the offender (the forged ping would
        // have reached it before this one).
        EXPECT_TRUE(bench.tested(*bystander));
        // Takes the same id as the offender, so it has to come after the offender's close.
        // Earlier, it would replace that session and blur the reason for the drop.
        const auto pc = bench.pc(1);
        pc->ping(moduleId, 1, 1);
        ASSERT_TRUE(bench.wait([&] { return !pc->pings.empty(); }));
        EXPECT_EQ(module.client.pingsAnswered(), 1);
        EXPECT_TRUE(module.client.isConnected());
    }
}

TEST(RelayServer, TheModuleServesTheProgramThroughTheRelay) {
    RelayBench bench;
    const Id moduleId = makeId(9, 3);
    RelayModule module(bench, 9, 3);
    const auto pc = bench.pc(9);
    PcLink pcLink(bench, *pc, moduleId);
    int framesSent = 0;
    // Installed before the first read, so the count covers all frames of this link and can be
    // compared with the module's own count at the end.
    pcLink.link.sender.setFrameObserver([&](const LinkFrame&) { ++framesSent; });

    const auto identity = readModuleBlock(pcLink.link, cmd::IdentityBlock, 15, 1);
    ASSERT_TRUE(identity);
    const auto text = composeModuleIdentity(*identity);
    ASSERT_TRUE(text);
    EXPECT_TRUE(isCompatibleModule(*text)) << text->toStdString();

    pcLink.login(bench);
    for (int block : {0, 17, 41})
        EXPECT_EQ(readModuleBlock(pcLink.link, static_cast<std::uint8_t>(block), 15, 1),
                  imageBlock(buildDefaultModuleImage(), block))
            << block;

    // As the program reads them: whole frames from the module to the account's PC.
    ASSERT_FALSE(pc->messages.empty());
    for (const auto& m : pc->messages) {
        EXPECT_EQ(m.header.kind(), relay::FromModule);
        EXPECT_EQ(m.header.source(), moduleId);
        EXPECT_EQ(m.header.destination(), pc->id());
        ASSERT_EQ(m.payload.size() % 18, 0);
        ASSERT_GT(m.payload.size(), 0);
        // One message may carry several 18-byte frames. With 36 bytes the braces must be at 0 and
        // 17, then at 18 and 35.
        for (qsizetype at = 0; at < m.payload.size(); at += 18) {
            EXPECT_EQ(m.payload[at], '{');
            EXPECT_EQ(m.payload[at + 17], '}');
        }
    }
    // Nothing is still on its way here, because the last read has returned with its answer. A
    // frame lost or doubled by the relay would make the counts differ.
    EXPECT_EQ(module.client.framesFromPc(), framesSent);
}

TEST(RelayServer, ANewerClientWithTheSameIdReplacesTheOlder) {
    RelayBench bench;
    const auto older = bench.pc(4);
    const auto newer = bench.pc(4);
    // `bench.pc` can't show the replacement, since its wait for a session with this id is already
    // met by the older one. The close of the older client is the proof.
    ASSERT_TRUE(bench.wait([&] { return older->closed(); }));
    const RelayEvent* drop = bench.drop(older->id());
    ASSERT_TRUE(drop);
    EXPECT_TRUE(drop->reason.contains(QStringLiteral("another client")));
    EXPECT_TRUE(bench.tested(*newer));
    // Both sessions share one id, so clearing away the older must not take the newer one's entry
    // with it.
    EXPECT_TRUE(bench.server.hasSession(newer->id()));
}

TEST(RelayServer, PingsReachTheModuleAndItsAnswerComesBack) {
    RelayBench bench;
    const Id moduleId = makeId(12, 40);
    RelayModule module(bench, 12, 40);
    const auto pc = bench.pc(12);
    struct Ping {
        std::uint8_t count, viewMode;
    };
    // Counts 0 and 255 are the ends of the byte, and the view modes differ from ping to ping, so a
    // module that answered with a stored value would be caught.
    const Ping pings[] = {{1, 0}, {2, 1}, {3, 7}, {0, 2}, {255, 0xFF}};
    for (const Ping& p : pings) {
        SCOPED_TRACE(int(p.count));
        const std::size_t before = pc->pings.size();
        pc->ping(moduleId, p.count, p.viewMode);
        ASSERT_TRUE(bench.wait([&] { return pc->pings.size() == before + 1; }));
        const relay::Packet& answer = pc->pings.back();
        EXPECT_EQ(answer.type(), relay::Ping);
        EXPECT_EQ(answer.kind(), relay::PingKind);
        EXPECT_EQ(answer.source(), moduleId);
        EXPECT_EQ(answer.destination(), pc->id());
        EXPECT_EQ(answer.length(), 0);
        EXPECT_EQ(answer.bytes[12], p.count);
        EXPECT_EQ(answer.bytes[13], p.viewMode);
        EXPECT_EQ(module.client.viewMode(), p.viewMode);
    }
    // A view-mode notice is taken, not answered: the ping after it is the next answer.
    pc->viewModeNotice(moduleId, 3);
    pc->ping(moduleId, 77, 3);
    ASSERT_TRUE(bench.wait([&] { return pc->pings.size() == std::size(pings) + 1; }));
    // Had the notice been answered, that answer would have been the sixth and ended the wait, and
    // the count here would not be 77.
    EXPECT_EQ(pc->pings.back().bytes[12], 77);
    EXPECT_EQ(module.client.pingsAnswered(), static_cast<int>(std::size(pings)) + 1);
}

TEST(RelayServer, TheViewModeTurnsTheModulesStatusPushesOnAndOff) {
    RelayBench bench;
    const Id moduleId = makeId(6, 2);
    FirmwareOptions firmware = SimBench::quietFirmware();
    // Short periods, so the two statuses awaited in each pushing step come well within the
    // deadline.
    firmware.shortStatusPeriod = 50;
    firmware.fullStatusPeriod = 250;
    RelayModule module(bench, 6, 2, firmware);
    const auto pc = bench.pc(6);
    PcLink pcLink(bench, *pc, moduleId);
    // Before the PC says what it shows, the module keeps quiet.
    EXPECT_FALSE(module.firmware.statusPushes());

    struct Step {
        bool byPing;
        std::uint8_t viewMode;
        bool pushes;
    };
    // In these steps pushes run when the lowest bit of the view mode is clear: 0 and 2 turn them
    // on, while 1, 3, 7 and 0xFF turn them off. Each step reverses the state before it, so one
    // that had no effect would fail. Pings and notices both appear in each direction.
    const Step steps[] = {
        {false, 0, true},  // status tab shown
        {false, 1, false}, // status tab hidden
        {true, 2, true},   // details hidden, status tab shown
        {false, 3, false}, {true, 0, true},     {false, 7, false}, // a transfer runs
        {false, 0, true},  {true, 0xFF, false},                    // the PC leaves
    };
    std::uint8_t count = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(int(s.viewMode));
        if (s.byPing)
            pc->ping(moduleId, ++count, s.viewMode);
        else
            pc->viewModeNotice(moduleId, s.viewMode);
        ASSERT_TRUE(bench.wait([&] { return module.client.viewMode() == s.viewMode; }));
        EXPECT_EQ(module.firmware.statusPushes(), s.pushes);
        if (s.pushes) {
            const std::size_t before = pcLink.sinks.statuses.size();
            // Two more and not one, as a single status might have been under way already when the
            // count was taken.
            EXPECT_TRUE(bench.wait([&] { return pcLink.sinks.statuses.size() >= before + 2; }));
        }
    }
}

TEST(RelayServer, QueriesKeepOnlyASessionThatAnswersThemReversed) {
    struct Case {
        Answers answers;
        const char* dropReason; // null: the session lives on
    };
    const Case cases[] = {
        {Answers::Reversed, nullptr},
        {Answers::Wrong, "wrong query answer"},
        {Answers::None, "no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answers));
        RelayServerOptions options = quietRelay();
        options.queryPeriod = 40;
        options.queryTimeout = 300;
        RelayBench bench(options);
        // Built by hand and not with `bench.pc`, because the way of answering must be set before
        // the connection opens and the first query can arrive.
        RelayTestClient pc(shippedRelaySettings(), makeId(8, relay::kPcUnit));
        pc.answerQueries(c.answers);
        ASSERT_TRUE(pc.connectTo(bench.scheduler, bench.server.port()));
        if (c.dropReason) {
            ASSERT_TRUE(bench.wait([&] { return pc.closed(); }));
            // The relay asks nothing new while a query is open. In the silent case the 300 ms
            // timeout spans seven periods of 40 ms, and still there is one query.
            EXPECT_EQ(pc.queries.size(), 1u);
            const RelayEvent* drop = bench.drop(pc.id());
            ASSERT_TRUE(drop);
            EXPECT_TRUE(drop->reason.contains(QString::fromLatin1(c.dropReason)))
                << drop->reason.toStdString();
            continue;
        }
        // A fourth query means that the session outlived its answers to the first three.
        ASSERT_TRUE(bench.wait([&] { return pc.queries.size() >= 4; }));
        EXPECT_TRUE(bench.tested(pc));
        EXPECT_TRUE(pc.isConnected());
        for (const relay::Packet& q : pc.queries) {
            EXPECT_EQ(q.type(), relay::Query);
            EXPECT_EQ(q.destination(), pc.id());
        }
        // Six fresh bytes each time, or an old answer would do.
        EXPECT_NE(bytesOf(pc.queries[0]).mid(9, 6), bytesOf(pc.queries[1]).mid(9, 6));
    }
}

TEST(RelayServer, GarbageCostsAtMostTheSessionThatSentIt) {
    RelayBench bench;
    const auto pc = bench.pc(5);

    // Noise without a brace: the relay slides over it and finds the next packet.
    QByteArray noise;
    // '{' is 123, so i = 123, 374, 625 and 876 would each give one; those places get 0 instead.
    for (int i = 0; i < 1000; ++i)
        noise.append(static_cast<char>(i % 251 == '{' ? 0 : i % 251));
    pc->sendRaw(noise);
    EXPECT_TRUE(bench.tested(*pc));

    // Half a packet, then nothing: the relay waits for the rest without holding anyone up.
    const QByteArray test = pc->wire(pc->header(relay::Test, 0, 0, relay::None, {4, 5, 6}));
    pc->sendRaw(test.left(9));

    // A stranger sends random bytes, another half a connect packet and nothing more.
    std::mt19937 random(11);
    // The fixed seed gives the same junk on each run. Two given bytes at a fixed distance match by
    // chance about once in 65536 places, so 262144 bytes should hold around four windows with both
    // braces in place.
    QByteArray junk;
    for (int i = 0; i < 256 * 1024; ++i)
        junk.append(static_cast<char>(random()));
    RelayTestClient stranger(shippedRelaySettings(), makeId(5, 1));
    ASSERT_TRUE(stranger.open(bench.scheduler, bench.server.port()));
    stranger.sendRaw(junk);
    RelayTestClient halfway(shippedRelaySettings(), makeId(5, 2));
    ASSERT_TRUE(halfway.open(bench.scheduler, bench.server.port()));
    halfway.sendRaw(QByteArray(1, '{') + QByteArray(8, 'x'));

    const auto bystander = bench.pc(6);
    EXPECT_TRUE(bench.tested(*bystander));
    // Taken while the split test is still incomplete. Sending the rest must add exactly one
    // answer, which shows that the relay kept the first nine bytes while it served the others.
    const std::size_t answered = pc->testAnswers.size();
    pc->sendRaw(test.mid(9));
    EXPECT_TRUE(bench.wait([&] { return pc->testAnswers.size() == answered + 1; }));
    EXPECT_TRUE(pc->isConnected());
    // Somewhere in its junk a framed window failed to decrypt as a connect packet.
    EXPECT_TRUE(bench.wait([&] { return stranger.closed(); }));
}

TEST(RelayServer, PassesDataOnlyBetweenTheIdsOfOneAccount) {
    RelayBench bench;
    const Id moduleId = makeId(1, 1);
    RelayModule module(bench, 1, 1);
    const auto stranger = bench.pc(2);
    stranger->setModule(moduleId);
    stranger->ping(moduleId, 1, 0);
    stranger->writeFrame(
        LinkFrame{'{', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, '}'});
    // The relay handles one client's packets in order, so its answer to this test comes after it
    // has dealt with the ping and the frame.
    ASSERT_TRUE(bench.tested(*stranger)); // the relay has dealt with both by now

    // Anything forwarded to the module would have reached it before this ping.
    const auto owner = bench.pc(1);
    owner->ping(moduleId, 2, 0);
    ASSERT_TRUE(bench.wait([&] { return !owner->pings.empty(); }));
    EXPECT_EQ(module.client.pingsAnswered(), 1);
    // The owner sends a ping but no frame, so a frame counted here could have come from the
    // stranger alone.
    EXPECT_EQ(module.client.framesFromPc(), 0);
    EXPECT_TRUE(stranger->pings.empty());
    // Data for another account is discarded without ending the session, unlike the protocol breaks
    // above.
    EXPECT_TRUE(stranger->isConnected());
}

TEST(RelayServer, DelayHoldsEveryForwardedPacketAndKeepsTheirOrder) {
    RelayServerOptions options = quietRelay();
    // With a range, a later packet may draw a shorter delay than the one before it, say 60 ms
    // after 120 ms. Twenty pings in a row give such a packet many chances to overtake.
    options.minDelay = 60;
    options.maxDelay = 120;
    RelayBench bench(options);
    const Id moduleId = makeId(3, 3);
    RelayModule module(bench, 3, 3);
    const auto pc = bench.pc(3);

    const Millis sent = bench.scheduler.now();
    for (std::uint8_t count = 1; count <= 20; ++count)
        pc->ping(moduleId, count, 1);
    ASSERT_TRUE(bench.wait([&] { return pc->pings.size() == 20; }));
    const Millis roundTrip = bench.scheduler.now() - sent;
    // Two forwarded legs of at least 60 ms each.
    EXPECT_GE(roundTrip, 120);
    // The pings were counted from 1, so the answer at index 0 must carry 1 and the one at index 19
    // must carry 20.
    for (std::size_t i = 0; i < pc->pings.size(); ++i)
        EXPECT_EQ(pc->pings[i].bytes[12], i + 1);
}

// The test answer crosses the same GPRS path as any packet.
TEST(RelayServer, DelayHoldsTheTestAnswerToo) {
    RelayServerOptions options = quietRelay();
    // Equal limits make the delay a fixed 150 ms. The relay answers the test itself, so the bound
    // below is a single delay and not two legs as for a ping.
    options.minDelay = 150;
    options.maxDelay = 150;
    RelayBench bench(options);
    const auto pc = bench.pc(3);
    const Millis sent = bench.scheduler.now();
    pc->sendTest({1, 2, 3});
    ASSERT_TRUE(bench.wait([&] { return !pc->testAnswers.empty(); }));
    EXPECT_GE(bench.scheduler.now() - sent, 150);
}

TEST(RelayModuleClient, ComesBackWhenTheRelayDoes) {
    QtScheduler scheduler;
    // No `RelayBench` here: the server has to be destroyed and built anew while the scheduler and
    // the module live on.
    auto server = std::make_unique<RelayServer>(quietRelay());
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0, nullptr));
    const quint16 port = server->port();
    ModuleFirmware firmware(scheduler, testLinkKey(), SimBench::quietFirmware(), {});
    RelayModuleClient client(RelayModule::options(port, 2, 9), firmware);
    client.start();
    ASSERT_TRUE(scheduler.waitFor(kWait, [&] { return server->hasSession(client.id()); }));
    {
        RelayTestClient pc(shippedRelaySettings(), client.pcId());
        ASSERT_TRUE(pc.connectTo(scheduler, port));
        // Turns the pushes on, so that finding them off after the relay has gone says something.
        // The block ends the PC client before the server is taken down.
        pc.viewModeNotice(client.id(), 0);
        ASSERT_TRUE(scheduler.waitFor(kWait, [&] { return firmware.statusPushes(); }));
    }

    server.reset();
    ASSERT_TRUE(scheduler.waitFor(kWait, [&] { return !client.isConnected(); }));
    EXPECT_FALSE(firmware.statusPushes()); // nobody watches any more

    // Back on the same port, the module finds it again.
    server = std::make_unique<RelayServer>(quietRelay());
    QString error;
    // The module's port was fixed in its options, so the new server must listen on that one and
    // not on any free port.
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost, port, &error)) << error.toStdString();
    ASSERT_TRUE(scheduler.waitFor(kWait, [&] { return server->hasSession(client.id()); }));
    // One connect for each server: the first, and the return.
    EXPECT_EQ(client.connects(), 2);
}

} // namespace
} // namespace zalvo::sim::test
