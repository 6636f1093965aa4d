#pragma once

// A relay server that misbehaves on purpose, on loopback: it takes the PC's session, answers
// its test packet and then does what the test asks of it (closes at once, closes a little
// later, goes silent, floods queries while it reads nothing). It records the packets the PC
// sent. Header-only; the test links zalvo_link and Qt6::Network.

#include <Configuration.h>
#include <RelayProtocol.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace zalvo::test {

class HostileRelay final : public QObject {
public:
    enum class Behaviour {
        CloseOnAccept,    // takes the TCP session and closes it at once
        CloseAfterAnswer, // answers the test, closes `closeDelayMs` later
        Silent,           // answers the test, then never anything again
        FloodUnread,      // answers the test, then floods queries and reads nothing more
    };

    explicit HostileRelay(Behaviour behaviour, int closeDelayMs = 0)
        : behaviour_(behaviour), closeDelayMs_(closeDelayMs),
          settings_(*relay::Settings::from(Configuration::defaults(), nullptr)),
          connectDecrypt_(settings_.connectKey, LinkCipher::Direction::Decrypt) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return server_.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    int sessions() const { return sessions_; }
    bool answered() const { return answered_; }
    // Every packet the PC sent, decrypted, in order (the connect packet first).
    const std::vector<relay::Packet>& packets() const { return packets_; }
    std::vector<relay::Packet> pings() const {
        std::vector<relay::Packet> out;
        for (const relay::Packet& p : packets_) {
            if (p.type() == relay::Ping && p.kind() == relay::PingKind)
                out.push_back(p);
        }
        return out;
    }
    bool peerClosed() const { return peerClosed_; }
    qint64 flooded() const { return flooded_; }

private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++sessions_;
            socket->setParent(this);
            if (behaviour_ == Behaviour::CloseOnAccept) {
                socket->abort();
                continue;
            }
            socket_ = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { receive(); });
            QObject::connect(socket, &QTcpSocket::disconnected, this,
                             [this] { peerClosed_ = true; });
        }
    }

    void receive() {
        if (!socket_ || reading_stopped_)
            return;
        buffer_ += socket_->readAll();
        while (buffer_.size() >= relay::kWireSize) {
            const auto* wire = reinterpret_cast<const std::uint8_t*>(buffer_.constData());
            if (!decrypt_) {
                if (const auto p = relay::unwrap(connectDecrypt_, wire)) {
                    packets_.push_back(*p);
                    const QByteArray key = relay::sessionKey(settings_.connectKey, p->source());
                    encrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Encrypt);
                    decrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Decrypt);
                    pc_ = p->source();
                }
            } else if (const auto p = relay::unwrap(*decrypt_, wire)) {
                packets_.push_back(*p);
                if (p->type() == relay::Test && !answered_)
                    answer(*p);
            }
            buffer_.remove(0, relay::kWireSize);
        }
    }

    void answer(const relay::Packet& test) {
        answered_ = true;
        const auto plain = relay::testAnswerWire(relay::testAnswer(settings_, *encrypt_, test));
        QByteArray bytes(relay::kWireSize, '\0');
        std::copy(plain.begin(), plain.end(), bytes.begin());
        socket_->write(bytes);
        QPointer<QTcpSocket> socket = socket_;
        switch (behaviour_) {
        case Behaviour::CloseAfterAnswer:
            if (closeDelayMs_ <= 0) {
                socket_->flush();
                socket_->abort();
            } else {
                QTimer::singleShot(closeDelayMs_, this, [socket] {
                    if (socket)
                        socket->abort();
                });
            }
            return;
        case Behaviour::FloodUnread:
            // From here on nothing is read: what the PC sends piles up on its side.
            reading_stopped_ = true;
            socket_->setReadBufferSize(1);
            flood_ = std::make_unique<QTimer>();
            QObject::connect(flood_.get(), &QTimer::timeout, this, [this] { floodOnce(); });
            flood_->start(5);
            return;
        default:
            return;
        }
    }

    void floodOnce() {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray burst;
        for (int i = 0; i < 200; ++i) {
            relay::Packet query = relay::Packet::header(relay::Query, 0, 0, pc_, 0, 0);
            for (int k = 9; k < 15; ++k)
                query.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k + i);
            const relay::WirePacket w = relay::wrap(*encrypt_, query);
            burst.append(reinterpret_cast<const char*>(w.data()), relay::kWireSize);
        }
        flooded_ += burst.size();
        socket_->write(burst);
    }

    Behaviour behaviour_;
    int closeDelayMs_;
    relay::Settings settings_;
    LinkCipher connectDecrypt_;
    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    QByteArray buffer_;
    std::unique_ptr<LinkCipher> encrypt_;
    std::unique_ptr<LinkCipher> decrypt_;
    std::unique_ptr<QTimer> flood_;
    relay::Id pc_ = 0;
    std::vector<relay::Packet> packets_;
    int sessions_ = 0;
    bool answered_ = false;
    bool reading_stopped_ = false;
    bool peerClosed_ = false;
    qint64 flooded_ = 0;
};

} // namespace zalvo::test
