/*
 * Cuts a client's byte stream into 18-byte packets, decrypts them and reports where they depart
 * from the relay protocol. Bytes go from receive() through take() to packet(); the connect packet
 * fixes the role and the session key, and later packets go to the PC's or the module's checks. The
 * owner must also report what the relay sends, through testAnswerSent() and querySent(), because
 * pings, data and query answers are judged against that. For a PC the keep-alive clock runs
 * alongside, driven by packet times and by check(). closed() counts what is still owed and ends
 * the session.
 */
#include "RelayJudge.h"

#include <algorithm>

namespace zalvo::sim {

namespace {

using Plain = std::array<std::uint8_t, 16>;

// '{', sixteen encrypted bytes, '}'.
constexpr std::size_t kWire = 18;
constexpr std::uint32_t kPcUnit = 0xFEE;
// Limits how many stray bytes are kept for the report; the count itself goes on past it.
constexpr std::size_t kStraySample = 32;

// Byte 1 of a packet.
constexpr std::uint8_t kConnect = 0x00;
constexpr std::uint8_t kTest = 0x01;
constexpr std::uint8_t kQuery = 0x03;
constexpr std::uint8_t kQueryAnswer = 0x13;
constexpr std::uint8_t kPing = '.';
constexpr std::uint8_t kData = 'n';
constexpr std::uint8_t kMore = '~';
constexpr std::uint8_t kEnd = '>';

// Byte 11 of a header.
constexpr std::uint8_t kKindNone = 0x00;
constexpr std::uint8_t kKindModule = 0x01;
constexpr std::uint8_t kKindPc = 0x02;
constexpr std::uint8_t kKindPing = 0xFF;

// A view mode rather than a packet type: in byte 13 of a ping it announces that the PC is leaving.
constexpr std::uint8_t kGoodbye = 0xFF;

std::uint32_t idAt(const Plain& p, std::size_t at) {
    // Ids are three bytes, highest first. The upper twelve bits are the account and the lower
    // twelve the unit, so 12 3F EE is unit 0xFEE of account 0x123.
    return static_cast<std::uint32_t>(p[at] << 16 | p[at + 1] << 8 | p[at + 2]);
}

std::uint32_t accountOf(std::uint32_t id) {
    return id >> 12;
}

std::uint32_t unitOf(std::uint32_t id) {
    return id & 0xFFF;
}

QString idName(std::uint32_t id) {
    return QStringLiteral("%1").arg(id, 6, 16, QChar(u'0')).toUpper();
}

QString hex(std::uint8_t byte) {
    // The prefix is joined outside toUpper(), which would otherwise turn it into "0X".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0')).toUpper();
}

QString unitName(std::uint32_t unit) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(unit, 3, 16, QChar(u'0')).toUpper();
}

QString typeName(std::uint8_t type) {
    switch (type) {
    case kPing:
        return QStringLiteral("'.'");
    case kData:
        return QStringLiteral("'n'");
    case kMore:
        return QStringLiteral("'~'");
    case kEnd:
        return QStringLiteral("'>'");
    default:
        return hex(type);
    }
}

QString seconds(Millis ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

QByteArray bytesOf(const Plain& p) {
    return QByteArray(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size()));
}

// Tails a data message needs: the header carries three payload bytes, each tail thirteen, and
// the message is complete only on a '>', so there is always one.
int tailsFor(int length) {
    // Adding 12 rounds the division up: length 16 gives 25 / 13 = 1 tail, length 17 gives 26 / 13
    // = 2. Lengths up to 3 give 0, which the maximum raises to 1.
    return std::max(1, (length - 3 + 12) / 13);
}

} // namespace

QString RelayJudge::Violation::describe() const {
    // A missed keep-alive or an unfinished message has no packet to show, so the rule stands
    // alone.
    if (bytes.isEmpty())
        return rule;
    return rule + QStringLiteral(": ") + QString::fromLatin1(bytes.toHex(' '));
}

// keys_ is declared before connectDecrypt_ and so is initialised first. The cipher must read
// keys_, since the parameter has been moved from by then.
RelayJudge::RelayJudge(Keys keys, Timing timing)
    : keys_(std::move(keys)), timing_(timing),
      connectDecrypt_(keys_.connectKey, LinkCipher::Direction::Decrypt) {}

RelayJudge::~RelayJudge() = default;

// Works as a sliding window, so a packet may arrive in any number of pieces. Fewer than 18 bytes
// stay in pending_ between calls, and reading stops as soon as a packet marks the session dead.
void RelayJudge::receive(Millis now, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !dead_; ++i) {
        pending_.push_back(bytes[i]);
        if (pending_.size() < kWire)
            continue;
        if (pending_[0] == '{' && pending_[kWire - 1] == '}') {
            // Reported before the packet is taken, so that violations come out in the order of the
            // bytes.
            flushStray();
            take(now, pending_.data());
            pending_.clear();
            continue;
        }
        // Not a packet's start: a byte between packets, counted when the next packet lines up.
        if (stray_.size() < static_cast<qsizetype>(kStraySample))
            stray_.append(static_cast<char>(pending_.front()));
        ++strayCount_;
        // Dropping one byte rather than the whole window lets the reader find its place again:
        // after one stray byte, the next byte to arrive completes the real packet.
        pending_.erase(pending_.begin());
    }
}

void RelayJudge::flushStray() {
    if (strayCount_ == 0)
        return;
    violation(QStringLiteral("%1 stray byte(s) between packets").arg(strayCount_), stray_);
    stray_.clear();
    strayCount_ = 0;
}

void RelayJudge::take(Millis now, const std::uint8_t* wire) {
    // Until first() has made the session cipher, the packet is read under ConnectKey. The braces
    // are not encrypted, hence wire + 1.
    Plain p{};
    (decrypt_ ? *decrypt_ : connectDecrypt_).transform(wire + 1, p.data());
    if (p[0] != '[' || p[15] != ']') {
        const QByteArray raw(reinterpret_cast<const char*>(wire), kWire);
        if (!decrypt_) {
            violation(QStringLiteral("the first packet does not decrypt to '[' ... ']' under "
                                     "ConnectKey"),
                      raw);
            // Without a readable connect packet there is no id, and without the id no session key,
            // so nothing later could be decrypted.
            dead_ = true;
        } else {
            // The session goes on here. The packet is not counted in packets_ and does not advance
            // counter_.
            violation(QStringLiteral("a packet does not decrypt to '[' ... ']' under the "
                                     "session key"),
                      raw);
        }
        return;
    }
    packet(now, p);
}

void RelayJudge::packet(Millis now, const Plain& p) {
    // The connect packet is number 1, which is what the check for the test packet as number 2 in
    // pcPacket() relies on.
    ++packets_;
    if (role_ == Role::Unknown)
        return first(p);
    if (role_ == Role::Pc)
        return pcPacket(now, p);
    modulePacket(p);
}

// Takes the session's identity from the connect packet. Another packet type ends the judging;
// wrong fields are counted, but the session still starts.
void RelayJudge::first(const Plain& p) {
    if (p[1] != kConnect) {
        violation(QStringLiteral("the first packet is of type %1, not a connect packet")
                      .arg(typeName(p[1])),
                  p);
        dead_ = true;
        return;
    }
    id_ = idAt(p, 3);
    role_ = unitOf(id_) == kPcUnit ? Role::Pc : Role::Module;
    QByteArray key;
    const char id[3] = {static_cast<char>(id_ >> 16), static_cast<char>(id_ >> 8),
                        static_cast<char>(id_)};
    // The session key is 3 id bytes, bytes 3 to 12 of ConnectKey and the same 3 id bytes again: 3
    // + 10 + 3 = 16.
    key.append(id, 3);
    key.append(keys_.connectKey.mid(3, 10));
    key.append(id, 3);
    // Setting decrypt_ is what switches take() to the session key, so it must happen before the
    // next packet is read.
    decrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Decrypt);
    encrypt_ = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Encrypt);
    if (role_ == Role::Pc && p[2] != 0)
        violation(QStringLiteral("the connect packet carries counter %1, not 0").arg(p[2]), p);
    // The next counter follows from the one received, even a wrong one. The cast wraps 255 to 0.
    counter_ = static_cast<std::uint8_t>(p[2] + 1);
    if (idAt(p, 6) != 0)
        violation(QStringLiteral("the connect packet is addressed to %1, not to the relay (0)")
                      .arg(idName(idAt(p, 6))),
                  p);
    if (p[9] != 0x02)
        violation(QStringLiteral("byte 9 of the connect packet is %1, not 0x02").arg(hex(p[9])), p);
    if (p[10] != 0 || p[11] != kKindNone)
        violation(QStringLiteral("the connect packet has length %1 and kind %2, not 0 and 0")
                      .arg(p[10])
                      .arg(hex(p[11])),
                  p);
    if (role_ == Role::Pc && (p[12] == 0xFF || p[13] == 0xFF || p[14] == 0xFF))
        violation(QStringLiteral("a random byte of the connect packet is 0xFF (0 to 254)"), p);
}

// Checks the destination in bytes 6 to 8: same account as the sender, and the opposite side's
// unit. A PC must also stay with one module.
bool RelayJudge::addressedToPeer(const Plain& p, const char* what) {
    const std::uint32_t to = idAt(p, 6);
    const QString name = QString::fromLatin1(what);
    if (accountOf(to) != accountOf(id_)) {
        violation(QStringLiteral("a %1 to %2, outside account %3 of the sender")
                      .arg(name, idName(to))
                      .arg(accountOf(id_)),
                  p);
        return false;
    }
    const bool toPc = unitOf(to) == kPcUnit;
    if (role_ == Role::Pc && toPc) {
        violation(
            QStringLiteral("a %1 to the PC's own unit %2, not to the module").arg(name, idName(to)),
            p);
        return false;
    }
    if (role_ == Role::Module && !toPc) {
        violation(QStringLiteral("a %1 from the module to %2, not to the PC's unit 0xFEE")
                      .arg(name, idName(to)),
                  p);
        return false;
    }
    if (role_ == Role::Pc) {
        // The first module addressed stays the peer. A later packet to another one is counted, but
        // does not replace it.
        if (peer_ && *peer_ != to)
            violation(QStringLiteral("a %1 to %2 in a session with module %3")
                          .arg(name, idName(to), idName(*peer_)),
                      p);
        if (!peer_)
            peer_ = to;
    }
    return true;
}

void RelayJudge::pcPacket(Millis now, const Plain& p) {
    const std::uint8_t type = p[1];
    const bool isTail = type == kMore || type == kEnd;
    // A tail's thirteen payload bytes fill bytes 2 to 14, so it has no room for a counter, yet it
    // uses up a number.
    if (!isTail && p[2] != counter_)
        violation(QStringLiteral("counter %1 where %2 was due (0 at the connect packet, +1 for "
                                 "every packet, tails included)")
                      .arg(p[2])
                      .arg(counter_),
                  p);
    // A header sets the count afresh from its own value, so a gap is counted once: 7 where 5 was
    // due is one violation, and 8 is due next.
    counter_ = static_cast<std::uint8_t>((isTail ? counter_ : p[2]) + 1);
    const auto pingBefore = pingBefore_;
    // Cleared for every packet, tails included, so that a view-mode notice is matched just with a
    // ping directly before it.
    pingBefore_.reset();
    if (isTail)
        return tail(p);
    // Keep-alives already waiting must be judged before this packet can move the due time or join
    // their group.
    settleKeepAlives(now, false);
    headerWhereTailsWereDue(p);
    if (packets_ == 2 && type != kTest)
        violation(QStringLiteral("the second packet is of type %1, not the test packet")
                      .arg(typeName(type)),
                  p);
    checkSource(p);
    switch (type) {
    case kConnect:
        violation(QStringLiteral("a second connect packet"), p);
        return;
    case kTest:
        if (idAt(p, 6) != 0)
            violation(QStringLiteral("the test packet is addressed to %1, not to the relay (0)")
                          .arg(idName(idAt(p, 6))),
                      p);
        if (p[9] != 0x02)
            violation(QStringLiteral("byte 9 of the test packet is %1, not 0x02").arg(hex(p[9])),
                      p);
        if (p[10] != 0 || p[11] != kKindNone)
            violation(QStringLiteral("the test packet has length %1 and kind %2, not 0 and 0")
                          .arg(p[10])
                          .arg(hex(p[11])),
                      p);
        if (p[12] == 0xFF || p[13] == 0xFF || p[14] == 0xFF)
            violation(QStringLiteral("a random byte of the test packet is 0xFF (0 to 254)"), p);
        return;
    case kQueryAnswer:
        return queryAnswer(p);
    case kPing: {
        if (!answered_)
            violation(QStringLiteral("a ping before the test answer"), p);
        addressedToPeer(p, "ping");
        if (p[9] != 0x02)
            violation(QStringLiteral("byte 9 of a ping is %1, not 0x02").arg(hex(p[9])), p);
        if (p[10] != 0)
            violation(QStringLiteral("a ping with length %1, not 0").arg(p[10]), p);
        if (p[14] != 0)
            violation(QStringLiteral("byte 14 of a ping is %1, not 0").arg(hex(p[14])), p);
        const std::uint8_t mode = p[13];
        if (mode > 7 && mode != kGoodbye)
            violation(QStringLiteral("view mode %1 is neither 0 to 7 nor 0xFF").arg(hex(mode)), p);
        if (p[11] == kKindPing) {
            // The first ping may carry any number. After that the comparison wraps, so 0 follows
            // 255.
            if (lastPing_ && p[12] != static_cast<std::uint8_t>(*lastPing_ + 1))
                violation(QStringLiteral("ping number %1 after %2 (+1 a ping)")
                              .arg(p[12])
                              .arg(*lastPing_),
                          p);
            lastPing_ = p[12];
            pingBefore_ = std::make_pair(now, mode);
            if (mode == kGoodbye)
                leaving_ = true;
        } else if (p[11] == kKindNone) {
            if (p[12] != 0)
                violation(
                    QStringLiteral("byte 12 of a view-mode notice is %1, not 0").arg(hex(p[12])),
                    p);
            // A keep-alive is a ping followed at once by a notice of the same mode. It is timed
            // from the ping, and a ping alone does not restart the clock.
            if (!pingBefore)
                violation(QStringLiteral("a view-mode notice that does not follow a ping"), p);
            else if (pingBefore->second != mode)
                violation(QStringLiteral("a view-mode notice of mode %1 after a ping of mode %2")
                              .arg(hex(mode), hex(pingBefore->second)),
                          p);
            else
                keepAlive(pingBefore->first, p);
        } else {
            violation(QStringLiteral("a '.' packet of kind %1 (0xFF ping, 0 view-mode notice)")
                          .arg(hex(p[11])),
                      p);
        }
        return;
    }
    case kData:
        if (!answered_)
            violation(QStringLiteral("a data header before the test answer"), p);
        addressedToPeer(p, "data header");
        if (p[9] != 0x02)
            violation(QStringLiteral("byte 9 of a data header is %1, not 0x02").arg(hex(p[9])), p);
        if (p[11] != kKindPc)
            violation(
                QStringLiteral("a data header of kind %1 from the PC, not 0x02").arg(hex(p[11])),
                p);
        if (p[10] != 16)
            violation(QStringLiteral("a data header of length %1: the PC forwards one 16-byte "
                                     "frame a message")
                          .arg(p[10]),
                      p);
        tailsDue_ = tailsFor(p[10]);
        // The clock restarts when the header arrives, without waiting for the tail.
        frameSent(now);
        return;
    case kQuery:
        violation(QStringLiteral("a query from the client: queries go from the relay to the PC"),
                  p);
        return;
    default:
        violation(QStringLiteral("unknown packet type %1").arg(typeName(type)), p);
        return;
    }
}

// Unlike pcPacket(), this checks no counters, ping numbers or keep-alive times, so it needs no
// clock.
void RelayJudge::modulePacket(const Plain& p) {
    const std::uint8_t type = p[1];
    if (type == kMore || type == kEnd)
        return tail(p);
    headerWhereTailsWereDue(p);
    checkSource(p);
    switch (type) {
    case kConnect:
        violation(QStringLiteral("a second connect packet"), p);
        return;
    case kTest:
        // Only the PC proves its session, and it connects as its own unit.
        violation(QStringLiteral("a test packet from unit %1: the PC connects as unit 0xFEE")
                      .arg(unitName(unitOf(id_))),
                  p);
        return;
    case kQueryAnswer:
        return queryAnswer(p);
    case kPing:
        addressedToPeer(p, "ping answer");
        if (p[9] != 0x02)
            violation(QStringLiteral("byte 9 of a ping answer is %1, not 0x02").arg(hex(p[9])), p);
        if (p[11] != kKindPing)
            violation(
                QStringLiteral("a '.' packet of kind %1 from the module, not 0xFF").arg(hex(p[11])),
                p);
        return;
    case kData:
        addressedToPeer(p, "data header");
        if (p[9] != 0x02)
            violation(QStringLiteral("byte 9 of a data header is %1, not 0x02").arg(hex(p[9])), p);
        if (p[11] != kKindModule)
            violation(QStringLiteral("a data header of kind %1 from the module, not 0x01")
                          .arg(hex(p[11])),
                      p);
        // The length is taken from the header as it stands, since a module's messages may need
        // several tails.
        tailsDue_ = tailsFor(p[10]);
        return;
    default:
        violation(QStringLiteral("unknown packet type %1").arg(typeName(type)), p);
        return;
    }
}

void RelayJudge::headerWhereTailsWereDue(const Plain& p) {
    if (tailsDue_ > 0) {
        violation(QStringLiteral("a header where %1 more tail(s) of the data message were due")
                      .arg(tailsDue_),
                  p);
        // Forgets the unfinished message, so it is counted once and the new header starts its own
        // count.
        tailsDue_ = 0;
    }
}

void RelayJudge::checkSource(const Plain& p) {
    if (idAt(p, 3) != id_)
        violation(QStringLiteral("source %1 is not the id the session connected with (%2)")
                      .arg(idName(idAt(p, 3)), idName(id_)),
                  p);
}

void RelayJudge::tail(const Plain& p) {
    if (tailsDue_ == 0) {
        violation(QStringLiteral("a %1 tail with no data header before it").arg(typeName(p[1])), p);
        return;
    }
    // Length 30 asks for (30 - 3 + 12) / 13 = 3 tails, which must come as '~', '~', '>'.
    --tailsDue_;
    if (tailsDue_ == 0 && p[1] != kEnd) {
        // The message counts as over all the same; a '>' coming after it is then a tail with no
        // header.
        violation(QStringLiteral("'~' as the last tail the header's length asks for, not '>'"), p);
    } else if (tailsDue_ > 0 && p[1] == kEnd) {
        violation(
            QStringLiteral("'>' while the header's length asks for %1 more tail(s)").arg(tailsDue_),
            p);
        // An early '>' ends the message, so the next header is not blamed for the tails left out.
        tailsDue_ = 0;
    }
}

void RelayJudge::queryAnswer(const Plain& p) {
    if (idAt(p, 6) != 0)
        violation(QStringLiteral("a query answer addressed to %1, not to the relay (0)")
                      .arg(idName(idAt(p, 6))),
                  p);
    if (!query_) {
        violation(QStringLiteral("a query answer with no query open"), p);
        return;
    }
    for (std::size_t i = 0; i < query_->size(); ++i) {
        // Packet byte 9 must equal the query's last byte and byte 14 its first: 01 02 03 04 05 06
        // is answered by 06 05 04 03 02 01.
        if (p[9 + i] != (*query_)[query_->size() - 1 - i]) {
            violation(
                QStringLiteral("bytes 9 to 14 of the query answer are not the query's "
                               "reversed (query %1)")
                    .arg(QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char*>(query_->data()), 6).toHex(' '))),
                p);
            // One differing byte is enough; a wrong answer counts once.
            break;
        }
    }
    // Right or wrong, the answer closes the query, and a second one is counted as having no query
    // open.
    query_.reset();
}

// Overwrites the configured plaintext bytes, encrypts the result under the session key and picks
// two ciphertext bytes. Before the connect packet there is no key and the answer is two zeros.
// Patch offsets outside 0 to 15 are skipped, and answer offsets outside that range give 0.
std::array<std::uint8_t, 2> RelayJudge::testAnswer(const std::uint8_t* plaintext) const {
    if (!encrypt_)
        return {};
    Plain patched{};
    std::copy_n(plaintext, patched.size(), patched.begin());
    for (const auto& [offset, value] : keys_.testPatch) {
        if (offset >= 0 && offset < 16)
            patched[static_cast<std::size_t>(offset)] = value;
    }
    Plain cipher{};
    encrypt_->transform(patched.data(), cipher.data());
    const auto at = [&cipher](int offset) {
        return offset >= 0 && offset < 16 ? cipher[static_cast<std::size_t>(offset)]
                                          : std::uint8_t{0};
    };
    return {at(keys_.answerBytes[0]), at(keys_.answerBytes[1])};
}

void RelayJudge::testAnswerSent(Millis now) {
    // A repeated call must not restart the clock, and a module has none.
    if (answered_ || role_ != Role::Pc)
        return;
    answered_ = true;
    // The first keep-alive comes two ticks after the answer, unless a frame restarts the count.
    due_ = now + timing_.firstKeepAlive;
    // Waives the check for coming too early, for this first keep-alive alone.
    firstDue_ = true;
    lateCounted_ = false;
}

void RelayJudge::querySent(const std::array<std::uint8_t, 6>& bytes) {
    // A query still open is replaced, so the answer is compared with the latest one.
    query_ = bytes;
}

void RelayJudge::frameSent(Millis at) {
    if (!answered_)
        return;
    // Stored even while keep-alives are waiting, because settleKeepAlives() needs it to choose the
    // next due time.
    lastFrame_ = at;
    if (!cluster_.empty())
        return; // settled with the keep-alives around it
    due_ = at + timing_.keepAlivePeriod;
    firstDue_ = false;
    lateCounted_ = false;
}

void RelayJudge::keepAlive(Millis at, const Plain& notice) {
    if (!answered_)
        return; // already counted as a ping before the test answer
    settleKeepAlives(at, false);
    // Frozen at the first of a group, so that a frame arriving later cannot change what that
    // keep-alive is measured against.
    if (cluster_.empty())
        clusterDue_ = due_.value_or(at);
    cluster_.emplace_back(at, notice);
}

// Keep-alives less than burstGap apart are a burst (perhaps with a timer's keep-alive next to
// it): the burst set the count to 100 just before its first keep-alive. A keep-alive alone is
// the timer's and must come when the count ran out.
void RelayJudge::settleKeepAlives(Millis now, bool force) {
    // The group stays open while another keep-alive could still join it. At the end of a session,
    // force judges it at once.
    if (cluster_.empty() || (!force && now - cluster_.back().first < timing_.burstGap))
        return;
    Millis reset = 0;
    Millis period = 0;
    if (cluster_.size() == 1) {
        const Millis at = cluster_.front().first;
        // With 30.0 s due and the default margins, a lone keep-alive passes from 28.5 s to 33.0 s.
        if (!firstDue_ && at < clusterDue_ - timing_.early)
            violation(QStringLiteral("a keep-alive %1 s before it was due (one after %2 s "
                                     "without a forwarded frame)")
                          .arg(seconds(clusterDue_ - at), seconds(timing_.keepAlivePeriod)),
                      cluster_.front().second);
        // check() may have reported this gap already; lateCounted_ keeps it from being counted
        // twice.
        if (at > clusterDue_ + timing_.late && !lateCounted_)
            violation(
                QStringLiteral("a keep-alive %1 s after it was due").arg(seconds(at - clusterDue_)),
                cluster_.front().second);
        reset = at;
        period = timing_.keepAlivePeriod;
    } else {
        // The last two are taken as the burst, as an earlier one may be the timer's. Keep-alives
        // at 40.0 s and 40.5 s put the reset at 39.8 s and the next due time at 64.8 s.
        reset = cluster_[cluster_.size() - 2].first - timing_.burstLead;
        period = timing_.afterBurst;
    }
    // A frame after the reset starts the count again from 10 s.
    if (lastFrame_ && *lastFrame_ > reset)
        due_ = *lastFrame_ + timing_.keepAlivePeriod;
    else
        due_ = reset + period;
    firstDue_ = false;
    lateCounted_ = false;
    cluster_.clear();
}

void RelayJudge::check(Millis now) {
    if (role_ != Role::Pc || dead_ || !answered_ || leaving_)
        return;
    settleKeepAlives(now, false);
    // While a group waits, its keep-alive may be the one that was due. lateCounted_ limits a
    // silence to one violation until a keep-alive is settled or a frame restarts the clock.
    if (!cluster_.empty() || !due_ || lateCounted_)
        return;
    if (now > *due_ + timing_.late) {
        violation(QStringLiteral("no keep-alive %1 s after one was due").arg(seconds(now - *due_)),
                  QByteArray());
        lateCounted_ = true;
    }
}

void RelayJudge::closed(Millis now) {
    if (dead_)
        return;
    // The start of a packet cut off by the end is counted together with any stray bytes not yet
    // reported.
    if (!pending_.empty()) {
        stray_.append(reinterpret_cast<const char*>(pending_.data()),
                      static_cast<qsizetype>(std::min(pending_.size(), kStraySample)));
        strayCount_ += static_cast<int>(pending_.size());
        pending_.clear();
    }
    if (strayCount_ > 0) {
        violation(
            QStringLiteral("%1 byte(s) of no whole packet when the session ended").arg(strayCount_),
            stray_);
        stray_.clear();
        strayCount_ = 0;
    }
    if (role_ == Role::Pc && !leaving_) {
        // Settling comes first, so that check() measures from the last keep-alive received.
        settleKeepAlives(now, true);
        check(now);
    }
    if (tailsDue_ > 0)
        violation(QStringLiteral("the session ended with %1 tail(s) of a data message due")
                      .arg(tailsDue_),
                  QByteArray());
    // Must come last, since check() does nothing once this is set. It also makes a second closed()
    // and any later receive() do nothing.
    dead_ = true;
}

void RelayJudge::violation(const QString& rule, const Plain& p) {
    violation(rule, bytesOf(p));
}

void RelayJudge::violation(const QString& rule, const QByteArray& bytes) {
    // Counted whether or not a reporter is set.
    ++count_;
    if (reporter_)
        reporter_({rule, bytes});
}

} // namespace zalvo::sim
