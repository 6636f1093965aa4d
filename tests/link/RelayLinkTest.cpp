// The relay link (the PC side of the relay server) against a scripted relay in virtual time:
// session and test exchange, framing of the module's data both ways, pings, keep-alives, test
// packets, queries and every wait's end.

#include <Configuration.h>
#include <LinkCore.h>
#include <TGPRS.h>
#include <VirtualScheduler.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using namespace zalvo;
using relay::Packet;

namespace {

relay::Settings shippedSettings() {
    return *relay::Settings::from(Configuration::defaults(), nullptr);
}

constexpr int kAccount = 0x123;
constexpr int kUnit = 0x0A7;
constexpr relay::Id kModule = relay::makeId(kAccount, kUnit);
constexpr relay::Id kPc = relay::makeId(kAccount, relay::kPcUnit);

// A relay on the far side of the socket: decrypts what the link sends and answers as told.
class ScriptedRelay final : public RelaySocket {
public:
    explicit ScriptedRelay(VirtualScheduler& scheduler) : scheduler_(scheduler) {}

    bool acceptSession = true;
    // The relay's machine refuses the connection (nothing listens on the port).
    bool refuseSession = false;
    bool answerTest = true;
    bool answerPings = true;
    Millis answerDelay = 40;
    Millis acceptDelay = 20;
    // Hostile relays: one that ends the session this long after taking it (0: in the same
    // event), one that ends it this long after its test answer.
    Millis closeAfterAccept = -1;
    Millis closeAfterAnswer = -1;

    bool reading = true;
    qint64 unsent = 0;
    int flushes = 0;

    QStringList connects;
    std::vector<QByteArray> writes; // each socket write as it was made
    std::vector<Packet> packets;    // every packet the link sent, decrypted
    int closes = 0;

    void setEvents(Events events) override { events_ = std::move(events); }
    void connectToHost(const QString& address, quint16 port) override {
        connects << QStringLiteral("%1:%2").arg(address).arg(port);
        encrypt_.reset(); // a new session starts with a connect packet
        decrypt_.reset();
        if (refuseSession) {
            // As the socket reports it: the closed state first, the reason after it.
            later(acceptDelay, [this] {
                events_.closedState();
                events_.connectFailed(QStringLiteral("Connection refused"));
            });
            return;
        }
        if (!acceptSession)
            return;
        later(acceptDelay, [this] {
            up_ = true;
            events_.sessionConnected();
            if (closeAfterAccept == 0 && up_)
                dropSession();
        });
        if (closeAfterAccept > 0)
            later(acceptDelay + closeAfterAccept, [this] {
                if (up_)
                    dropSession();
            });
    }
    void close() override {
        ++closes;
        if (up_) {
            up_ = false;
            events_.sessionClosed();
            events_.closedState();
        }
    }
    qint64 unsentBytes() const override { return unsent; }
    void flush(int) override { ++flushes; }
    void send(const QByteArray& bytes) override {
        writes.push_back(bytes);
        // A relay that stopped reading: the bytes pile up on our side.
        if (!reading) {
            unsent += bytes.size();
            return;
        }
        for (qsizetype at = 0; at + relay::kWireSize <= bytes.size(); at += relay::kWireSize)
            receive(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at);
    }

    // The relay's side of the wire.
    void deliver(const QByteArray& bytes) {
        later(answerDelay, [this, bytes] {
            if (up_) // a closed socket brings nothing more
                events_.dataAvailable(bytes);
        });
    }
    void deliver(const Packet& p) { deliver(wire(p)); }
    QByteArray wire(const Packet& p) const {
        const relay::WirePacket w = relay::wrap(*encrypt_, p);
        return QByteArray(reinterpret_cast<const char*>(w.data()), relay::kWireSize);
    }
    void dropSession() {
        up_ = false;
        events_.sessionClosed();
        events_.closedState();
    }
    std::vector<Packet> sentOfType(std::uint8_t type) const {
        std::vector<Packet> out;
        for (const Packet& p : packets) {
            if (p.type() == type)
                out.push_back(p);
        }
        return out;
    }

private:
    void later(Millis ms, std::function<void()> work) {
        auto timer = scheduler_.createTimer(ms, std::move(work), true);
        timer->start();
        timers_.push_back(std::move(timer));
    }

    void receive(const std::uint8_t* w) {
        if (!encrypt_) { // the connect packet, under ConnectKey
            const LinkCipher connect(shippedSettings().connectKey, LinkCipher::Direction::Decrypt);
            const auto p = relay::unwrap(connect, w);
            ASSERT_TRUE(p.has_value());
            ASSERT_EQ(p->type(), relay::Connect);
            const QByteArray key = relay::sessionKey(shippedSettings().connectKey, p->source());
            encrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Encrypt);
            decrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Decrypt);
            packets.push_back(*p);
            return;
        }
        const auto p = relay::unwrap(*decrypt_, w);
        ASSERT_TRUE(p.has_value()) << "every packet decrypts under the session key";
        packets.push_back(*p);
        if (p->type() == relay::Test && answerTest) {
            const auto answer = relay::testAnswer(shippedSettings(), *encrypt_, *p);
            QByteArray bytes(18, '\0');
            const auto plain = relay::testAnswerWire(answer);
            std::copy(plain.begin(), plain.end(), bytes.begin());
            if (closeAfterAnswer == 0) { // the answer and the end in one event
                later(answerDelay, [this, bytes] {
                    events_.dataAvailable(bytes);
                    dropSession();
                });
                return;
            }
            deliver(bytes);
            if (closeAfterAnswer > 0)
                later(answerDelay + closeAfterAnswer, [this] {
                    if (up_)
                        dropSession();
                });
        }
        if (p->type() == relay::Ping && p->kind() == relay::PingKind && answerPings)
            deliver(Packet::header(relay::Ping, 0, kModule, kPc, 0, relay::PingKind,
                                   {p->bytes[12], p->bytes[13], 0}));
    }

    VirtualScheduler& scheduler_;
    Events events_;
    bool up_ = false;
    std::unique_ptr<LinkCipher> encrypt_;
    std::unique_ptr<LinkCipher> decrypt_;
    std::vector<std::unique_ptr<Timer>> timers_;
};

class RecordingView final : public RelayLinkView {
public:
    void postGprsLine(const QString& text) override { gprs << text; }
    void addGprsLine(const QString& text) override { gprs << text; }
    void postStateLine(const QString& text) override { state << text; }
    // The identifier stands for the text; the texts with a place for the address or the
    // reason keep it.
    QString catalogueText(const char* id) const override {
        const QString text = QString::fromLatin1(id);
        return text == QStringLiteral("lbTXT_GPRS_CONNECTED_TO") ||
                       text == QStringLiteral("lbTXT_GPRS_CONNECT_FAILED")
                   ? text + QStringLiteral(" %1")
                   : text;
    }
    void setUsbIcon(int shown) override { icon = shown; }
    void showNoLink() override { icon = ConnectionView::IconNone; }
    std::uint8_t currentViewMode() const override { return viewMode; }

    QStringList gprs;
    QStringList state;
    int icon = 0;
    std::uint8_t viewMode = 3;
};

struct Bench {
    Bench()
        : link(scheduler, QByteArray(16, 'k')), relaySocket(scheduler),
          gprs(scheduler, link, relaySocket, shippedSettings(), view) {
        gprs.setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
            received.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
        });
        gprs.setOnSessionLost([this] { lostAt.push_back(scheduler.now()); });
    }
    bool connect() { return gprs.connectToServer(QStringLiteral("127.0.0.1"), kAccount, kUnit); }

    VirtualScheduler scheduler;
    LinkCore link;
    ScriptedRelay relaySocket;
    RecordingView view;
    TGPRS gprs;
    QByteArray received;
    std::vector<Millis> lostAt; // when a connected session was reported lost
};

TEST(RelayLink, ConnectProvesTheSessionAndKeepsItAlive) {
    Bench b;
    ASSERT_TRUE(b.connect());
    EXPECT_EQ(b.relaySocket.connects, QStringList{QStringLiteral("127.0.0.1:3333")});
    EXPECT_EQ(b.view.gprs, (QStringList{QStringLiteral("lbTXT_CONNECTING_TO_SERVER\n"),
                                        QStringLiteral("lbTXT_GPRS_CONNECTED_TO 127.0.0.1"),
                                        QStringLiteral("lbTXT_TEST_ANSWER_OK\n"),
                                        QStringLiteral("lbTXT_GPRS_CONNECTED")}));
    EXPECT_EQ(b.gprs.clientId(), kPc);
    EXPECT_EQ(b.gprs.moduleId(), kModule);
    ASSERT_EQ(b.relaySocket.packets.size(), 2u);
    EXPECT_EQ(b.relaySocket.packets[0].type(), relay::Connect);
    EXPECT_EQ(b.relaySocket.packets[0].counter(), 0);
    EXPECT_EQ(b.relaySocket.packets[1].type(), relay::Test);
    EXPECT_EQ(b.relaySocket.packets[1].counter(), 1);

    // The first keep-alive (ping and view-mode notice) half a second later, then every 10 s.
    const Millis proven = b.scheduler.now();
    // (The 250 ms keep-alive timer runs from the start, so "about" is 250 to 500 ms.)
    b.scheduler.advance(200);
    EXPECT_TRUE(b.relaySocket.sentOfType(relay::Ping).empty());
    b.scheduler.advance(350);
    auto pings = b.relaySocket.sentOfType(relay::Ping);
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0].kind(), relay::PingKind);
    EXPECT_EQ(pings[0].destination(), kModule);
    EXPECT_EQ(pings[0].bytes[13], 3) << "the view mode";
    EXPECT_EQ(pings[1].kind(), relay::None);
    EXPECT_EQ(pings[1].bytes[13], 3);
    b.scheduler.advance(proven + 10500 - b.scheduler.now());
    EXPECT_EQ(b.relaySocket.sentOfType(relay::Ping).size(), 4u);
    EXPECT_EQ(b.view.state.size(), 2) << "two ping answers";
    EXPECT_TRUE(b.view.state[0].startsWith(
        QStringLiteral("PING Received  ID=1 ,  3  Response Time=00:00.040 ")))
        << b.view.state[0].toStdString();
}

TEST(RelayLink, FailedConnectionsEndAfterTheirWaits) {
    {
        Bench b;
        b.relaySocket.acceptSession = false;
        const Millis start = b.scheduler.now();
        EXPECT_FALSE(b.connect());
        EXPECT_NEAR(b.scheduler.now() - start, 200 + 20000, 200);
        EXPECT_EQ(b.view.gprs.last(), QStringLiteral("lbTXT_GPRS_CONNECT_TIMEOUT"));
    }
    {
        Bench b;
        b.relaySocket.answerTest = false;
        const Millis start = b.scheduler.now();
        EXPECT_FALSE(b.connect());
        EXPECT_NEAR(b.scheduler.now() - start, 200 + 20 + 20000, 300);
        EXPECT_EQ(b.view.gprs.last(), QStringLiteral("lbTXT_GPRS_CONNECTED_TO 127.0.0.1"))
            << "no line";
    }
    {
        // A refused connection is said at once, with its reason, not after the whole wait.
        Bench b;
        b.relaySocket.refuseSession = true;
        const Millis start = b.scheduler.now();
        EXPECT_FALSE(b.connect());
        EXPECT_LE(b.scheduler.now() - start, 200 + 20 + 200);
        EXPECT_EQ(b.view.gprs.last(),
                  QStringLiteral("lbTXT_GPRS_CONNECT_FAILED Connection refused"));
        EXPECT_FALSE(b.view.gprs.contains(QStringLiteral("lbTXT_GPRS_CONNECT_TIMEOUT")));
    }
    {
        // Shutting down ends the waits at once.
        Bench b;
        b.relaySocket.acceptSession = false;
        auto closing = b.scheduler.createTimer(
            1000, [&] { b.gprs.setClosing(); }, true);
        closing->start();
        const Millis start = b.scheduler.now();
        EXPECT_FALSE(b.connect());
        EXPECT_LE(b.scheduler.now() - start, 1100);
    }
}

TEST(RelayLink, AFrameGoesOutAsHeaderAndTailInOneWrite) {
    Bench b;
    ASSERT_TRUE(b.connect());
    LinkFrame frame{};
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(0x40 + i);
    frame[0] = '{';
    frame[17] = '}';
    b.relaySocket.writes.clear();
    b.relaySocket.packets.clear();
    EXPECT_EQ(b.gprs.writeFrame(frame), 18);
    ASSERT_EQ(b.relaySocket.writes.size(), 1u);
    EXPECT_EQ(b.relaySocket.writes[0].size(), 36);
    ASSERT_EQ(b.relaySocket.packets.size(), 2u);
    const Packet& header = b.relaySocket.packets[0];
    EXPECT_EQ(header.type(), relay::DataHeader);
    EXPECT_EQ(header.counter(), 2);
    EXPECT_EQ(header.source(), kPc);
    EXPECT_EQ(header.destination(), kModule);
    EXPECT_EQ(header.length(), 16);
    EXPECT_EQ(header.kind(), relay::FromPc);
    EXPECT_TRUE(std::equal(frame.begin() + 1, frame.begin() + 4, header.bytes.begin() + 12));
    const Packet& tail = b.relaySocket.packets[1];
    EXPECT_EQ(tail.type(), relay::DataEnd);
    EXPECT_TRUE(std::equal(frame.begin() + 4, frame.begin() + 17, tail.bytes.begin() + 2));
    EXPECT_EQ(b.gprs.packetCounter(), 4) << "the tail counts too";
    EXPECT_EQ(b.gprs.keepAliveCountdown(), 40);

    // A frame without its closing brace: nothing sent, the test countdown still restarts.
    b.relaySocket.writes.clear();
    b.scheduler.advance(5000);
    frame[17] = ']';
    EXPECT_EQ(b.gprs.writeFrame(frame), 0);
    EXPECT_EQ(b.gprs.testCountdown(), 30);
    for (const QByteArray& write : b.relaySocket.writes)
        EXPECT_NE(write.size(), 36);
}

TEST(RelayLink, TheModulesMessagesReachTheDecoderWhole) {
    Bench b;
    ASSERT_TRUE(b.connect());
    b.relaySocket.answerPings = false; // no ping answer between a header and its tails
    const auto message = [](int length) {
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes.append(static_cast<char>(0x80 + i));
        return bytes;
    };
    struct Case {
        int length;
        relay::Id source;
        bool delivered;
    };
    // A message from another id is dropped with all its tails.
    const Case cases[] = {{16, kModule, true},
                          {29, kModule, true},
                          {18, kModule, true},
                          {16, kModule ^ 0x000100, false},
                          {29, kModule ^ 0x010000, false},
                          {16, kModule, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        b.received.clear();
        std::uint8_t counter = 0;
        const auto packets =
            relay::dataPackets(counter, c.source, kPc, relay::FromModule, message(c.length));
        // Every packet but the last delivers nothing on its own.
        for (std::size_t i = 0; i + 1 < packets.size(); ++i) {
            b.relaySocket.deliver(packets[i]);
            b.scheduler.advance(100);
            EXPECT_TRUE(b.received.isEmpty());
        }
        b.relaySocket.deliver(packets.back());
        b.scheduler.advance(100);
        EXPECT_EQ(b.received, c.delivered ? message(c.length) : QByteArray());
    }

    // A tail bringing more than announced stores only up to the announced length.
    b.received.clear();
    std::uint8_t counter = 0;
    auto packets = relay::dataPackets(counter, kModule, kPc, relay::FromModule, message(29));
    packets[0].bytes[10] = 20;
    for (const Packet& p : packets)
        b.relaySocket.deliver(p);
    b.scheduler.advance(100);
    EXPECT_EQ(b.received, message(20));

    // Noise between packets is slid over.
    b.received.clear();
    packets = relay::dataPackets(counter, kModule, kPc, relay::FromModule, message(16));
    b.relaySocket.deliver(QByteArray("\x00{}{\x7b garbage}", 14) + b.relaySocket.wire(packets[0]) +
                          QByteArray(5, '}') + b.relaySocket.wire(packets[1]));
    b.scheduler.advance(100);
    EXPECT_EQ(b.received, message(16));
}

TEST(RelayLink, PingsQueriesAndTestPackets) {
    Bench b;
    ASSERT_TRUE(b.connect());
    b.scheduler.advance(1000);

    // A ping answer from another id is not one.
    b.relaySocket.answerPings = false;
    b.view.state.clear();
    b.relaySocket.deliver(
        Packet::header(relay::Ping, 0, kModule ^ 1, kPc, 0, relay::PingKind, {12, 3, 0}));
    b.scheduler.advance(300);
    EXPECT_TRUE(b.view.state.isEmpty());

    // The response time: 0.25 s after the ping.
    b.gprs.sendPing(0);
    b.relaySocket.answerDelay = 250;
    b.relaySocket.deliver(
        Packet::header(relay::Ping, 0, kModule, kPc, 0, relay::PingKind, {12, 3, 0}));
    b.scheduler.advance(300);
    EXPECT_EQ(b.view.state, QStringList{QStringLiteral("PING Received  ID=12 ,  3  Response "
                                                       "Time=00:00.250 ")});
    b.relaySocket.answerDelay = 40;

    // A query is answered with its six bytes reversed.
    Packet query = Packet::header(relay::Query, 0, 0, kPc, 0, 0);
    for (int i = 0; i < 6; ++i)
        query.bytes[static_cast<std::size_t>(9 + i)] = static_cast<std::uint8_t>(i + 1);
    b.relaySocket.deliver(query);
    b.scheduler.advance(100);
    const auto answers = b.relaySocket.sentOfType(relay::QueryAnswer);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].source(), kPc);
    EXPECT_EQ(answers[0].destination(), 0u);
    EXPECT_EQ(
        std::vector<std::uint8_t>(answers[0].bytes.begin() + 9, answers[0].bytes.begin() + 15),
        (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));

    // Every ping sets the test countdown back to 30 s; at its end a test packet goes out.
    b.gprs.sendPing(0);
    EXPECT_EQ(b.gprs.testCountdown(), 30);
    const std::size_t tests = b.relaySocket.sentOfType(relay::Test).size();
    for (int second = 0; second < 29; ++second)
        b.gprs.decreaseTimerTimer();
    EXPECT_EQ(b.relaySocket.sentOfType(relay::Test).size(), tests);
    b.gprs.decreaseTimerTimer();
    EXPECT_EQ(b.relaySocket.sentOfType(relay::Test).size(), tests + 1);
    EXPECT_EQ(b.gprs.testCountdown(), 30);
}

TEST(RelayLink, AnnouncingTheViewModeAndProbingWaitForTheModule) {
    Bench b;
    // The announce's own waits, without the silence limit (which ends a session silent for
    // three keep-alives, 30 s, before the seven 5 s waits are over).
    b.gprs.setSilenceLimit(0);
    ASSERT_TRUE(b.connect());
    EXPECT_TRUE(b.gprs.announceViewMode(7));
    EXPECT_EQ(b.relaySocket.sentOfType(relay::Ping).back().bytes[13], 7);

    b.relaySocket.answerPings = false;
    Millis start = b.scheduler.now();
    EXPECT_FALSE(b.gprs.announceViewMode(7));
    EXPECT_NEAR(b.scheduler.now() - start, 7 * 5000, 500) << "six attempts and the last one";

    start = b.scheduler.now();
    b.gprs.probeRelay();
    EXPECT_NEAR(b.scheduler.now() - start, 600 + 30 * 200, 300);
    b.relaySocket.answerPings = true;
    start = b.scheduler.now();
    b.gprs.probeRelay();
    EXPECT_LE(b.scheduler.now() - start, 1000);
}

TEST(RelayLink, DisconnectSaysGoodbyeAndALostSessionIsLogged) {
    Bench b;
    ASSERT_TRUE(b.connect());
    b.relaySocket.packets.clear();
    b.gprs.disconnectFromServer();
    const auto pings = b.relaySocket.sentOfType(relay::Ping);
    ASSERT_GE(pings.size(), 2u);
    EXPECT_EQ(pings[0].bytes[13], 0xFF);
    EXPECT_EQ(pings[1].bytes[13], 0xFF);
    EXPECT_FALSE(b.gprs.sessionConnected());
    EXPECT_EQ(b.view.gprs.last(), QStringLiteral("lbTXT_GPRS_DISCONNECTED\n"));
    EXPECT_EQ(b.view.icon, ConnectionView::IconNone);

    ASSERT_TRUE(b.connect());
    b.relaySocket.dropSession();
    EXPECT_FALSE(b.gprs.sessionConnected());
    LinkFrame frame{};
    frame[0] = '{';
    frame[17] = '}';
    b.relaySocket.writes.clear();
    EXPECT_EQ(b.gprs.writeFrame(frame), 0);
    b.scheduler.advance(60000);
    EXPECT_TRUE(b.relaySocket.writes.empty()) << "no keep-alive or test on a lost session";
}

TEST(RelayLink, PingResponseTimeFormat) {
    const std::pair<Millis, const char*> cases[] = {{250, "00:00.250 "},
                                                    {61005, "01:01.005 "},
                                                    {59 * 60000 + 59999, "59:59.999 "},
                                                    {60 * 60000, "00:00.000 "},
                                                    {61 * 60000 + 5000, "01:05.000 "},
                                                    {125 * 60000 + 1, "05:00.001 "}};
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(pingResponseTime(elapsed), QString::fromLatin1(text)) << elapsed;
}

// A relay that ends the session at any moment of the connect, before or after the test
// answer: the connect reports a session only while it is up, and a session that goes after
// the connect reported it is reported lost, once.
TEST(RelayLink, ASessionLostAtAnyMomentIsNoConnection) {
    struct Case {
        const char* name;
        Millis closeAfterAccept;
        Millis closeAfterAnswer;
    };
    const Case cases[] = {{"before the connect packet", 0, -1}, {"right after the accept", 5, -1},
                          {"before the test answer", 30, -1},   {"with the test answer", -1, 0},
                          {"30 ms after the answer", -1, 30},   {"80 ms after the answer", -1, 80},
                          {"2 s after the answer", -1, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.relaySocket.closeAfterAccept = c.closeAfterAccept;
        b.relaySocket.closeAfterAnswer = c.closeAfterAnswer;
        const Millis start = b.scheduler.now();
        const bool connected = b.connect();
        EXPECT_EQ(connected, b.gprs.sessionConnected()) << "reported as it stands";
        EXPECT_LT(b.scheduler.now() - start, 1000) << "noticed at once, not after 20 s";
        EXPECT_FALSE(b.view.gprs.contains(QStringLiteral("lbTXT_GPRS_CONNECT_TIMEOUT")));
        b.scheduler.advance(3000);
        EXPECT_FALSE(b.gprs.sessionConnected());
        EXPECT_EQ(b.lostAt.size(), connected ? 1u : 0u);
        EXPECT_EQ(b.view.gprs.last(), QStringLiteral("lbTXT_GPRS_DISCONNECTED\n"));
        EXPECT_EQ(b.view.icon, ConnectionView::IconNone);
    }
}

// A disconnect while the connect waits (the user went over to USB) ends the connect at once,
// without a line, and a session that comes up after that is closed, not kept.
TEST(RelayLink, ADisconnectDuringTheConnectCancelsIt) {
    for (const bool sessionUp : {false, true}) {
        SCOPED_TRACE(sessionUp ? "waiting for the test answer" : "waiting for the session");
        Bench b;
        b.relaySocket.acceptDelay = sessionUp ? 20 : 3000;
        b.relaySocket.answerTest = false;
        auto cancel = b.scheduler.createTimer(
            1000, [&] { b.gprs.disconnectFromServer(); }, true);
        cancel->start();
        const Millis start = b.scheduler.now();
        EXPECT_FALSE(b.connect());
        EXPECT_LE(b.scheduler.now() - start, 1000 + (sessionUp ? 700 : 100));
        EXPECT_FALSE(b.view.gprs.contains(QStringLiteral("lbTXT_GPRS_CONNECT_TIMEOUT")));
        b.scheduler.advance(5000);
        EXPECT_FALSE(b.gprs.sessionConnected()) << "no session beside the USB link";
        EXPECT_TRUE(b.lostAt.empty());
        const std::size_t written = b.relaySocket.writes.size();
        b.scheduler.advance(60000);
        EXPECT_EQ(b.relaySocket.writes.size(), written) << "nothing sent on a cancelled connect";
    }
}

// The whole connect fits in the time limit the command line gives.
TEST(RelayLink, TheConnectTimeLimitBoundsBothWaits) {
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "no test answer" : "no session");
        Bench b;
        b.relaySocket.acceptSession = accept;
        b.relaySocket.answerTest = false;
        b.gprs.setConnectTimeLimit(1500);
        const Millis start = b.scheduler.now();
        EXPECT_FALSE(b.connect());
        EXPECT_NEAR(b.scheduler.now() - start, 1500, 60);
        EXPECT_EQ(b.view.gprs.contains(QStringLiteral("lbTXT_GPRS_CONNECT_TIMEOUT")), !accept);
    }
}

// A relay, or a module behind it, that stops answering: keep-alives without an answer are
// counted, and past the limit the session is lost as if the relay had closed it.
TEST(RelayLink, ASilentSessionIsLostAfterItsKeepAlives) {
    struct Case {
        const char* name;
        int limit;
        bool pingsAnswered;
        bool moduleData; // the module sends data every 5 s, but no ping answers
        bool lost;
        // The program sends a frame every 2 s (password repeats, identity polls): what it
        // sends says nothing about whether anyone answers.
        bool programFrames = false;
    };
    const Case cases[] = {{"silent", 3, false, false, true},
                          {"silent, limit 1", 1, false, false, true},
                          {"no limit", 0, false, false, false},
                          {"pings answered", 3, true, false, false},
                          {"data from the module", 3, false, true, false},
                          {"silent while the program sends", 3, false, false, true, true},
                          {"silent while the program sends, limit 1", 1, false, false, true, true},
                          {"answered while the program sends", 3, false, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.gprs.setSilenceLimit(c.limit);
        ASSERT_TRUE(b.connect());
        const Millis proven = b.scheduler.now();
        b.relaySocket.answerPings = c.pingsAnswered;
        std::unique_ptr<Timer> talker;
        if (c.moduleData) {
            talker = b.scheduler.createTimer(5000, [&] {
                std::uint8_t counter = 0;
                for (const Packet& p :
                     relay::dataPackets(counter, kModule, kPc, relay::FromModule, "{0123456789}"))
                    b.relaySocket.deliver(p);
            });
            talker->start();
        }
        std::unique_ptr<Timer> program;
        if (c.programFrames) {
            program = b.scheduler.createTimer(2000, [&] {
                LinkFrame frame{};
                frame[0] = '{';
                frame[17] = '}';
                b.gprs.writeFrame(frame);
            });
            program->start();
        }
        b.scheduler.advance(300000);
        if (!c.lost) {
            EXPECT_TRUE(b.gprs.sessionConnected());
            EXPECT_TRUE(b.lostAt.empty());
            continue;
        }
        ASSERT_EQ(b.lostAt.size(), 1u);
        // Keep-alives at 0.5 s, then every 10 s; the one after the last unanswered ends it.
        EXPECT_NEAR(b.lostAt[0] - proven, 500 + c.limit * 10000, 300);
        // The program's frames hold the keep-alives back (the relay wants none while frames
        // go out): only the first, before the first frame, went.
        EXPECT_EQ(b.relaySocket.sentOfType(relay::Ping).size(),
                  c.programFrames ? 2u : 2u * c.limit);
        EXPECT_EQ(b.gprs.lastLoss(), TGPRS::Loss::Silent);
        EXPECT_FALSE(b.gprs.sessionConnected());
        EXPECT_EQ(b.view.gprs.last(), QStringLiteral("lbTXT_GPRS_DISCONNECTED\n"));
        EXPECT_EQ(b.view.icon, ConnectionView::IconNone);
    }
}

// A relay that floods queries and never reads the answers: what waits to be sent stays
// bounded, and past the bound the session is lost.
TEST(RelayLink, ARelayThatStopsReadingIsDroppedAtTheBound) {
    Bench b;
    ASSERT_TRUE(b.connect());
    b.relaySocket.reading = false;
    Packet query = Packet::header(relay::Query, 0, 0, kPc, 0, 0);
    QByteArray flood;
    for (int i = 0; i < 4000; ++i)
        flood += b.relaySocket.wire(query);
    b.relaySocket.deliver(flood);
    b.scheduler.advance(100);
    EXPECT_LE(b.relaySocket.unsent, TGPRS::kMaxUnsentBytes);
    EXPECT_GT(b.relaySocket.unsent, TGPRS::kMaxUnsentBytes - 100) << "answered up to the bound";
    EXPECT_FALSE(b.gprs.sessionConnected());
    EXPECT_EQ(b.gprs.lastLoss(), TGPRS::Loss::Backlog);
    EXPECT_EQ(b.lostAt.size(), 1u);
    LinkFrame frame{};
    frame[0] = '{';
    frame[17] = '}';
    EXPECT_EQ(b.gprs.writeFrame(frame), 0);

    // A relay that reads keeps its session through the same flood.
    Bench reading;
    ASSERT_TRUE(reading.connect());
    QByteArray same;
    for (int i = 0; i < 4000; ++i)
        same += reading.relaySocket.wire(query);
    reading.relaySocket.deliver(same);
    reading.scheduler.advance(100);
    EXPECT_TRUE(reading.gprs.sessionConnected());
    EXPECT_EQ(reading.relaySocket.sentOfType(relay::QueryAnswer).size(), 4000u);
}

} // namespace
