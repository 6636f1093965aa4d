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
    // A relay that stops reading while it floods us with queries would otherwise grow the
    // program without limit: past this much unsent data the session counts as lost.
    static constexpr qint64 kMaxUnsentBytes = 32 * 1024;
    // Keep-alives in a row without a ping answer or data from the module before the session
    // counts as lost (about 10 s apart).
    static constexpr int kDefaultSilenceLimit = 3;
    // How often a keep-alive goes out: 40 ticks of the 250 ms timer, the first 2 ticks after the
    // session is proven.
    static constexpr Millis kKeepAliveIntervalMs = 40 * kRemoteConnMs;
    static constexpr Millis kFirstKeepAliveMs = 2 * kRemoteConnMs;
    // How long the goodbye may take to leave when the program closes.
    static constexpr int kGoodbyeFlushMs = 500;

    // Why the last session ended without being asked to.
    enum class Loss { None, Closed, Silent, Backlog };

    TGPRS(Scheduler& scheduler, LinkCore& link, RelaySocket& socket, relay::Settings settings,
          RelayLinkView& view);
    ~TGPRS() override;

    // RelayPort: "3333" until the command line names another.
    QString relayPort() const { return relayPort_; }
    void setRelayPort(const QString& port) { relayPort_ = port; }

    // True once the relay answered the test packet and the session is still up. A
    // disconnectFromServer meanwhile cancels it: false at once, without a line.
    bool connectToServer(const QString& address, int account, int moduleUnit,
                         int clientUnit = kClientUnit) override;
    void disconnectFromServer() override;
    bool sessionConnected() const override { return connected_; }
    Transport* transport() override { return this; }
    // Told when a session that connectToServer reported as connected ends without
    // disconnectFromServer: closed by the relay or the network, silent, or not reading.
    void setOnSessionLost(std::function<void()> lost) override { onLost_ = std::move(lost); }
    // Where a close or a timer's tick that goes on despite a fault tells the fault.
    void setFaultLog(FaultLog log) { faultLog_ = std::move(log); }

    // Bounds the whole of connectToServer (both of its waits); 0 keeps the waits of 20 s each.
    void setConnectTimeLimit(Millis ms) { connectTimeLimit_ = ms; }
    // Unanswered keep-alives in a row that end a session; 0 never ends one.
    void setSilenceLimit(int keepAlives) { silenceLimit_ = keepAlives; }
    Loss lastLoss() const { return loss_; }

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
    // Processes events for `ms`; ends early when the program closes, the session is lost, a
    // connect is cancelled, or `done` holds.
    void pumpFor(Millis ms, const std::function<bool()>& done = {});
    bool connectSteps(const QString& address, Millis deadline);
    void send(const relay::Packet& packet);
    void sendWire(const QByteArray& bytes);
    void dropSession(Loss why);
    void sendAddressed(std::uint8_t type, const LinkCipher& key, relay::Id destination,
                       std::uint8_t kind, std::array<std::uint8_t, 3> fields);
    void sendTestPacket();
    void receiveByte(std::uint8_t byte);
    void handleServerPacket(const relay::Packet& p);
    void deliverPayload();

    void endWaitsOnLoss();
    void heardFromModule();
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
    std::function<void()> onLost_;
    FaultLog faultLog_;
    QString relayPort_ = QStringLiteral("3333");
    QString address_;

    bool connected_ = false;
    bool closing_ = false;
    bool testAnswered_ = false;
    bool pingAnswered_ = false;
    bool busy_ = false;
    bool connecting_ = false; // inside connectToServer
    bool cancelled_ = false;  // disconnectFromServer ran during connectToServer
    bool proven_ = false;     // connectToServer reported this session as connected
    bool ownClose_ = false;   // disconnectFromServer is closing the socket
    unsigned sessionLosses_ = 0;
    int unansweredKeepAlives_ = 0;
    int silenceLimit_ = kDefaultSilenceLimit;
    Millis connectTimeLimit_ = 0;
    Loss loss_ = Loss::None;
    std::uint8_t packetCounter_ = 0;
    std::uint8_t pingCounter_ = 0;
    int testCountdown_ = 0;
    std::int32_t keepAliveCountdown_ = 0;
    Millis pingSentTime_ = 0;
    Millis lastHeard_ = 0;   // the module's last data or ping answer
    QString connectFailure_; // why the socket could not connect, during connectToServer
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
