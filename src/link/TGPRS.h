#pragma once

#include "ConnectionManager.h"
#include "RelayProtocol.h"
#include "RelaySocket.h"
#include "Transport.h"

#include <Scheduler.h>

#include <QString>

#include <array>
#include <memory>

namespace zalvo {

class LinkCore;

// Where the relay link reports to: the connection log (MemoGPRS), the state memo, the link
// picture, the catalogue texts, and which view the user has open.
class RelayLinkView {
public:
    virtual ~RelayLinkView() = default;
    // MemoGPRS through the message queue, written even when the details window is hidden.
    virtual void postGprsLine(const QString& text) = 0;
    // MemoGPRS directly.
    virtual void addGprsLine(const QString& text) = 0;
    // MemoState through the message queue (ping answers).
    virtual void postStateLine(const QString& text) = 0;
    virtual QString catalogueText(const char* id) const = 0;
    virtual void setUsbIcon(int state) = 0;
    // The session closed: only the "none" picture shows.
    virtual void showNoLink() = 0;
    // Bit 0: the status tab is not shown; bit 1: the details window is hidden; 7 while a
    // transfer runs.
    virtual std::uint8_t currentViewMode() const = 0;
};

// The PC side of the relay server: opens the TCP session, announces itself, proves the session
// with the test exchange, wraps every LinkFrame into packets for the module, unwraps the
// module's data for the inbound decoder, keeps the session alive and tells the relay which
// view is open. Everything runs on the user-interface thread; its waits are the scheduler's.
class TGPRS final : public Transport, public RelaySession {
public:
    static constexpr int kClientUnit = relay::kPcUnit;
    static constexpr Millis kRemoteConnMs = 250;
    static constexpr Millis kDecreaseMs = 1000;
    static constexpr int kConnectPolls = 200; // × 100 ms
    static constexpr int kTestPolls = 200;    // × 100 ms

    TGPRS(Scheduler& scheduler, LinkCore& link, RelaySocket& socket, relay::Settings settings,
          RelayLinkView& view);
    ~TGPRS() override;

    // RelayPort: "3333" until the command line names another.
    QString relayPort() const { return relayPort_; }
    void setRelayPort(const QString& port) { relayPort_ = port; }

    // True once the relay answered the test packet.
    bool connectToServer(const QString& address, int account, int moduleUnit,
                         int clientUnit = kClientUnit) override;
    void disconnectFromServer() override;
    bool sessionConnected() const override { return connected_; }
    Transport* transport() override { return this; }

    // Transport: ForwardFrame. Returns 18 when the frame went out, 0 otherwise.
    int writeFrame(const LinkFrame& frame) override;
    bool isConnected() const override { return connected_; }
    void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }

    void sendPing(std::uint8_t mode);
    void sendKeepAlive();
    void keepAliveBurst();
    void probeRelay();
    bool announceViewMode(std::uint8_t mode);
    std::uint8_t currentViewMode() const { return view_.currentViewMode(); }

    // The program is shutting down: every PumpFor in progress ends at once.
    void setClosing() { closing_ = true; }

    // Timer handlers (public for tests).
    void remoteConnTimerTimer();
    void decreaseTimerTimer();

    // Seen by tests.
    bool testAnswered() const { return testAnswered_; }
    bool pingAnswered() const { return pingAnswered_; }
    std::uint8_t packetCounter() const { return packetCounter_; }
    std::int32_t keepAliveCountdown() const { return keepAliveCountdown_; }
    int testCountdown() const { return testCountdown_; }
    relay::Id clientId() const { return clientId_; }
    relay::Id moduleId() const { return moduleId_; }

private:
    void pumpFor(Millis ms);
    void send(const relay::Packet& packet);
    void sendAddressed(std::uint8_t type, const LinkCipher& key, relay::Id destination,
                       std::uint8_t kind, std::array<std::uint8_t, 3> fields);
    void sendTestPacket();
    void receiveByte(std::uint8_t byte);
    void handleServerPacket(const relay::Packet& p);
    void deliverPayload();

    void endWaitsOnLoss();
    void onSessionConnected();
    void onSessionClosed();
    void onClosedState();

    Scheduler& scheduler_;
    LinkCore& link_;
    RelaySocket& socket_;
    const relay::Settings settings_;
    RelayLinkView& view_;
    const LinkCipher connectCipher_;
    std::unique_ptr<LinkCipher> sessionEncrypt_; // AESG
    std::unique_ptr<LinkCipher> sessionDecrypt_; // AESR
    std::unique_ptr<Timer> remoteConnTimer_;
    std::unique_ptr<Timer> decreaseTimer_;
    Receiver receiver_;
    QString relayPort_ = QStringLiteral("3333");
    QString address_;

    bool connected_ = false;
    bool closing_ = false;
    bool testAnswered_ = false;
    bool pingAnswered_ = false;
    bool busy_ = false;
    std::uint8_t packetCounter_ = 0;
    std::uint8_t pingCounter_ = 0;
    int testCountdown_ = 0;
    std::int32_t keepAliveCountdown_ = 0;
    Millis pingSentTime_ = 0;
    std::array<std::uint8_t, 2> testAnswer_{};
    relay::Id clientId_ = 0;
    relay::Id moduleId_ = 0;

    // Receive state: never reset.
    std::array<std::uint8_t, relay::kWireSize> window_{};
    std::array<std::uint8_t, 272> payload_{};
    int payloadLength_ = 0;
    int payloadFill_ = 0;
    std::uint8_t payloadKind_ = 0;
    bool payloadOpen_ = false; // a header was taken and its message is not delivered yet
};

// "nn:ss.zzz " of a ping's response time.
QString pingResponseTime(Millis elapsed);

} // namespace zalvo
