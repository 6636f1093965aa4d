#pragma once

#include <RelayProtocol.h>
#include <Scheduler.h>

#include <QObject>
#include <QString>

#include <memory>
#include <random>

class QTcpSocket;
class QTimer;

namespace zalvo::sim {

class ModuleFirmware;

struct RelayModuleOptions {
    relay::Settings settings;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 3333;
    int account = 0; // 0-4095
    int unit = 1;    // 0-4095
    Millis reconnectInterval = 2000;
};

// An emulated module's GPRS side: connects to the relay server as unit `unit` of `account`,
// hands the PC's frames to the firmware and sends the firmware's answers to the account's PC,
// answers pings, and lets the firmware push its periodic statuses only while the PC shows
// them. Tries again every reconnectInterval while the relay cannot be reached.
class RelayModuleClient : public QObject {
    Q_OBJECT
public:
    // Frames of one message: 14 × 18 bytes fit the length byte.
    static constexpr int kFramesPerMessage = 255 / 18;
    static constexpr int kNoViewMode = -1;

    RelayModuleClient(RelayModuleOptions options, ModuleFirmware& firmware,
                      QObject* parent = nullptr);
    ~RelayModuleClient() override;

    void start();
    relay::Id id() const { return id_; }
    relay::Id pcId() const { return relay::makeId(options_.account, relay::kPcUnit); }
    bool isConnected() const { return connected_; }
    // The PC's last view mode, kNoViewMode before the first since connecting.
    int viewMode() const { return viewMode_; }

    // Counters for tests.
    int connects() const { return connects_; }
    int pingsAnswered() const { return pingsAnswered_; }
    int framesFromPc() const { return framesFromPc_; }

signals:
    void connectedToRelay();
    void disconnectedFromRelay();

private:
    void connectNow();
    void onConnected();
    void onLost();
    void receive();
    void onPacket(const relay::Packet& packet);
    void deliver();
    void setViewMode(int mode);
    void fromFirmware(const std::uint8_t* bytes, std::size_t count);
    void flush();
    void send(const relay::Packet& packet);

    RelayModuleOptions options_;
    ModuleFirmware& firmware_;
    relay::Id id_;
    LinkCipher connectEncrypt_;
    LinkCipher encrypt_;
    LinkCipher decrypt_;
    QTcpSocket* socket_;
    QTimer* reconnect_;
    QTimer* flushSoon_;
    std::mt19937 random_{std::random_device{}()};
    bool started_ = false;
    bool connected_ = false;
    relay::WirePacket window_{};
    std::size_t filled_ = 0;
    // The data message from the PC being collected.
    bool collecting_ = false;
    int expected_ = 0;
    QByteArray message_;
    // The firmware's frames not yet sent.
    QByteArray outbox_;
    std::uint8_t counter_ = 0;
    int viewMode_ = kNoViewMode;
    int connects_ = 0;
    int pingsAnswered_ = 0;
    int framesFromPc_ = 0;
};

} // namespace zalvo::sim
