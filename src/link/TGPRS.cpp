#include "TGPRS.h"

#include "LinkCore.h"

#include <QRandomGenerator>

#include <algorithm>

namespace zalvo {

using relay::Packet;

namespace {

std::uint8_t randomByte() {
    return static_cast<std::uint8_t>(QRandomGenerator::global()->bounded(255));
}

} // namespace

QString pingResponseTime(Millis elapsed) {
    const Millis ms = std::max<Millis>(elapsed, 0);
    return QStringLiteral("%1:%2.%3 ")
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

TGPRS::TGPRS(Scheduler& scheduler, LinkCore& link, RelaySocket& socket, relay::Settings settings,
             RelayLinkView& view)
    : scheduler_(scheduler), link_(link), socket_(socket), settings_(std::move(settings)),
      view_(view), connectCipher_(settings_.connectKey, LinkCipher::Direction::Encrypt),
      remoteConnTimer_(scheduler.createTimer(kRemoteConnMs, [this] { remoteConnTimerTimer(); })),
      decreaseTimer_(scheduler.createTimer(kDecreaseMs, [this] { decreaseTimerTimer(); })) {
    socket_.setEvents({[this] { onSessionConnected(); }, [this] { onSessionClosed(); },
                       [this] { onClosedState(); },
                       [this](const QByteArray& bytes) {
                           const unsigned losses = sessionLosses_;
                           for (const char b : bytes) {
                               // What follows a lost session's end belongs to no session.
                               if (sessionLosses_ != losses)
                                   break;
                               receiveByte(static_cast<std::uint8_t>(b));
                           }
                       },
                       [this](const QString& why) {
                           if (connecting_)
                               connectFailure_ = why.isEmpty() ? QStringLiteral("?") : why;
                       }});
    // It acts only while connected, but runs from the start.
    remoteConnTimer_->start();
}

TGPRS::~TGPRS() {
    socket_.setEvents({});
}

void TGPRS::pumpFor(Millis ms, const std::function<bool()>& done) {
    // A session lost meanwhile ends the wait too: nothing can come any more.
    const unsigned losses = sessionLosses_;
    scheduler_.processUntil(
        [&] {
            return closing_ || (connecting_ && cancelled_) || sessionLosses_ != losses ||
                   (done && done());
        },
        scheduler_.now() + ms);
}

void TGPRS::send(const Packet& packet) {
    const relay::WirePacket wire = relay::wrap(*sessionEncrypt_, packet);
    sendWire(QByteArray(reinterpret_cast<const char*>(wire.data()), relay::kWireSize));
}

void TGPRS::sendWire(const QByteArray& bytes) {
    if (!connected_)
        return;
    if (socket_.unsentBytes() + bytes.size() > kMaxUnsentBytes) {
        dropSession(Loss::Backlog);
        return;
    }
    socket_.send(bytes);
}

void TGPRS::dropSession(Loss why) {
    loss_ = why;
    socket_.close();
    // A socket that reports nothing on close still leaves no session behind.
    if (connected_) {
        onSessionClosed();
        onClosedState();
    }
}

void TGPRS::sendAddressed(std::uint8_t type, const LinkCipher& key, relay::Id destination,
                          std::uint8_t kind, std::array<std::uint8_t, 3> fields) {
    const Packet p = Packet::header(type, packetCounter_, clientId_, destination, 0, kind, fields);
    const relay::WirePacket wire = relay::wrap(key, p);
    sendWire(QByteArray(reinterpret_cast<const char*>(wire.data()), relay::kWireSize));
    if (type == relay::Test)
        testAnswer_ = relay::testAnswer(settings_, *sessionEncrypt_, p);
    ++packetCounter_;
}

void TGPRS::sendTestPacket() {
    sendAddressed(relay::Test, *sessionEncrypt_, 0, relay::None,
                  {randomByte(), randomByte(), randomByte()});
}

bool TGPRS::connectToServer(const QString& address, int account, int moduleUnit, int clientUnit) {
    closing_ = false;
    connected_ = false;
    testAnswered_ = false;
    testCountdown_ = 0;
    packetCounter_ = 0;
    proven_ = false;
    cancelled_ = false;
    unansweredKeepAlives_ = 0;
    loss_ = Loss::None;
    view_.postGprsLine(view_.catalogueText("lbTXT_CONNECTING_TO_SERVER") + u'\n');
    view_.setUsbIcon(ConnectionView::IconSearching);
    moduleId_ = relay::makeId(account, moduleUnit);
    clientId_ = relay::makeId(account, clientUnit);
    const QByteArray key = relay::sessionKey(settings_.connectKey, clientId_);
    sessionEncrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Encrypt);
    sessionDecrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Decrypt);

    connecting_ = true;
    const Millis deadline = connectTimeLimit_ > 0 ? scheduler_.now() + connectTimeLimit_ : -1;
    const bool proven = connectSteps(address, deadline);
    connecting_ = false;
    if (!proven)
        return false;
    proven_ = true;
    view_.addGprsLine(view_.catalogueText("lbTXT_GPRS_CONNECTED"));
    keepAliveCountdown_ = 2;
    lastHeard_ = scheduler_.now();
    return true;
}

bool TGPRS::connectSteps(const QString& address, Millis deadline) {
    const auto timeLeft = [this, deadline] {
        return deadline < 0 ? Millis{100} : std::min<Millis>(100, deadline - scheduler_.now());
    };
    const auto stopped = [&] { return closing_ || cancelled_ || timeLeft() <= 0; };

    socket_.close();
    pumpFor(200);
    if (cancelled_)
        return false;
    address_ = address;
    const unsigned losses = sessionLosses_;
    connectFailure_.clear();
    socket_.connectToHost(address, static_cast<quint16>(relayPort_.toUInt()));
    for (int i = 0; i < kConnectPolls && !connected_ && !stopped() && sessionLosses_ == losses &&
                    connectFailure_.isEmpty();
         ++i)
        pumpFor(timeLeft(), [this] { return connected_ || !connectFailure_.isEmpty(); });
    if (cancelled_ || sessionLosses_ != losses) {
        // Cancelled, or a session that opened and closed again: nothing is up, and the
        // closed session has said so already.
        if (connected_)
            socket_.close();
        return false;
    }
    // A refused connection is known at once: waiting out the time-out would only hide why.
    if (!connected_ && !connectFailure_.isEmpty()) {
        view_.addGprsLine(view_.catalogueText("lbTXT_GPRS_CONNECT_FAILED").arg(connectFailure_));
        return false;
    }
    if (!connected_) {
        view_.addGprsLine(view_.catalogueText("lbTXT_GPRS_CONNECT_TIMEOUT"));
        return false;
    }

    remoteConnTimer_->start();
    decreaseTimer_->start();
    sendAddressed(relay::Connect, connectCipher_, 0, relay::None,
                  {randomByte(), randomByte(), randomByte()});
    sendTestPacket();
    testCountdown_ = 10;
    for (int i = 0; i < kTestPolls && !testAnswered_ && connected_ && !stopped(); ++i)
        pumpFor(timeLeft(), [this] { return testAnswered_; });
    // A session lost at any moment, before or after its answer, is no connection.
    return testAnswered_ && connected_ && !cancelled_;
}

void TGPRS::disconnectFromServer() {
    // A fault on the way still leaves the socket's own close to its signal handler.
    const bool done = runGuarded(faultLog_, "disconnect from the relay server", [this] {
        closing_ = true;
        busy_ = false;
        keepAliveCountdown_ = 0;
        closing_ = false;
        // A connect in progress ends now, as cancelled.
        if (connecting_)
            cancelled_ = true;
        proven_ = false;
        // The pauses let the goodbye pings leave; without a session there are none to wait
        // for, and a wait here would hold up every switch to USB mode for 600 ms.
        if (connected_) {
            sendPing(0xFF);
            pumpFor(200);
            sendPing(0xFF);
            pumpFor(400);
            // When the program closes, the pauses end at once: the pings still have to reach
            // the relay before the reset, or the module never hears that the PC left.
            socket_.flush(kGoodbyeFlushMs);
        }
        ownClose_ = true;
        socket_.close();
        ownClose_ = false;
    });
    if (!done)
        ownClose_ = false;
}

int TGPRS::writeFrame(const LinkFrame& frame) {
    testCountdown_ = 30;
    if (!connected_ || frame[0] != kFrameOpen || frame[17] != kFrameClose)
        return 0;
    keepAliveCountdown_ = 40;
    // The frame's braces stay behind: header and tail carry its 16 encrypted bytes.
    const QByteArray payload(reinterpret_cast<const char*>(frame.data()) + 1, 16);
    const auto packets =
        relay::dataPackets(packetCounter_, clientId_, moduleId_, relay::FromPc, payload);
    QByteArray wire;
    for (const Packet& p : packets) {
        const relay::WirePacket w = relay::wrap(*sessionEncrypt_, p);
        wire.append(reinterpret_cast<const char*>(w.data()), relay::kWireSize);
    }
    sendWire(wire); // one write of 36 bytes
    return connected_ ? static_cast<int>(frame.size()) : 0;
}

void TGPRS::sendPing(std::uint8_t mode) {
    if (!connected_)
        return;
    if (mode == 0)
        mode = currentViewMode();
    testCountdown_ = 30;
    ++pingCounter_;
    sendAddressed(relay::Ping, *sessionEncrypt_, moduleId_, relay::PingKind,
                  {pingCounter_, mode, 0});
    pingSentTime_ = scheduler_.now();
}

void TGPRS::sendKeepAlive() {
    if (!connected_)
        return;
    const std::uint8_t mode = currentViewMode();
    sendPing(mode);
    testCountdown_ = 30;
    sendAddressed(relay::Ping, *sessionEncrypt_, moduleId_, relay::None, {0, mode, 0});
    pingSentTime_ = scheduler_.now();
}

void TGPRS::keepAliveBurst() {
    keepAliveCountdown_ = 100;
    pumpFor(200);
    sendKeepAlive();
    pumpFor(200);
    sendKeepAlive();
    pumpFor(200);
}

void TGPRS::probeRelay() {
    pingAnswered_ = false;
    keepAliveBurst();
    for (int i = 0; i < 30 && !pingAnswered_ && !closing_ && connected_; ++i)
        pumpFor(200);
}

bool TGPRS::announceViewMode(std::uint8_t mode) {
    pingAnswered_ = false;
    // Without a session no ping goes out and none can be answered.
    if (!connected_)
        return false;
    const auto exchange = [this, mode] {
        sendPing(mode);
        link_.waiter.waitForReply(pingAnswered_, 50); // 5 s
    };
    for (int attempt = 0; attempt < 6; ++attempt) {
        exchange();
        if (pingAnswered_ || link_.state.abortRequested || !connected_)
            break;
    }
    // Always one more exchange: its answer is the result.
    pingAnswered_ = false;
    exchange();
    return pingAnswered_;
}

void TGPRS::remoteConnTimerTimer() {
    if (!connected_ || busy_)
        return;
    busy_ = true;
    // The program's own frames (password repeats, identity polls) hold the keep-alive back, as
    // the relay expects; they prove nothing about the far side. Silence is what does not come
    // back: a module unheard for the keep-alives' time counts as gone, frames sent or not.
    if (proven_ && silenceLimit_ > 0 &&
        scheduler_.now() - lastHeard_ >= silenceLimit_ * kKeepAliveIntervalMs + kFirstKeepAliveMs) {
        busy_ = false;
        dropSession(Loss::Silent);
        return;
    }
    if (keepAliveCountdown_ > 0 && --keepAliveCountdown_ == 0) {
        // A relay or module that has gone quiet would keep a session open for ever: past the
        // limit of unanswered keep-alives it counts as lost.
        if (proven_ && silenceLimit_ > 0 && unansweredKeepAlives_ >= silenceLimit_) {
            busy_ = false;
            dropSession(Loss::Silent);
            return;
        }
        sendKeepAlive();
        ++unansweredKeepAlives_;
        keepAliveCountdown_ = 40;
    }
    busy_ = false;
}

void TGPRS::decreaseTimerTimer() {
    runGuarded(faultLog_, "relay test packet", [this] {
        if (connected_ && testCountdown_ > 0 && --testCountdown_ == 0) {
            sendTestPacket();
            testCountdown_ = 30;
        }
    });
}

void TGPRS::receiveByte(std::uint8_t byte) {
    std::copy(window_.begin() + 1, window_.end(), window_.begin());
    window_.back() = byte;
    if (window_[0] == '[' && window_[3] == ']' && window_[1] == testAnswer_[0] &&
        window_[2] == testAnswer_[1]) {
        testAnswered_ = true;
        view_.postGprsLine(view_.catalogueText("lbTXT_TEST_ANSWER_OK") + u'\n');
    }
    if (window_[0] == '{' && window_[17] == '}' && sessionDecrypt_) {
        if (const auto packet = relay::unwrap(*sessionDecrypt_, window_.data()))
            handleServerPacket(*packet);
    }
}

void TGPRS::handleServerPacket(const Packet& p) {
    const auto store = [this](const std::uint8_t* bytes, int count) {
        for (int i = 0; i < count && payloadFill_ < payloadLength_; ++i)
            payload_[static_cast<std::size_t>(payloadFill_++)] = bytes[i];
    };
    switch (p.type()) {
    case relay::Query: {
        if (!connected_)
            return;
        Packet answer = Packet::header(relay::QueryAnswer, packetCounter_, clientId_, 0, 0, 0);
        std::reverse_copy(p.bytes.begin() + 9, p.bytes.begin() + 15, answer.bytes.begin() + 9);
        send(answer);
        ++packetCounter_;
        return;
    }
    case relay::Ping:
    case relay::DataHeader:
        if (p.source() != moduleId_) {
            payloadOpen_ = false;
            return;
        }
        payloadLength_ = p.length();
        payloadKind_ = p.kind();
        payloadFill_ = 0;
        payloadOpen_ = true;
        store(p.bytes.data() + 12, 3);
        if (payloadKind_ == relay::PingKind) {
            payload_[0] = p.bytes[12];
            payload_[1] = p.bytes[13];
        }
        if (p.type() == relay::Ping)
            deliverPayload();
        return;
    case relay::DataMore:
    case relay::DataEnd:
        // Tails carry no id: they belong to the message whose header was taken, and a tail
        // after a dropped header must not deliver the previous message once more.
        if (!payloadOpen_)
            return;
        store(p.bytes.data() + 2, 13);
        if (p.type() == relay::DataEnd)
            deliverPayload();
        return;
    default:
        return;
    }
}

void TGPRS::deliverPayload() {
    payloadOpen_ = false;
    if (payloadKind_ == relay::FromModule) {
        heardFromModule();
        if (receiver_ && payloadLength_ > 0)
            receiver_(payload_.data(), static_cast<std::size_t>(payloadLength_));
    } else if (payloadKind_ == relay::PingKind) {
        view_.postStateLine(QStringLiteral("PING Received  ID=%1 ,  %2  Response Time=")
                                .arg(payload_[0])
                                .arg(payload_[1]) +
                            pingResponseTime(scheduler_.now() - pingSentTime_));
        pingAnswered_ = true;
        heardFromModule();
    }
}

void TGPRS::heardFromModule() {
    unansweredKeepAlives_ = 0;
    lastHeard_ = scheduler_.now();
}

void TGPRS::onSessionConnected() {
    // A session that comes up after its connect was cancelled is not wanted any more: no
    // relay session stays open beside the USB link.
    if (!connecting_ || cancelled_) {
        socket_.close();
        return;
    }
    connected_ = true;
    view_.addGprsLine(view_.catalogueText("lbTXT_GPRS_CONNECTED_TO").arg(address_));
}

void TGPRS::endWaitsOnLoss() {
    if (!connected_)
        return;
    // A reply wait in progress (a transfer's block, a ping) ends now as a time-out.
    link_.state.waitTicks = 0;
    connected_ = false;
    ++sessionLosses_;
    if (loss_ == Loss::None && !ownClose_)
        loss_ = Loss::Closed;
    if (proven_) {
        proven_ = false;
        if (!ownClose_ && onLost_)
            onLost_();
    }
}

void TGPRS::onSessionClosed() {
    endWaitsOnLoss();
    view_.showNoLink();
}

void TGPRS::onClosedState() {
    endWaitsOnLoss();
    view_.postGprsLine(view_.catalogueText("lbTXT_GPRS_DISCONNECTED") + u'\n');
    view_.setUsbIcon(ConnectionView::IconNone);
}

} // namespace zalvo
