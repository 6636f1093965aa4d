/*
 * Plays the PC's part in a relay session over a TCP socket on the local host. Outgoing packets get
 * this client's id and a running counter, are encrypted and written as fixed-size wire packets.
 * Incoming bytes gather in a buffer, are cut into packets, decrypted and sorted into public
 * vectors that a test polls while its scheduler runs. The connect packet goes first and under the
 * connect key; later ones use a session key derived from that key and the id. A complete data
 * message is also handed to the receiver, which closes the loop for a LinkCore on top.
 */
#pragma once

// The PC's end of the relay protocol as far as the tests need it, built only from the relay::
// functions: connect, test, data to and from the module, pings, query answers. It is also a
// Transport, so the program's real link (LinkCore) can talk to a module through it.

#include <Configuration.h>
#include <RelayProtocol.h>
#include <Scheduler.h>
#include <Transport.h>

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace zalvo::sim::test {

// If the defaults are refused, the test is marked failed and empty settings come back, so callers
// carry on without touching an empty optional.
inline relay::Settings shippedRelaySettings() {
    QString error;
    const auto settings = relay::Settings::from(Configuration::defaults(), &error);
    EXPECT_TRUE(settings.has_value()) << error.toStdString();
    return settings.value_or(relay::Settings{});
}

class RelayTestClient final : public Transport {
public:
    // Reversed returns the query's six bytes back to front, Wrong does the same with one bit
    // flipped, and None leaves the query unanswered.
    enum class QueryAnswers { Reversed, Wrong, None };

    struct Message {
        relay::Packet header;
        QByteArray payload;
    };

    RelayTestClient(const relay::Settings& settings, relay::Id id)
        : settings_(settings), id_(id),
          connectEncrypt_(settings.connectKey, LinkCipher::Direction::Encrypt),
          encrypt_(relay::sessionKey(settings.connectKey, id), LinkCipher::Direction::Encrypt),
          decrypt_(relay::sessionKey(settings.connectKey, id), LinkCipher::Direction::Decrypt),
          socket_(std::make_unique<QTcpSocket>()) {
        // The handlers capture this, so the client has to stay at the address where it was built.
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, socket_.get(),
                         [this] { receive(); });
        QObject::connect(socket_.get(), &QTcpSocket::disconnected, socket_.get(),
                         [this] { closed_ = true; });
    }
    // The buffer and the receiver are destroyed before the socket, so a signal sent while the
    // socket closes would reach dead members. Cutting the connections first prevents that.
    ~RelayTestClient() override { QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr); }

    // TCP only, no connect packet.
    bool open(Scheduler& scheduler, quint16 port) {
        socket_->connectToHost(QHostAddress::LocalHost, port);
        return scheduler.waitFor(
            3000, [this] { return socket_->state() == QAbstractSocket::ConnectedState; });
    }
    // TCP and the connect packet that makes the session.
    bool connectTo(Scheduler& scheduler, quint16 port) {
        if (!open(scheduler, port))
            return false;
        // True means only that the packet was handed to the socket; the relay's reaction is not
        // awaited.
        sendConnect();
        return true;
    }
    void sendConnect() {
        writeWire(relay::wrap(connectEncrypt_,
                              header(relay::Connect, 0, 0, relay::None, {0x5A, 0xA5, 0x3C})));
    }

    relay::Packet header(std::uint8_t type, relay::Id destination, std::uint8_t length,
                         std::uint8_t kind, std::array<std::uint8_t, 3> fields = {}) {
        // Every header built uses up a counter value, sent or not. The counter is eight bits wide,
        // so 255 is followed by 0.
        return relay::Packet::header(type, counter_++, id_, destination, length, kind, fields);
    }
    void send(const relay::Packet& packet) { writeWire(relay::wrap(encrypt_, packet)); }
    void sendRaw(const QByteArray& bytes) { socket_->write(bytes); }
    // Encrypts like send() but returns the bytes, which a test can split, join or alter before
    // sendRaw().
    QByteArray wire(const relay::Packet& packet) const {
        const relay::WirePacket w = relay::wrap(encrypt_, packet);
        return QByteArray(reinterpret_cast<const char*>(w.data()), relay::kWireSize);
    }

    relay::Packet sendTest(std::array<std::uint8_t, 3> fields) {
        const relay::Packet test = header(relay::Test, 0, 0, relay::None, fields);
        send(test);
        return test;
    }
    void ping(relay::Id module, std::uint8_t count, std::uint8_t viewMode) {
        send(header(relay::Ping, module, 0, relay::PingKind, {count, viewMode, 0}));
    }
    void viewModeNotice(relay::Id module, std::uint8_t viewMode) {
        send(header(relay::Ping, module, 0, relay::None, {0, viewMode, 0}));
    }

    // Frames from the program's link go to this module.
    void setModule(relay::Id module) { module_ = module; }
    int writeFrame(const LinkFrame& frame) override {
        if (!isConnected())
            return 0;
        // Byte 0 of the frame is skipped and the next 16 are taken, so of an 18-byte frame the
        // first and last bytes do not travel.
        const QByteArray block(reinterpret_cast<const char*>(frame.data()) + 1, 16);
        for (const relay::Packet& p :
             relay::dataPackets(counter_, id_, module_, relay::FromPc, block))
            send(p);
        // The sender is told that its whole frame went out, although the relay packets have a
        // different size.
        return static_cast<int>(frame.size());
    }
    bool isConnected() const override {
        return !closed_ && socket_->state() == QAbstractSocket::ConnectedState;
    }
    void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }

    void answerQueries(QueryAnswers how) { queryAnswers_ = how; }
    bool closed() const { return closed_; }
    relay::Id id() const { return id_; }
    const LinkCipher& sessionEncrypt() const { return encrypt_; }

    // What arrived: test answers whole (18 bytes), every other packet decrypted, the module's
    // data messages with their payload.
    std::vector<QByteArray> testAnswers;
    std::vector<relay::Packet> pings;
    std::vector<relay::Packet> queries;
    std::vector<Message> messages;
    std::vector<relay::Packet> others;

private:
    void writeWire(const relay::WirePacket& w) {
        socket_->write(reinterpret_cast<const char*>(w.data()), relay::kWireSize);
    }

    void receive() {
        buffer_.append(socket_->readAll());
        // TCP keeps no packet borders, so one call may bring several packets or part of one. With
        // 18-byte packets, 40 buffered bytes give two packets and leave 4 for the next call.
        while (buffer_.size() >= relay::kWireSize) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.constData());
            // Test answers are recognised by their plain brackets and kept as they came, so this
            // check stands before decryption.
            if (bytes[0] == '[' && bytes[3] == ']') {
                testAnswers.push_back(buffer_.left(relay::kWireSize));
                buffer_.remove(0, relay::kWireSize);
            } else if (const auto packet = relay::unwrap(decrypt_, bytes)) {
                // Removed before it is handled, so a handler that leads back into receive() does
                // not meet the same packet again.
                buffer_.remove(0, relay::kWireSize);
                onPacket(*packet);
            } else {
                // Neither form fits here: drop one byte and try again, until the reading is back
                // in step with the packet borders.
                buffer_.remove(0, 1);
            }
        }
    }

    void onPacket(const relay::Packet& p) {
        if (p.isTail()) {
            // A tail with no open message before it is ignored.
            if (collecting_) {
                messages.back().payload.append(reinterpret_cast<const char*>(p.bytes.data()) + 2,
                                               13);
                if (p.type() == relay::DataEnd)
                    finishMessage();
            }
            return;
        }
        // A packet that is no tail ends an unfinished message. Its partial payload stays in
        // messages, but the receiver never gets it.
        collecting_ = false;
        switch (p.type()) {
        case relay::DataHeader:
            // The header carries the first 3 payload bytes and each tail 13 more, so a 16-byte
            // block fits one header and one tail.
            messages.push_back(
                {p, QByteArray(reinterpret_cast<const char*>(p.bytes.data()) + 12, 3)});
            collecting_ = true;
            return;
        case relay::Ping:
            pings.push_back(p);
            return;
        case relay::Query:
            queries.push_back(p);
            answerQuery(p);
            return;
        default:
            others.push_back(p);
            return;
        }
    }

    void finishMessage() {
        collecting_ = false;
        Message& m = messages.back();
        // Tails are appended whole, so the padding is cut here: a length of 20 takes two tails, 3
        // + 13 + 13 = 29 bytes, shortened to 20.
        m.payload.truncate(m.header.length());
        if (receiver_)
            receiver_(reinterpret_cast<const std::uint8_t*>(m.payload.constData()),
                      static_cast<std::size_t>(m.payload.size()));
    }

    void answerQuery(const relay::Packet& query) {
        if (queryAnswers_ == QueryAnswers::None)
            return;
        relay::Packet answer = header(relay::QueryAnswer, 0, 0, relay::None);
        // Bytes 14 down to 9 of the query become 9 up to 14 of the answer: 1 2 3 4 5 6 goes back
        // as 6 5 4 3 2 1.
        for (std::size_t i = 0; i < 6; ++i)
            answer.bytes[9 + i] = query.bytes[14 - i];
        if (queryAnswers_ == QueryAnswers::Wrong)
            answer.bytes[9] ^= 0x01;
        send(answer);
    }

    relay::Settings settings_;
    relay::Id id_;
    LinkCipher connectEncrypt_;
    LinkCipher encrypt_;
    LinkCipher decrypt_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
    Receiver receiver_;
    relay::Id module_ = 0;
    std::uint8_t counter_ = 0;
    // Set once and never cleared, so isConnected() stays false after a disconnect; use a new
    // client for a new session.
    bool closed_ = false;
    bool collecting_ = false;
    QueryAnswers queryAnswers_ = QueryAnswers::Reversed;
};

} // namespace zalvo::sim::test
