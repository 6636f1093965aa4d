#pragma once

// A strict reading of what one client sends to the relay server. It is written from the relay
// protocol's tables alone and shares no packet code with the program: a packet the program
// builds wrongly, with the same mistake in how it would read it back, still shows here.

#include <LinkCipher.h>
#include <Scheduler.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zalvo::sim {

class RelayJudge {
public:
    // The values the relay shares with its clients, as configured.
    struct Keys {
        QByteArray connectKey;                               // 16 bytes
        std::vector<std::pair<int, std::uint8_t>> testPatch; // plaintext offset, new value
        std::array<int, 2> answerBytes{};                    // ciphertext offsets of A and B
    };

    // The PC's keep-alive clock: 250 ms ticks counted down from 2 after the test answer, from
    // 40 after every forwarded frame or keep-alive of its own, from 100 before a burst of two.
    // The margins allow for a busy machine: timers run late, seldom early.
    struct Timing {
        Millis firstKeepAlive = 500;
        Millis keepAlivePeriod = 10'000;
        Millis afterBurst = 25'000;
        Millis burstLead = 200; // from the burst's reset to its first keep-alive
        Millis burstGap = 1'500;
        Millis early = 1'500;
        Millis late = 3'000;
    };

    enum class Role { Unknown, Pc, Module };

    struct Violation {
        QString rule;
        QByteArray bytes; // the packet's plaintext, or the raw bytes when there is none
        QString describe() const;
    };

    explicit RelayJudge(Keys keys) : RelayJudge(std::move(keys), Timing{}) {}
    RelayJudge(Keys keys, Timing timing);
    ~RelayJudge();
    RelayJudge(const RelayJudge&) = delete;
    RelayJudge& operator=(const RelayJudge&) = delete;

    void setReporter(std::function<void(const Violation&)> reporter) {
        reporter_ = std::move(reporter);
    }

    // Bytes from the client's socket, in the order and pieces they arrived.
    void receive(Millis now, const std::uint8_t* bytes, std::size_t count);
    // The answer the relay owes a test packet (the packet's 16 plaintext bytes), by this reading.
    std::array<std::uint8_t, 2> testAnswer(const std::uint8_t* plaintext) const;
    // The relay wrote its test answer to the client.
    void testAnswerSent(Millis now);
    // The relay queried the client with these six bytes (packet bytes 9 to 14).
    void querySent(const std::array<std::uint8_t, 6>& bytes);
    // Time passes: a keep-alive that is due and did not come is counted.
    void check(Millis now);
    // The session ended; what was still owed is counted.
    void closed(Millis now);

    int count() const { return count_; }
    Role role() const { return role_; }
    bool identified() const { return role_ != Role::Unknown; }
    std::uint32_t id() const { return id_; }

private:
    void take(Millis now, const std::uint8_t* wire);
    void packet(Millis now, const std::array<std::uint8_t, 16>& p);
    void first(const std::array<std::uint8_t, 16>& p);
    void pcPacket(Millis now, const std::array<std::uint8_t, 16>& p);
    void modulePacket(const std::array<std::uint8_t, 16>& p);
    // Checks every header of either side makes: no header while tails are due, the source id.
    void headerWhereTailsWereDue(const std::array<std::uint8_t, 16>& p);
    void checkSource(const std::array<std::uint8_t, 16>& p);
    void tail(const std::array<std::uint8_t, 16>& p);
    bool addressedToPeer(const std::array<std::uint8_t, 16>& p, const char* what);
    void queryAnswer(const std::array<std::uint8_t, 16>& p);
    void keepAlive(Millis at, const std::array<std::uint8_t, 16>& notice);
    void frameSent(Millis at);
    void settleKeepAlives(Millis now, bool force);
    void flushStray();
    void violation(const QString& rule, const std::array<std::uint8_t, 16>& p);
    void violation(const QString& rule, const QByteArray& bytes);

    Keys keys_;
    Timing timing_;
    LinkCipher connectDecrypt_;
    std::unique_ptr<LinkCipher> decrypt_;
    std::unique_ptr<LinkCipher> encrypt_;
    std::function<void(const Violation&)> reporter_;
    int count_ = 0;
    bool dead_ = false; // the first packet was no connect: nothing after it can be read

    // Wire reading.
    std::vector<std::uint8_t> pending_;
    QByteArray stray_;
    int strayCount_ = 0;

    // Session.
    Role role_ = Role::Unknown;
    std::uint32_t id_ = 0;
    int packets_ = 0;
    std::uint8_t counter_ = 0; // the counter the next packet must carry
    std::optional<std::uint32_t> peer_;
    int tailsDue_ = 0;
    std::optional<std::array<std::uint8_t, 6>> query_;
    std::optional<std::uint8_t> lastPing_;
    // The previous packet, when it was a ping: its time and view mode.
    std::optional<std::pair<Millis, std::uint8_t>> pingBefore_;
    bool answered_ = false;
    bool leaving_ = false;

    // Keep-alives: when the next is due, the keep-alives close together that are not judged yet
    // (with the due time as it stood when the first came), and the last forwarded frame.
    std::optional<Millis> due_;
    bool firstDue_ = false;
    bool lateCounted_ = false;
    std::vector<std::pair<Millis, std::array<std::uint8_t, 16>>> cluster_;
    Millis clusterDue_ = 0;
    std::optional<Millis> lastFrame_;
};

} // namespace zalvo::sim
