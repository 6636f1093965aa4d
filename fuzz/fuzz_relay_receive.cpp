// libFuzzer harness for the relay link's receive path: the 18-byte window, the packet check
// under the session key, HandleServerPacket and DeliverPayload, with the link's own inbound
// decoder behind it.
//
// One relay link lives for the whole run, connected once to a socket that answers the test
// packet. Each input is a little program of what the relay sends: raw bytes, packets of any
// type with random fields under the session key, data messages cut by the relay's rules, and
// test answers, so that random input gets past the decryption into the packet handling.

#include "FuzzCheck.h"

#include <Configuration.h>
#include <LinkCore.h>
#include <RelayProtocol.h>
#include <TGPRS.h>
#include <VirtualScheduler.h>

#include <memory>
#include <utility>

using namespace zalvo;
using relay::Packet;

namespace {

constexpr int kAccount = 0x2A5;
constexpr int kUnit = 0x0C3;

const relay::Settings& settings() {
    static const relay::Settings s = [] {
        const auto configured = relay::Settings::from(Configuration::defaults(), nullptr);
        if (!configured)
            fuzz::fail("the shipped configuration has relay values");
        return *configured;
    }();
    return s;
}

// The relay's end of the socket: accepts the session at once and answers the test packet a
// moment later, as a relay across a network does.
class LoopSocket final : public RelaySocket {
public:
    explicit LoopSocket(Scheduler& scheduler)
        : answerTimer_(scheduler.createTimer(
              1, [this] { events_.dataAvailable(std::exchange(pending_, {})); }, true)) {}

    void setEvents(Events events) override { events_ = std::move(events); }
    void connectToHost(const QString&, quint16) override { events_.sessionConnected(); }
    void close() override {}
    qint64 unsentBytes() const override { return 0; }
    void flush(int) override {}
    void send(const QByteArray& bytes) override {
        if (!encrypt_ || bytes.size() != relay::kWireSize)
            return;
        const auto p =
            relay::unwrap(*decrypt_, reinterpret_cast<const std::uint8_t*>(bytes.data()));
        if (p && p->type() == relay::Test) {
            const auto answer = relay::testAnswerWire(relay::testAnswer(settings(), *encrypt_, *p));
            pending_ = QByteArray(relay::kWireSize, '\0');
            std::copy(answer.begin(), answer.end(), pending_.begin());
            answerTimer_->start();
        }
    }
    void useKey(const QByteArray& key) {
        encrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Encrypt);
        decrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Decrypt);
    }
    void deliver(const QByteArray& bytes) { events_.dataAvailable(bytes); }
    const LinkCipher& encrypt() const { return *encrypt_; }

private:
    Events events_;
    QByteArray pending_;
    std::unique_ptr<Timer> answerTimer_;
    std::unique_ptr<LinkCipher> encrypt_;
    std::unique_ptr<LinkCipher> decrypt_;
};

class QuietView final : public RelayLinkView {
public:
    void postGprsLine(const QString&) override {}
    void addGprsLine(const QString&) override {}
    void postStateLine(const QString& text) override {
        FUZZ_CHECK(text.startsWith(QStringLiteral("PING Received  ID=")));
    }
    QString catalogueText(const char*) const override { return {}; }
    void setUsbIcon(int) override {}
    void showNoLink() override {}
    std::uint8_t currentViewMode() const override { return 0; }
};

using fuzz::Input;

struct Fixture {
    Fixture()
        : link(scheduler, QByteArray(16, '\x5A')), socket(scheduler),
          gprs(scheduler, link, socket, settings(), view) {
        socket.useKey(relay::sessionKey(settings().connectKey, relay::makeId(kAccount, 0xFEE)));
        gprs.setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
            FUZZ_CHECK(count > 0 && count <= 255);
            link.decoder.receive(bytes, count);
        });
        if (!gprs.connectToServer(QStringLiteral("relay"), kAccount, kUnit))
            fuzz::fail("the loop socket's session is proven");
    }
    QByteArray wire(const Packet& p) const {
        const relay::WirePacket w = relay::wrap(socket.encrypt(), p);
        return QByteArray(reinterpret_cast<const char*>(w.data()), relay::kWireSize);
    }

    VirtualScheduler scheduler;
    LinkCore link;
    LoopSocket socket;
    QuietView view;
    TGPRS gprs;
};

relay::Id someId(Input& in) {
    // Mostly the module's id, now and then one that differs in one byte.
    const relay::Id module = relay::makeId(kAccount, kUnit);
    const std::uint8_t pick = in.next();
    return pick < 200 ? module : module ^ (static_cast<relay::Id>(in.next()) << (8 * (pick % 3)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture f;
    Input in(data, size);
    QByteArray stream;
    while (!in.empty() && stream.size() < 32 * 1024) {
        const std::uint8_t op = in.next();
        switch (op & 0x07) {
        case 0: // raw bytes
            for (int n = (op >> 3) + 1; n > 0 && !in.empty(); --n)
                stream.append(static_cast<char>(in.next()));
            break;
        case 1: { // any packet under the session key
            Packet p;
            for (auto& b : p.bytes)
                b = in.next();
            p.bytes[0] = '[';
            p.bytes[15] = ']';
            stream += f.wire(p);
            break;
        }
        case 2: { // a data message from some id, any kind, any announced length
            QByteArray payload;
            const int length = in.next();
            for (int i = 0; i < length && !in.empty(); ++i)
                payload.append(static_cast<char>(in.next()));
            std::uint8_t counter = 0;
            auto packets = relay::dataPackets(counter, someId(in), 0,
                                              in.next() & 0x03 ? 1 : in.next(), payload);
            if (op & 0x80 && !packets.empty())
                packets.front().bytes[10] = in.next(); // a length that does not match
            for (const Packet& p : packets) {
                if ((op & 0x40) == 0 || in.next() & 1) // now and then a packet lost
                    stream += f.wire(p);
            }
            break;
        }
        case 3: // a ping answer or a view-mode packet from some id
            stream += f.wire(Packet::header(relay::Ping, 0, someId(in), 0, in.next(),
                                            in.next() & 1 ? relay::PingKind : in.next(),
                                            {in.next(), in.next(), in.next()}));
            break;
        case 4: { // a query
            Packet q = Packet::header(relay::Query, 0, 0, 0, 0, 0);
            for (int i = 9; i <= 14; ++i)
                q.bytes[static_cast<std::size_t>(i)] = in.next();
            stream += f.wire(q);
            break;
        }
        case 5: { // a test answer shape with any two bytes
            stream.append('[');
            stream.append(static_cast<char>(in.next()));
            stream.append(static_cast<char>(in.next()));
            stream.append(']');
            break;
        }
        default: { // a well-formed frame inside a module message, to reach the decoder
            QByteArray frame(18, '\0');
            frame[0] = '{';
            for (int i = 1; i <= 16; ++i)
                frame[i] = static_cast<char>(in.next());
            frame[17] = '}';
            std::uint8_t counter = 0;
            for (const Packet& p :
                 relay::dataPackets(counter, relay::makeId(kAccount, kUnit), 0, 1, frame))
                stream += f.wire(p);
            break;
        }
        }
    }
    // In pieces of any size, as a socket hands them over.
    qsizetype at = 0;
    std::uint8_t piece = size > 0 ? data[0] : 1;
    while (at < stream.size()) {
        const qsizetype n = std::min<qsizetype>(stream.size() - at, 1 + piece % 64);
        f.socket.deliver(stream.mid(at, n));
        at += n;
        piece = static_cast<std::uint8_t>(piece * 31 + 7);
    }
    f.scheduler.runDue();
    FUZZ_CHECK(f.gprs.sessionConnected());
    return 0;
}
