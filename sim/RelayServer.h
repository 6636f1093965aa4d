#pragma once

#include "RelayJudge.h"

#include <RelayProtocol.h>
#include <Scheduler.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

class QTcpServer;
class QTimer;

namespace zalvo::sim {

struct RelayServerOptions {
    relay::Settings settings;
    // One-way delay of every forwarded packet, drawn from [minDelay, maxDelay]; a packet never
    // overtakes an earlier one to the same receiver.
    Millis minDelay = 0;
    Millis maxDelay = 0;
    Millis queryPeriod = 60'000; // 0 = the PC is never queried
    Millis queryTimeout = 10'000;
    // A socket that has not said who it is by then is closed, so idle probes cannot pile up.
    Millis connectTimeout = 30'000;
    std::uint32_t seed = std::random_device{}();
    // Every client's packets are judged by the protocol's rules (RelayJudge), and the PC's test
    // is answered by that reading; each violation is reported and counted.
    bool strict = false;
    // Hostile, for tests of the program's distrust: with the link key, once the module has
    // acknowledged one written block, the PC's later writes are not passed on and each is
    // answered with that acknowledgement. Empty: off.
    QByteArray swallowWritesLinkKey;
};

// What happened to a session, for the log and for tests.
struct RelayEvent {
    enum class Kind { Connected, Tested, Dropped, Closed, Violation };
    Kind kind = Kind::Connected;
    bool identified = false; // `id` is known (the connect packet was accepted)
    relay::Id id = 0;
    QString peer;   // address:port of the client
    QString reason; // why a session was dropped; the rule broken, with the packet
};

// One line for the log: "connect 5/1 (005001) from 127.0.0.1:40112", "drop 5/4078 (005FEE):
// wrong query answer", "violation 5/4078 (005FEE): a ping before the test answer: 5b 2e ...".
QString describe(const RelayEvent& event);

// The relay server as the program and the modules meet it: every client connects with its id,
// the PC's test packets are answered, data and pings are passed on between the ids of one
// account, and the PC is queried now and then. A client that breaks the protocol loses its
// session; nothing a client sends can stop the server or the other sessions.
class RelayServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSessions = 1000;
    // Packets waiting for their delay, and bytes the receiver has not taken yet: a receiver
    // that falls this far behind is dropped instead of growing the server without bound.
    static constexpr std::size_t kMaxQueuedPackets = 4096;
    static constexpr qint64 kMaxUnsentBytes = 256 * 1024;

    explicit RelayServer(RelayServerOptions options, QObject* parent = nullptr);
    ~RelayServer() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    QHostAddress address() const;
    quint16 port() const;

    void setEventHandler(std::function<void(const RelayEvent&)> handler) {
        eventHandler_ = std::move(handler);
    }
    bool hasSession(relay::Id id) const { return byId_.count(id) != 0; }
    // Every open connection, identified or not.
    int connectionCount() const { return static_cast<int>(sessions_.size()); }
    // Strict: the violations found so far, in every session, open or ended.
    int violationCount() const { return violations_; }
    // Strict: counts what the open sessions owe by now (a keep-alive overdue).
    void judgeNow();

private:
    struct Session;

    void accept();
    void receive(Session& s);
    void onPacket(Session& s, const relay::Packet& packet);
    void identify(Session& s, const relay::Packet& packet);
    void answerTest(Session& s, const relay::Packet& packet);
    void checkQueryAnswer(Session& s, const relay::Packet& packet);
    void sendQuery(Session& s);
    void forward(const relay::Packet& packet, relay::Id to);
    void enqueue(Session& r, const relay::WirePacket& wire, bool testAnswer);
    void answered(Session& s);
    void judged(const Session& s, const QString& rule);
    bool swallowed(Session& s, const relay::Packet& header, const relay::Packet& tail,
                   relay::Id to);
    void watchForAcknowledgement(Session& s, const relay::Packet& packet);
    void flushDue(Session& s);
    void writeNow(Session& s, const std::uint8_t* bytes, std::size_t count);
    void drop(Session& s, const QString& reason);
    void closed(Session& s);
    void retire(Session& s);
    void report(RelayEvent::Kind kind, const Session& s, const QString& reason = {});
    Millis now() const { return clock_.elapsed(); }
    Millis drawDelay();

    RelayServerOptions options_;
    LinkCipher connectDecrypt_;
    QTcpServer* server_;
    QElapsedTimer clock_;
    std::mt19937 random_;
    std::vector<std::unique_ptr<Session>> sessions_;
    // Sessions already closed, kept until control is back in the event loop: the code that
    // closed them may still be running inside one of their socket's signals.
    std::vector<std::unique_ptr<Session>> retired_;
    std::unordered_map<relay::Id, Session*> byId_;
    std::function<void(const RelayEvent&)> eventHandler_;
    int violations_ = 0;
    QTimer* judgeTimer_ = nullptr;
    std::unique_ptr<LinkCipher> linkDecrypt_; // hostile mode only
    // Hostile mode: a module's first write acknowledgement, kept for replaying.
    std::unordered_map<relay::Id, QByteArray> acknowledgements_;
};

} // namespace zalvo::sim
