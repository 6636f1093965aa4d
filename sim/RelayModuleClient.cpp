/*
 * Plays one module's end of the relay link on a Qt TCP socket, driven by socket signals and two
 * single-shot timers. After connecting it announces its id under the connect key and then speaks
 * under the session key. Incoming bytes pass through a one-packet window, and a data message is
 * collected from a header and its tails before its 16-byte blocks reach the firmware as 18-byte
 * frames. Firmware output gathers in the outbox and leaves in messages of up to 14 frames. A lost
 * connection clears this state and arms the reconnect timer.
 */
#include "RelayModuleClient.h"

#include "ModuleFirmware.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace zalvo::sim {

using relay::Packet;

namespace {

constexpr qsizetype kFrameSize = 18;
constexpr qsizetype kBlockSize = 16;
// More than this waiting for the relay means the relay is not reading; the module's answers
// are worth nothing once that far behind.
constexpr qsizetype kMaxOutbox = 64 * 1024;

} // namespace

// The initialisers run in the order the class declares the members: options_ takes over the
// argument first, then id_ and the three ciphers read from it. Declaring options_ after them would
// make them read unset options.
RelayModuleClient::RelayModuleClient(RelayModuleOptions options, ModuleFirmware& firmware,
                                     QObject* parent)
    : QObject(parent), options_(std::move(options)), firmware_(firmware),
      id_(relay::makeId(options_.account, options_.unit)),
      connectEncrypt_(options_.settings.connectKey, LinkCipher::Direction::Encrypt),
      encrypt_(relay::sessionKey(options_.settings.connectKey, id_),
               LinkCipher::Direction::Encrypt),
      decrypt_(relay::sessionKey(options_.settings.connectKey, id_),
               LinkCipher::Direction::Decrypt),
      socket_(new QTcpSocket(this)), reconnect_(new QTimer(this)), flushSoon_(new QTimer(this)) {
    reconnect_->setSingleShot(true);
    reconnect_->setInterval(static_cast<int>(options_.reconnectInterval));
    flushSoon_->setSingleShot(true);
    flushSoon_->setInterval(0);
    connect(reconnect_, &QTimer::timeout, this, &RelayModuleClient::connectNow);
    connect(flushSoon_, &QTimer::timeout, this, &RelayModuleClient::flush);
    connect(socket_, &QTcpSocket::connected, this, &RelayModuleClient::onConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &RelayModuleClient::onLost);
    connect(socket_, &QTcpSocket::errorOccurred, this, &RelayModuleClient::onLost);
    connect(socket_, &QTcpSocket::readyRead, this, &RelayModuleClient::receive);
    // Nobody watches the status tab until the PC says so.
    firmware_.setStatusPushes(false);
    firmware_.setOutput(
        [this](const std::uint8_t* bytes, std::size_t count) { fromFirmware(bytes, count); });
}

RelayModuleClient::~RelayModuleClient() {
    // The output callback holds a pointer to this object, so it is removed here, and the firmware
    // has to outlive the client. The socket's signals are cut before abort(), which can emit
    // disconnected() and would run onLost() on an object being destroyed.
    firmware_.setOutput({});
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
}

void RelayModuleClient::start() {
    started_ = true;
    connectNow();
}

void RelayModuleClient::connectNow() {
    socket_->abort();
    socket_->connectToHost(options_.host, options_.port);
}

void RelayModuleClient::onConnected() {
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connected_ = true;
    ++connects_;
    // Half a packet or half a message from the previous connection must not run into the new
    // stream.
    filled_ = 0;
    collecting_ = false;
    outbox_.clear();
    std::uniform_int_distribution<int> byte(0, 255);
    const std::array<std::uint8_t, 3> nonce{static_cast<std::uint8_t>(byte(random_)),
                                            static_cast<std::uint8_t>(byte(random_)),
                                            static_cast<std::uint8_t>(byte(random_))};
    // Written directly, because send() would use the session key. The relay reads the first packet
    // under the connect key and derives the session key from the id in it.
    const relay::WirePacket wire = relay::wrap(
        connectEncrypt_, Packet::header(relay::Connect, counter_++, id_, 0, 0, relay::None, nonce));
    socket_->write(reinterpret_cast<const char*>(wire.data()), wire.size());
    emit connectedToRelay();
}

// One lost connection can arrive here twice, as errorOccurred() and as disconnected(). connected_
// lets the cleanup and the signal happen once, and the isActive() test keeps the second call from
// restarting the wait. A failed attempt comes with connected_ false and just arms the timer.
void RelayModuleClient::onLost() {
    if (connected_) {
        connected_ = false;
        // A PC that comes back must say again what it shows.
        viewMode_ = kNoViewMode;
        firmware_.setStatusPushes(false);
        outbox_.clear();
        emit disconnectedFromRelay();
    }
    if (started_ && !reconnect_->isActive())
        reconnect_->start();
}

void RelayModuleClient::receive() {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const qint64 n = socket_->read(reinterpret_cast<char*>(chunk.data()), chunk.size());
        if (n <= 0)
            return;
        for (qint64 i = 0; i < n; ++i) {
            window_[filled_++] = chunk[static_cast<std::size_t>(i)];
            if (filled_ < window_.size())
                continue;
            if (const auto packet = relay::unwrap(decrypt_, window_.data())) {
                filled_ = 0;
                onPacket(*packet);
                continue;
            }
            // A window that does not unwrap moves on by one byte and is tried again with the next
            // one. With one stray byte in front of a packet, bytes 0 to 17 fail and bytes 1 to 18
            // give the packet.
            std::memmove(window_.data(), window_.data() + 1, window_.size() - 1);
            filled_ = window_.size() - 1;
        }
    }
}

void RelayModuleClient::onPacket(const Packet& packet) {
    if (packet.isTail()) {
        if (!collecting_)
            return;
        // A tail carries 13 data bytes at positions 2 to 14, a header the first 3 at 12 to 14. A
        // 32-byte message grows 3, 16, 29, 42, so it ends with its third tail and deliver() cuts
        // the 10 surplus bytes.
        message_.append(reinterpret_cast<const char*>(packet.bytes.data()) + 2, 13);
        if (packet.type() == relay::DataEnd)
            deliver();
        else if (message_.size() > expected_)
            collecting_ = false; // more tails than its length announced: not a message of ours
        return;
    }
    // Cleared before the destination is checked, so a header for another id also ends our message
    // and its tails are not added to ours.
    collecting_ = false;
    if (packet.destination() != id_)
        return;
    const auto b = [&packet](int i) { return packet.bytes[static_cast<std::size_t>(i)]; };
    switch (packet.type()) {
    case relay::DataHeader:
        if (packet.kind() != relay::FromPc)
            return;
        message_ = QByteArray(reinterpret_cast<const char*>(packet.bytes.data()) + 12, 3);
        expected_ = packet.length();
        collecting_ = true;
        return;
    case relay::Ping:
        // The reply echoes bytes 12 and 13 to the sender. A ping of kind None gets no reply but
        // still sets the view mode from byte 13.
        if (packet.kind() == relay::PingKind) {
            send(Packet::header(relay::Ping, counter_++, id_, packet.source(), 0, relay::PingKind,
                                {b(12), b(13), 0}));
            ++pingsAnswered_;
        }
        if (packet.kind() == relay::PingKind || packet.kind() == relay::None)
            setViewMode(b(13));
        return;
    case relay::Query: {
        Packet answer = Packet::header(relay::QueryAnswer, counter_++, id_, 0, 0, relay::None);
        // The six query bytes go back reversed: 1 2 3 4 5 6 at positions 9 to 14 return as 6 5 4 3
        // 2 1.
        for (int i = 0; i < 6; ++i)
            answer.bytes[static_cast<std::size_t>(9 + i)] = b(14 - i);
        send(answer);
        return;
    }
    default:
        return;
    }
}

void RelayModuleClient::deliver() {
    collecting_ = false;
    // Leaves a message shorter than announced as it is; the loop then hands over its whole blocks
    // and skips a partial last one.
    message_.truncate(expected_);
    for (qsizetype at = 0; at + kBlockSize <= message_.size(); at += kBlockSize) {
        std::array<std::uint8_t, kFrameSize> frame{};
        frame[0] = '{';
        std::memcpy(frame.data() + 1, message_.constData() + at, kBlockSize);
        frame[kFrameSize - 1] = '}';
        ++framesFromPc_;
        firmware_.receiveFromHost(frame.data(), frame.size());
    }
}

// A mode of 2 has bit 0 clear and turns the pushes on; 3 turns them off.
void RelayModuleClient::setViewMode(int mode) {
    viewMode_ = mode;
    // Bit 0 set: the status tab is not shown; 0xFF: the PC is leaving.
    firmware_.setStatusPushes(mode != 0xFF && (mode & 1) == 0);
}

void RelayModuleClient::fromFirmware(const std::uint8_t* bytes, std::size_t count) {
    // Output that does not fit is refused by the whole call, not cut, so no part of it is left in
    // the outbox.
    if (!connected_ || outbox_.size() + static_cast<qsizetype>(count) > kMaxOutbox)
        return;
    outbox_.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
    // Frames the firmware gives in one go (a memory block's answers) share messages.
    if (!flushSoon_->isActive())
        flushSoon_->start();
}

void RelayModuleClient::flush() {
    if (!connected_)
        return;
    // 30 waiting frames leave as messages of 14, 14 and 2. A remainder under 18 bytes stays until
    // more output completes it.
    while (outbox_.size() >= kFrameSize) {
        const qsizetype frames =
            std::min<qsizetype>(outbox_.size() / kFrameSize, kFramesPerMessage);
        const QByteArray payload = outbox_.left(frames * kFrameSize);
        outbox_.remove(0, payload.size());
        for (const Packet& p :
             relay::dataPackets(counter_, id_, pcId(), relay::FromModule, payload))
            send(p);
    }
}

void RelayModuleClient::send(const Packet& packet) {
    if (!connected_)
        return;
    const relay::WirePacket wire = relay::wrap(encrypt_, packet);
    socket_->write(reinterpret_cast<const char*>(wire.data()), wire.size());
}

} // namespace zalvo::sim
