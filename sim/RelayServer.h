#pragma once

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
};

// What happened to a session, for the log and for tests.
struct RelayEvent {
    enum class Kind { Connected, Tested, Dropped, Closed };
    Kind kind = Kind::Connected;
    bool identified = false; // `id` is known (the connect packet was accepted)
    relay::Id id = 0;
    QString peer;   // address:port of the client
    QString reason; // why a session was dropped
};

// One line for the log: "connect 5/1 (005001) from 127.0.0.1:40112", "drop 5/4078 (005FEE):
// wrong query answer", ...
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
};

} // namespace zalvo::sim
