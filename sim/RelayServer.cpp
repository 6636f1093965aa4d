/*
 * Relays packets between the PC and the modules of an account: it decrypts what a TCP client sends
 * and encrypts it again under the receiver's session key. Bytes go through receive() to
 * onPacket(), where a client must first pass identify(); byId_ then lets forward() find it as a
 * receiver. Forwarded packets and test answers pass enqueue(), which can delay them, while queries
 * to the PC are written directly. drop() and closed() both end in retire(), which keeps the
 * session object until the event loop runs again. Strict mode adds a RelayJudge to each session,
 * and hostile mode withholds writes and replays an earlier acknowledgement.
 */
#include "RelayServer.h"

#include <CommandCatalogue.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

namespace zalvo::sim {

using relay::Id;
using relay::Packet;

namespace {

// The account sits from bit 12 up and the unit in the low 12 bits: 0x00A00B is account 10, unit
// 11, which idText() shows as 10/11 (00A00B).
int accountOf(Id id) {
    return static_cast<int>(id >> 12);
}

int unitOf(Id id) {
    return static_cast<int>(id & 0xFFF);
}

QString idText(Id id) {
    return QStringLiteral("%1/%2 (%3)")
        .arg(accountOf(id))
        .arg(unitOf(id))
        .arg(id, 6, 16, QChar(u'0'))
        .toUpper();
}

} // namespace

// A client that has not identified itself is named by its peer address, as it has no id yet.
QString describe(const RelayEvent& event) {
    const QString who = event.identified ? idText(event.id) : event.peer;
    switch (event.kind) {
    case RelayEvent::Kind::Connected:
        return QStringLiteral("connect %1 from %2").arg(who, event.peer);
    case RelayEvent::Kind::Tested:
        return QStringLiteral("test %1").arg(who);
    case RelayEvent::Kind::Dropped:
        return QStringLiteral("drop %1: %2").arg(who, event.reason);
    case RelayEvent::Kind::Closed:
        return QStringLiteral("close %1").arg(who);
    case RelayEvent::Kind::Violation:
        return QStringLiteral("violation %1: %2").arg(who, event.reason);
    }
    return who;
}

struct RelayServer::Session {
    struct Queued {
        // Not earlier than the due time of the entry before it. enqueue() keeps this order, and
        // flushDue() relies on it by looking at the front alone.
        Millis due;
        relay::WirePacket wire;
        // Set for a test answer, which is reported when it is written, not when it is queued.
        bool testAnswer = false;
    };

    std::unique_ptr<QTcpSocket> socket;
    QString peer;
    bool identified = false;
    // Set by retire() and not cleared again. Loops and callbacks test it, because a write or a
    // packet can retire the session while they run.
    bool closing = false;
    Id id = 0;
    // Both ciphers are null until identify() derives the session key; before that receive() uses
    // the server's connectDecrypt_.
    std::unique_ptr<LinkCipher> encrypt;
    std::unique_ptr<LinkCipher> decrypt;
    // The last bytes received, until they make a framed packet.
    relay::WirePacket window{};
    std::size_t filled = 0;
    // Where the tails of the data message in progress go.
    std::optional<Id> tailTarget;
    std::deque<Queued> queue;
    QTimer queueTimer;
    QTimer queryTimer;
    QTimer answerTimer;
    QTimer connectTimer;
    // The bytes of the query still to be answered; empty when no answer is due.
    std::optional<std::array<std::uint8_t, 6>> query;
    std::uint8_t counter = 0;
    std::unique_ptr<RelayJudge> judge;
    // Hostile mode: the PC's data header held until its tail shows what the frame is, and the
    // module's message being collected to find its acknowledgement.
    std::optional<relay::Packet> heldHeader;
    QByteArray inbound;
    // -1 while no message is being collected, so that tails without a header are ignored.
    int inboundLength = -1;
};

namespace {

RelayJudge::Keys judgeKeys(const relay::Settings& settings) {
    RelayJudge::Keys keys;
    keys.connectKey = settings.connectKey;
    keys.testPatch = settings.testPatch;
    keys.answerBytes = settings.testAnswerBytes;
    return keys;
}

QString answerText(const std::array<std::uint8_t, 2>& answer) {
    return QStringLiteral("%1 %2")
        .arg(answer[0], 2, 16, QChar(u'0'))
        .arg(answer[1], 2, 16, QChar(u'0'));
}

} // namespace

RelayServer::RelayServer(RelayServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      connectDecrypt_(options_.settings.connectKey, LinkCipher::Direction::Decrypt),
      server_(new QTcpServer(this)), random_(options_.seed) {
    clock_.start();
    // The minimum is raised to 0 first and the maximum then to the minimum, which gives
    // drawDelay() a valid range: 50 and 20 become 50 and 50, -5 and -10 become 0 and 0.
    options_.minDelay = std::max<Millis>(0, options_.minDelay);
    options_.maxDelay = std::max(options_.minDelay, options_.maxDelay);
    connect(server_, &QTcpServer::newConnection, this, &RelayServer::accept);
    if (options_.strict) {
        // An overdue keep-alive shows only as time passing without one.
        judgeTimer_ = new QTimer(this);
        judgeTimer_->setInterval(500);
        connect(judgeTimer_, &QTimer::timeout, this, &RelayServer::judgeNow);
        judgeTimer_->start();
    }
    // A key of any other length leaves linkDecrypt_ null, and that null is what keeps hostile mode
    // off in onPacket().
    if (options_.swallowWritesLinkKey.size() == LinkCipher::kKeySize)
        linkDecrypt_ = std::make_unique<LinkCipher>(options_.swallowWritesLinkKey,
                                                    LinkCipher::Direction::Decrypt);
}

void RelayServer::judgeNow() {
    for (const auto& s : sessions_) {
        if (s->judge)
            s->judge->check(now());
    }
}

void RelayServer::judged(const Session& s, const QString& rule) {
    ++violations_;
    if (!eventHandler_)
        return;
    RelayEvent event;
    event.kind = RelayEvent::Kind::Violation;
    // receive() feeds the judge before it parses the bytes itself, so the judge can know the
    // client's id while the session does not yet.
    event.identified = s.judge ? s.judge->identified() : s.identified;
    event.id = s.judge && s.judge->identified() ? s.judge->id() : s.id;
    event.peer = s.peer;
    event.reason = rule;
    eventHandler_(event);
}

RelayServer::~RelayServer() {
    // Destroying a connected socket emits its signals; nothing of ours may answer them now.
    for (const auto& s : sessions_)
        QObject::disconnect(s->socket.get(), nullptr, this, nullptr);
}

bool RelayServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server_->listen(address, port))
        return true;
    if (error)
        *error = server_->errorString();
    return false;
}

QHostAddress RelayServer::address() const {
    return server_->serverAddress();
}

quint16 RelayServer::port() const {
    return server_->serverPort();
}

void RelayServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (sessions_.size() >= static_cast<std::size_t>(kMaxSessions)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto session = std::make_unique<Session>();
        Session* s = session.get();
        // The socket comes as a child of the server. Cutting that tie leaves the session's
        // unique_ptr as its one owner, so it is not deleted twice.
        socket->setParent(nullptr);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        s->socket.reset(socket);
        s->peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        for (QTimer* timer : {&s->queueTimer, &s->queryTimer, &s->answerTimer, &s->connectTimer}) {
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
        }
        // The callbacks hold a bare Session pointer. It survives changes to sessions_, which holds
        // unique_ptrs, and retire() stops the timers and disconnects the socket before the object
        // goes.
        connect(&s->queueTimer, &QTimer::timeout, this, [this, s] { flushDue(*s); });
        connect(&s->queryTimer, &QTimer::timeout, this, [this, s] { sendQuery(*s); });
        connect(&s->answerTimer, &QTimer::timeout, this,
                [this, s] { drop(*s, QStringLiteral("no answer to the query")); });
        connect(&s->connectTimer, &QTimer::timeout, this,
                [this, s] { drop(*s, QStringLiteral("no connect packet")); });
        connect(socket, &QTcpSocket::readyRead, this, [this, s] { receive(*s); });
        connect(socket, &QTcpSocket::disconnected, this, [this, s] { closed(*s); });
        if (options_.connectTimeout > 0)
            s->connectTimer.start(static_cast<int>(options_.connectTimeout));
        if (options_.strict) {
            s->judge = std::make_unique<RelayJudge>(judgeKeys(options_.settings));
            s->judge->setReporter(
                [this, s](const RelayJudge::Violation& v) { judged(*s, v.describe()); });
        }
        // Stored before any byte is read: receive() may drop the session, and retire() has to find
        // it in sessions_ to take it over.
        sessions_.push_back(std::move(session));
        // Bytes that came in before readyRead was connected may not be announced again, so they
        // are fetched here.
        if (socket->bytesAvailable() > 0)
            receive(*s);
    }
}

// Handling a packet can end this session in the middle of the loops. s stays readable then, since
// retire() parks the object instead of deleting it, and the closing tests stop the work.
void RelayServer::receive(Session& s) {
    std::array<std::uint8_t, 4096> chunk{};
    while (!s.closing) {
        const qint64 n = s.socket->read(reinterpret_cast<char*>(chunk.data()), chunk.size());
        if (n <= 0)
            return;
        // The judge gets the raw bytes, so its view does not depend on the framing and decryption
        // done below.
        if (s.judge)
            s.judge->receive(now(), chunk.data(), static_cast<std::size_t>(n));
        for (qint64 i = 0; i < n && !s.closing; ++i) {
            s.window[s.filled++] = chunk[static_cast<std::size_t>(i)];
            if (s.filled < s.window.size())
                continue;
            if (s.window[0] != '{' || s.window[17] != '}') {
                // Out of step: slide on by one byte until a framed packet lines up.
                std::memmove(s.window.data(), s.window.data() + 1, s.window.size() - 1);
                s.filled = s.window.size() - 1;
                continue;
            }
            s.filled = 0;
            // The cipher is chosen for each packet, not for each read: a connect packet and the
            // first packet under the session key can arrive together, and identify() switches
            // between them.
            const auto packet =
                relay::unwrap(s.identified ? *s.decrypt : connectDecrypt_, s.window.data());
            if (!packet) {
                drop(s, s.identified
                            ? QStringLiteral("a packet does not decrypt under the session key")
                            : QStringLiteral("the first packet does not decrypt under ConnectKey"));
                return;
            }
            onPacket(s, *packet);
        }
    }
}

void RelayServer::onPacket(Session& s, const Packet& packet) {
    if (!s.identified)
        return identify(s, packet);
    // Runs before headers and tails part ways below, as it needs both to put a module's message
    // together.
    if (linkDecrypt_)
        watchForAcknowledgement(s, packet);
    // A tail names no receiver and follows its header to tailTarget. If the header was refused
    // there is no target, and the tail is discarded.
    if (packet.isTail()) {
        if (s.tailTarget && s.heldHeader) {
            const relay::Packet header = *s.heldHeader;
            s.heldHeader.reset();
            if (!swallowed(s, header, packet, *s.tailTarget)) {
                forward(header, *s.tailTarget);
                forward(packet, *s.tailTarget);
            }
        } else if (s.tailTarget) {
            forward(packet, *s.tailTarget);
        }
        if (packet.type() == relay::DataEnd)
            s.tailTarget.reset();
        return;
    }
    // A header ends whatever message was in progress: its missing tails are not waited for.
    s.tailTarget.reset();
    s.heldHeader.reset();
    // Checked for headers alone, since bytes 2 to 14 of a tail are message data.
    if (packet.source() != s.id)
        return drop(s, QStringLiteral("source %1 is not the id it connected with")
                           .arg(idText(packet.source())));
    const Id to = packet.destination();
    const bool sameAccount = accountOf(to) == accountOf(s.id);
    switch (packet.type()) {
    case relay::Test:
        return answerTest(s, packet);
    case relay::QueryAnswer:
        return checkQueryAnswer(s, packet);
    case relay::DataHeader:
        // Data passes only inside one account and to a connected client. Otherwise tailTarget
        // stays empty and the whole message vanishes without word to the sender.
        if (sameAccount && hasSession(to)) {
            // A 16-byte message is 3 bytes in the header and 13 in one tail, so a held header
            // waits for a single packet. Messages of other lengths are forwarded as they come.
            s.tailTarget = to;
            // Hostile mode holds a PC's frame until its tail shows whether it is a write.
            if (linkDecrypt_ && unitOf(s.id) == relay::kPcUnit && packet.kind() == relay::FromPc &&
                packet.length() == 16)
                s.heldHeader = packet;
            else
                forward(packet, to);
        }
        return;
    case relay::Ping:
        if (sameAccount)
            forward(packet, to);
        return;
    default:
        return; // nothing the relay acts on
    }
}

void RelayServer::identify(Session& s, const Packet& packet) {
    if (packet.type() != relay::Connect)
        return drop(s, QStringLiteral("the first packet is not a connect packet"));
    const Id id = packet.source();
    // The newest connection wins. The older session goes before byId_ is set, so retire() removes
    // the old entry and not the new one. drop() invalidates the iterator, which must not be used
    // after it.
    if (const auto older = byId_.find(id); older != byId_.end())
        drop(*older->second, QStringLiteral("another client connected with its id"));
    const QByteArray key = relay::sessionKey(options_.settings.connectKey, id);
    s.encrypt = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Encrypt);
    s.decrypt = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Decrypt);
    s.identified = true;
    s.id = id;
    byId_[id] = &s;
    s.connectTimer.stop();
    report(RelayEvent::Kind::Connected, s);
    // The PC alone is queried. A period of 0 prevents the first query and with it the later ones,
    // because the timer is restarted nowhere but in checkQueryAnswer().
    if (unitOf(id) == relay::kPcUnit && options_.queryPeriod > 0)
        s.queryTimer.start(static_cast<int>(options_.queryPeriod));
}

void RelayServer::answerTest(Session& s, const Packet& packet) {
    auto answer = relay::testAnswer(options_.settings, *s.encrypt, packet);
    if (s.judge) {
        // Strict: the relay's own reading of the rule answers; shared code that computes
        // another answer would otherwise agree with itself on both ends.
        const auto own = s.judge->testAnswer(packet.bytes.data());
        if (own != answer)
            judged(s, QStringLiteral("the relay code shared with the program answers the test "
                                     "with %1, the relay's rule with %2")
                          .arg(answerText(answer), answerText(own)));
        answer = own;
    }
    const auto bytes = relay::testAnswerWire(answer);
    // The PC reads the answer in an 18-byte window like every packet.
    relay::WirePacket wire{};
    std::copy(bytes.begin(), bytes.end(), wire.begin());
    // Over GPRS the answer takes as long as any packet.
    enqueue(s, wire, true);
}

// Called once the answer has been handed to the socket, so the time the judge gets includes the
// delay spent in the queue.
void RelayServer::answered(Session& s) {
    if (s.judge)
        s.judge->testAnswerSent(now());
    report(RelayEvent::Kind::Tested, s);
}

// Does not restart its own timer; a correct answer does, so no second query goes out while one is
// open. The query skips the queue and can overtake packets waiting there.
void RelayServer::sendQuery(Session& s) {
    if (s.closing)
        return;
    Packet packet = Packet::header(relay::Query, s.counter++, 0, s.id, 0, relay::None);
    std::array<std::uint8_t, 6> bytes{};
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(byte(random_));
        packet.bytes[9 + i] = bytes[i];
    }
    s.query = bytes;
    if (s.judge)
        s.judge->querySent(bytes);
    const relay::WirePacket wire = relay::wrap(*s.encrypt, packet);
    writeNow(s, wire.data(), wire.size());
    s.answerTimer.start(static_cast<int>(options_.queryTimeout));
}

void RelayServer::checkQueryAnswer(Session& s, const Packet& packet) {
    if (!s.query)
        return; // late or unasked: the query it belongs to was already settled
    // The answer must hold the query bytes in reverse: after 1 2 3 4 5 6, position 9 holds 6 and
    // position 14 holds 1.
    for (std::size_t i = 0; i < s.query->size(); ++i) {
        if (packet.bytes[9 + i] != (*s.query)[s.query->size() - 1 - i])
            return drop(s, QStringLiteral("wrong query answer"));
    }
    s.query.reset();
    s.answerTimer.stop();
    // The next period counts from the answer, not from the query.
    s.queryTimer.start(static_cast<int>(options_.queryPeriod));
}

Millis RelayServer::drawDelay() {
    // Without delays no random number is drawn here, so the seeded sequence is left to the query
    // bytes.
    if (options_.maxDelay <= 0)
        return 0;
    return std::uniform_int_distribution<Millis>(options_.minDelay, options_.maxDelay)(random_);
}

void RelayServer::forward(const Packet& packet, Id to) {
    const auto found = byId_.find(to);
    if (found == byId_.end())
        return;
    Session& r = *found->second;
    // Wrapped with the receiver's cipher; the sender's session key would mean nothing to it.
    enqueue(r, relay::wrap(*r.encrypt, packet), false);
}

void RelayServer::enqueue(Session& r, const relay::WirePacket& wire, bool testAnswer) {
    const Millis at = now();
    // A later packet must not overtake an earlier one, or tails would follow the wrong header. If
    // the last entry is due at 1100 and a packet coming at 1010 draws a delay of 20, it is due at
    // 1100, not 1030. For the same reason a direct write needs an empty queue.
    Millis due = at + drawDelay();
    if (!r.queue.empty())
        due = std::max(due, r.queue.back().due);
    if (r.queue.empty() && due <= at) {
        writeNow(r, wire.data(), wire.size());
        // writeNow() may have dropped the session, and then no answer is reported.
        if (testAnswer && !r.closing)
            answered(r);
        return;
    }
    // The receiver is dropped, not the sender whose packet found the queue full.
    if (r.queue.size() >= kMaxQueuedPackets)
        return drop(r, QStringLiteral("too many packets waiting for it"));
    r.queue.push_back({due, wire, testAnswer});
    // A running timer already waits for the front entry, and no later entry is due before that
    // one.
    if (!r.queueTimer.isActive())
        r.queueTimer.start(static_cast<int>(std::max<Millis>(0, r.queue.front().due - at)));
}

void RelayServer::flushDue(Session& s) {
    const Millis at = now();
    while (!s.closing && !s.queue.empty() && s.queue.front().due <= at) {
        // Copied, because pop_front() destroys the entry before it is written.
        const Session::Queued entry = s.queue.front();
        s.queue.pop_front();
        writeNow(s, entry.wire.data(), entry.wire.size());
        if (entry.testAnswer && !s.closing)
            answered(s);
    }
    // The loop stopped at an entry due after this moment, so the wait is positive: due at 1100 and
    // now 1080 gives 20 ms.
    if (!s.closing && !s.queue.empty())
        s.queueTimer.start(static_cast<int>(s.queue.front().due - at));
}

void RelayServer::writeNow(Session& s, const std::uint8_t* bytes, std::size_t count) {
    if (s.closing)
        return;
    s.socket->write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count));
    // What the socket has not yet passed on piles up when the client stops reading. Since this can
    // retire the session, callers that go on using it test closing afterwards.
    if (s.socket->bytesToWrite() > kMaxUnsentBytes)
        drop(s, QStringLiteral("it does not take what it is sent"));
}

void RelayServer::drop(Session& s, const QString& reason) {
    if (s.closing)
        return;
    report(RelayEvent::Kind::Dropped, s, reason);
    retire(s);
}

// Reached when the connection ends without drop(). A dropped session does not come here as well,
// because retire() disconnects the socket's signals before abort(), so one ending gives one event.
void RelayServer::closed(Session& s) {
    if (s.closing)
        return;
    report(RelayEvent::Kind::Closed, s);
    retire(s);
}

void RelayServer::retire(Session& s) {
    if (s.judge && !s.closing)
        s.judge->closed(now());
    s.closing = true;
    for (QTimer* timer : {&s.queueTimer, &s.queryTimer, &s.answerTimer, &s.connectTimer})
        timer->stop();
    if (s.identified) {
        const auto found = byId_.find(s.id);
        // Erased only if the entry is this session's own; another session under the same id keeps
        // its place.
        if (found != byId_.end() && found->second == &s)
            byId_.erase(found);
    }
    QObject::disconnect(s.socket.get(), nullptr, this, nullptr);
    s.socket->abort();
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&s](const auto& owned) { return owned.get() == &s; });
    if (it == sessions_.end())
        return;
    // retire() can run inside a signal of this very session, such as its answerTimer or readyRead,
    // and callers up the stack still read s. Deleting it here would pull both away, so the object
    // is parked and a zero timer deletes it from the event loop. The first one parked arms the
    // timer for the whole batch.
    if (retired_.empty())
        QTimer::singleShot(0, this, [this] { retired_.clear(); });
    retired_.push_back(std::move(*it));
    sessions_.erase(it);
}

void RelayServer::watchForAcknowledgement(Session& s, const Packet& packet) {
    if (unitOf(s.id) == relay::kPcUnit)
        return;
    if (!packet.isTail()) {
        s.inboundLength = -1;
        if (packet.type() == relay::DataHeader && packet.kind() == relay::FromModule) {
            s.inbound = QByteArray(reinterpret_cast<const char*>(packet.bytes.data()) + 12, 3);
            s.inboundLength = packet.length();
        }
        return;
    }
    if (s.inboundLength < 0)
        return;
    s.inbound.append(reinterpret_cast<const char*>(packet.bytes.data()) + 2, 13);
    if (packet.type() != relay::DataEnd)
        return;
    s.inbound.truncate(s.inboundLength);
    s.inboundLength = -1;
    // The first acknowledgement seen from a module is kept, and later ones do not replace it.
    if (acknowledgements_.count(s.id) != 0)
        return;
    constexpr qsizetype kFrame = relay::kWireSize;
    // Tries each offset, so a frame is found wherever it starts in the message. Braces 17 bytes
    // apart can occur by chance in encrypted data, so the decrypted brackets and command bytes
    // decide.
    for (qsizetype at = 0; at + kFrame <= s.inbound.size(); ++at) {
        if (s.inbound[at] != '{' || s.inbound[at + kFrame - 1] != '}')
            continue;
        Block16 plain{};
        linkDecrypt_->transform(
            reinterpret_cast<const std::uint8_t*>(s.inbound.constData()) + at + 1, plain.data());
        // The mask compares the low six bits of the command byte; the top two may have any value.
        if (plain[0] == '[' && plain[15] == ']' && (plain[1] & 0x3F) == cmd::WriteAck &&
            plain[14] == cmd::WriteAckOk) {
            // Kept as it came, still encrypted and with its braces, so that swallowed() can send
            // it again unchanged.
            acknowledgements_[s.id] = s.inbound.mid(at, kFrame);
            return;
        }
    }
}

bool RelayServer::swallowed(Session& s, const Packet& header, const Packet& tail, Id to) {
    // Rebuilds the encrypted block: its first 3 bytes come from header positions 12 to 14, the
    // other 13 from tail positions 2 to 14.
    Block16 cipher{};
    std::copy_n(header.bytes.begin() + 12, 3, cipher.begin());
    std::copy_n(tail.bytes.begin() + 2, 13, cipher.begin() + 3);
    const Block16 plain = linkDecrypt_->transform(cipher);
    // Other commands return false, and onPacket() then forwards the held header and the tail in
    // their order.
    if (plain[1] != cmd::WriteBlock && plain[1] != cmd::WriteData)
        return false;
    // The first block is written for real: its acknowledgement is what is replayed.
    const auto ack = acknowledgements_.find(to);
    if (ack == acknowledgements_.end())
        return false;
    // Pieces count from 0, so PieceCount - 1 is the last. The WriteBlock frame and the earlier
    // pieces disappear without an answer; the last piece brings the stored acknowledgement,
    // addressed as if the module had sent it.
    if (plain[1] == cmd::WriteData && plain[2] == cmd::PieceCount - 1) {
        std::uint8_t counter = 0;
        for (const Packet& p :
             relay::dataPackets(counter, to, s.id, relay::FromModule, ack->second))
            forward(p, s.id);
    }
    return true;
}

void RelayServer::report(RelayEvent::Kind kind, const Session& s, const QString& reason) {
    if (!eventHandler_)
        return;
    RelayEvent event;
    event.kind = kind;
    event.identified = s.identified;
    event.id = s.id;
    event.peer = s.peer;
    event.reason = reason;
    eventHandler_(event);
}

} // namespace zalvo::sim
