// The relay emulator's strict judge, fed a PC's session byte by byte in virtual time: a session as
// the protocol has it passes, and each way of breaking a rule is counted. The packets are built
// here from the protocol's tables, not with the program's relay code.

#include <Configuration.h>
#include <RelayJudge.h>

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zalvo::sim::test {
namespace {

using Plain = std::array<std::uint8_t, 16>;

constexpr std::uint32_t kPc = 0x100FEE;     // account 0x100, the PC's unit
constexpr std::uint32_t kModule = 0x1000A7; // the same account, unit 0x0A7

// Takes the keys from the default configuration, so the judge and the packets that run encrypts
// use the same values. TestPatch is a comma-separated list of offset:value pairs, the offset
// decimal and the value hexadecimal: an entry 3:1F would set byte 3 to 0x1F.
RelayJudge::Keys keys() {
    const Configuration configuration = Configuration::defaults();
    RelayJudge::Keys k;
    k.connectKey =
        configuration.hexValue(QStringLiteral("Relay/ConnectKey"), LinkCipher::kKeySize).value();
    for (const QString& pair :
         configuration.value(QStringLiteral("Relay/TestPatch")).value().split(u',')) {
        k.testPatch.emplace_back(
            pair.section(u':', 0, 0).trimmed().toInt(),
            static_cast<std::uint8_t>(pair.section(u':', 1).toUInt(nullptr, 16)));
    }
    const QStringList answer =
        configuration.value(QStringLiteral("Relay/TestAnswerBytes")).value().split(u',');
    k.answerBytes = {answer.value(0).trimmed().toInt(), answer.value(1).trimmed().toInt()};
    return k;
}

// Ids go out high byte first, so 0x100FEE at offset 3 fills bytes 3 to 5 with 10 0F EE.
void putId(Plain& p, std::size_t at, std::uint32_t id) {
    p[at] = static_cast<std::uint8_t>(id >> 16);
    p[at + 1] = static_cast<std::uint8_t>(id >> 8);
    p[at + 2] = static_cast<std::uint8_t>(id);
}

// Byte 2 is left 0 for the counter, which run fills in as the packet is fed. The source sits in
// bytes 3 to 5 and the destination in 6 to 8, with 0 for the relay itself. The three own bytes, 12
// to 14, mean something different for each kind of packet.
Plain header(std::uint8_t type, std::uint32_t from, std::uint32_t to, std::uint8_t length,
             std::uint8_t kind, std::array<std::uint8_t, 3> own = {}) {
    Plain p{};
    p[0] = '[';
    p[1] = type;
    putId(p, 3, from);
    putId(p, 6, to);
    p[9] = 0x02;
    p[10] = length;
    p[11] = kind;
    std::copy(own.begin(), own.end(), p.begin() + 12);
    p[15] = ']';
    return p;
}

// A tail has no header fields: bytes 2 to 14 are thirteen bytes of message data, here 0xA2 to
// 0xAE. Byte 2 is therefore data too, and run must not write the counter into it.
Plain tail(std::uint8_t type) {
    Plain p{};
    p[0] = '[';
    p[1] = type;
    for (std::size_t i = 2; i < 15; ++i)
        p[i] = static_cast<std::uint8_t>(0xA0 + i);
    p[15] = ']';
    return p;
}

// One thing that happens in a session: a packet to number and encrypt, raw bytes for the wire, or
// an act of the relay itself. A test breaks a rule by changing one step; the two own flags and
// sessionKey keep run from putting the right value back.
struct Step {
    enum class Kind { Packet, Raw, Answer, Query, Close };
    Kind kind = Kind::Packet;
    Millis at = 0;
    QString label;
    Plain p{};
    QByteArray raw;
    std::array<std::uint8_t, 6> query{};
    int counts = 1;          // how far the packet moves the counter on
    bool ownCounter = false; // byte 2 as given, not numbered
    bool ownPingNo = false;  // byte 12 of a ping as given, not numbered
    bool sessionKey = true;  // false: encrypted with ConnectKey
};

bool isTail(const Plain& p) {
    return p[1] == '~' || p[1] == '>';
}

bool isPing(const Plain& p) {
    return p[1] == '.' && p[11] == 0xFF;
}

// A session as a script: each packet numbered as it is fed, pings numbered in turn.
class Script {
public:
    explicit Script(std::uint32_t id = kPc, std::uint32_t module = kModule)
        : id_(id), module_(module) {}

    Script& packet(Millis at, const QString& label, const Plain& p) {
        Step s;
        s.at = at;
        s.label = label;
        s.p = p;
        steps.push_back(s);
        return *this;
    }
    // Goes to address 0, the relay. It is encrypted with ConnectKey, since the id from which the
    // session key is built arrives with this very packet.
    Script& connect(Millis at) {
        packet(at, QStringLiteral("connect"), header(0x00, id_, 0, 0, 0, {1, 2, 3}));
        steps.back().sessionKey = false;
        return *this;
    }
    Script& test(Millis at) {
        return packet(at, QStringLiteral("test"), header(0x01, id_, 0, 0, 0, {4, 5, 6}));
    }
    Script& event(Millis at, Step::Kind kind, const QString& label) {
        Step s;
        s.kind = kind;
        s.at = at;
        s.label = label;
        steps.push_back(s);
        return *this;
    }
    Script& ping(Millis at, std::uint8_t mode, const QString& label) {
        return packet(at, label, header('.', id_, module_, 0, 0xFF, {0, mode, 0}));
    }
    // Ping and view-mode notice.
    Script& keepAlive(Millis at, std::uint8_t mode, const QString& label) {
        // Both halves get labels of their own, such as ka550.ping and ka550.notice, so a test can
        // change, move or drop one without the other.
        ping(at, mode, label + QStringLiteral(".ping"));
        return packet(at, label + QStringLiteral(".notice"),
                      header('.', id_, module_, 0, 0x00, {0, mode, 0}));
    }
    // The sixteen bytes of the message are the header's three own bytes and the thirteen of one
    // tail, so that single tail is also the last and has type '>'.
    Script& frame(Millis at, const QString& label) {
        packet(at, label, header('n', id_, module_, 16, 0x02, {0x11, 0x22, 0x33}));
        return packet(at, label + QStringLiteral(".tail"), tail('>'));
    }

    // Finds the first step with this label, which must exist. The reference points into steps, so
    // it does not survive an insert or a remove.
    Step& operator[](const QString& label) {
        const auto found = std::find_if(steps.begin(), steps.end(),
                                        [&](const Step& s) { return s.label == label; });
        EXPECT_NE(found, steps.end()) << label.toStdString();
        return *found;
    }
    void remove(const QString& label) { steps.erase(steps.begin() + index(label)); }
    void move(const QString& label, const QString& before, Millis at) {
        // Copied before the removal, after which a reference would point at another step. The
        // place to insert is then looked up in the shortened list.
        Step step = (*this)[label];
        step.at = at;
        remove(label);
        insertBefore(before, step);
    }
    void insertBefore(const QString& label, Step step) {
        steps.insert(steps.begin() + index(label), std::move(step));
    }
    std::ptrdiff_t index(const QString& label) const {
        return std::find_if(steps.begin(), steps.end(),
                            [&](const Step& s) { return s.label == label; }) -
               steps.begin();
    }

    // Feeds the judge as the relay would: the wire bytes, the relay's own acts, and a look at
    // the clock every 500 ms.
    std::vector<QString> run(RelayJudge& judge, const RelayJudge::Keys& k) {
        // Counter and ping number are given out while feeding, not while building. A removed or
        // inserted step thus leaves the rest correctly numbered, and one broken rule does not
        // bring a row of others.
        std::vector<QString> seen;
        judge.setReporter(
            [&seen](const RelayJudge::Violation& v) { seen.push_back(v.describe()); });
        const LinkCipher connectEncrypt(k.connectKey, LinkCipher::Direction::Encrypt);
        std::unique_ptr<LinkCipher> sessionEncrypt;
        std::uint8_t counter = 0;
        // The ten pings of the good session take 250 to 255 and then 0 to 3.
        std::uint8_t pingNo = 250; // wraps within the script
        Millis clock = 0;
        for (const Step& step : steps) {
            // Brings the judge's clock up to the step before the step is fed: for a first step at
            // 550 that is one look, at 500. Overdue keep-alives can be found this way, as there is
            // no packet to show them.
            for (; clock + 500 <= step.at; clock += 500)
                judge.check(clock + 500);
            Plain p = step.p;
            switch (step.kind) {
            case Step::Kind::Answer:
                judge.testAnswerSent(step.at);
                continue;
            case Step::Kind::Query:
                judge.querySent(step.query);
                continue;
            case Step::Kind::Close:
                judge.closed(step.at);
                continue;
            case Step::Kind::Raw:
                judge.receive(step.at, reinterpret_cast<const std::uint8_t*>(step.raw.data()),
                              static_cast<std::size_t>(step.raw.size()));
                continue;
            case Step::Kind::Packet:
                break;
            }
            if (!isTail(p) && !step.ownCounter)
                p[2] = counter;
            // The next number follows from the one just sent, so a wrong counter is carried on and
            // reported once: a connect sent with 1 is followed by 2. A tail shows no number but
            // still uses one up. The cast wraps 255 to 0.
            counter = static_cast<std::uint8_t>((isTail(p) ? counter : p[2]) + step.counts);
            if (isPing(p) && !step.ownPingNo)
                p[12] = pingNo++;
            // Built from the script's own id when the first packet is fed. Three, ten and three
            // bytes make the sixteen of the key.
            if (!sessionEncrypt) {
                // The session key: the id's three bytes, ConnectKey bytes 3 to 12, the id again.
                QByteArray key;
                const char id[3] = {char(id_ >> 16), char(id_ >> 8), char(id_)};
                key.append(id, 3).append(k.connectKey.mid(3, 10)).append(id, 3);
                sessionEncrypt = std::make_unique<LinkCipher>(key, LinkCipher::Direction::Encrypt);
            }
            std::array<std::uint8_t, 18> wire{};
            wire[0] = '{';
            (step.sessionKey ? *sessionEncrypt : connectEncrypt)
                .transform(p.data(), wire.data() + 1);
            wire[17] = '}';
            judge.receive(step.at, wire.data(), wire.size());
        }
        return seen;
    }

    std::vector<Step> steps;

private:
    std::uint32_t id_;
    std::uint32_t module_;
};

// Connect and test; the answer; the first keep-alive half a second later; frames; keep-alives
// 10 s after the last frame or keep-alive; a burst right after a timer's keep-alive (the next is
// 25 s after the burst began); a query; a lone ping of a view-mode announcement; the goodbye.
Script goodSession() {
    // Every step has a label, so the cases below can be written as small changes to a session
    // known to pass. The frame at 1300 plus 10 s gives the keep-alive at 11300, and another 10 s
    // the one at 21300.
    Script s;
    s.connect(0).test(10).event(50, Step::Kind::Answer, QStringLiteral("answer"));
    s.keepAlive(550, 1, QStringLiteral("ka550"));
    s.frame(1000, QStringLiteral("frame1000")).frame(1300, QStringLiteral("frame1300"));
    s.keepAlive(11300, 1, QStringLiteral("ka11300")).keepAlive(21300, 1, QStringLiteral("ka21300"));
    s.keepAlive(21600, 0, QStringLiteral("burst1")).keepAlive(21800, 0, QStringLiteral("burst2"));
    s.event(25000, Step::Kind::Query, QStringLiteral("query"));
    s["query"].query = {1, 2, 3, 4, 5, 6};
    s.packet(25100, QStringLiteral("queryAnswer"), header(0x13, kPc, 0, 0, 0));
    auto& answer = s["queryAnswer"].p;
    // The answer is the query backwards in bytes 9 to 14: 1 2 3 4 5 6 comes back as 6 5 4 3 2 1.
    // It overwrites what header put there, length and kind included.
    for (std::size_t i = 0; i < 6; ++i)
        answer[9 + i] = static_cast<std::uint8_t>(6 - i);
    s.keepAlive(46400, 0, QStringLiteral("ka46400")).keepAlive(56400, 0, QStringLiteral("ka56400"));
    s.ping(60000, 3, QStringLiteral("announce"));
    s.frame(60100, QStringLiteral("frame60100"));
    s.ping(60500, 0xFF, QStringLiteral("bye1")).ping(60700, 0xFF, QStringLiteral("bye2"));
    s.event(61100, Step::Kind::Close, QStringLiteral("close"));
    return s;
}

Step rawStep(Millis at, QByteArray bytes) {
    Step s;
    s.kind = Step::Kind::Raw;
    s.at = at;
    s.raw = std::move(bytes);
    return s;
}

// This is the baseline of the next test, whose counts hold because the unchanged session brings no
// violation.
TEST(RelayJudge, ASessionAsTheProtocolHasItPasses) {
    const auto k = keys();
    RelayJudge judge(k);
    Script s = goodSession();
    const auto seen = s.run(judge, k);
    EXPECT_EQ(judge.count(), 0) << (seen.empty() ? std::string() : seen.front().toStdString());
    EXPECT_EQ(judge.role(), RelayJudge::Role::Pc);
    EXPECT_EQ(judge.id(), kPc);
}

TEST(RelayJudge, EveryBrokenRuleIsCountedWithItsPacket) {
    const auto k = keys();
    // The count is the exact total, and the rule is a piece of the first violation's text. A
    // change that makes later packets wrong too has a higher count, as when a spoiled notice also
    // leaves its keep-alive missing.
    const struct Case {
        const char* what;
        std::function<void(Script&)> breakIt;
        const char* rule; // in the first violation
        int count;
    } cases[] = {
        // Header fields.
        {"byte 9 of a ping", [](Script& s) { s["ka11300.ping"].p[9] = 0x03; }, "byte 9 of a ping",
         1},
        {"byte 9 of a data header", [](Script& s) { s["frame1000"].p[9] = 0; },
         "byte 9 of a data header", 1},
        {"byte 9 of the connect packet", [](Script& s) { s["connect"].p[9] = 0; },
         "byte 9 of the connect packet", 1},
        {"length of a ping", [](Script& s) { s["ka11300.ping"].p[10] = 1; }, "length 1", 1},
        {"length of a data header", [](Script& s) { s["frame1000"].p[10] = 15; }, "length 15", 1},
        {"kind of a data header", [](Script& s) { s["frame1000"].p[11] = 0x01; },
         "kind 0x01 from the PC", 1},
        {"kind of a '.' packet", [](Script& s) { s["ka11300.notice"].p[11] = 0x02; }, "kind 0x02",
         2}, // and so no keep-alive
        {"kind of the test packet", [](Script& s) { s["test"].p[11] = 0xFF; },
         "the test packet has length 0 and kind 0xFF", 1},
        {"a ping to another account", [](Script& s) { putId(s["ka11300.ping"].p, 6, 0x1010A7); },
         "outside account", 1},
        {"a frame to the PC's own unit", [](Script& s) { putId(s["frame1000"].p, 6, kPc); },
         "the PC's own unit", 1},
        {"a frame to another module of the account",
         [](Script& s) { putId(s["frame1300"].p, 6, 0x1000A8); }, "in a session with module", 1},
        {"the connect packet not to the relay",
         [](Script& s) { putId(s["connect"].p, 6, kModule); }, "connect packet is addressed", 1},
        {"the test packet not to the relay", [](Script& s) { putId(s["test"].p, 6, kModule); },
         "test packet is addressed", 1},
        {"a query answer not to the relay",
         [](Script& s) { putId(s["queryAnswer"].p, 6, kModule); }, "query answer addressed to", 1},
        {"byte 14 of a ping", [](Script& s) { s["ka11300.ping"].p[14] = 1; }, "byte 14 of a ping",
         1},
        {"byte 12 of a notice", [](Script& s) { s["ka11300.notice"].p[12] = 7; },
         "byte 12 of a view-mode notice", 1},
        {"a view mode out of range",
         [](Script& s) {
             // Ping and notice change together; with one alone, the rule that a notice repeats its
             // ping's mode would be broken as well.
             s["ka11300.ping"].p[13] = 9;
             s["ka11300.notice"].p[13] = 9;
         },
         "view mode 0x09", 2},
        {"a random byte of the connect packet 0xFF", [](Script& s) { s["connect"].p[13] = 0xFF; },
         "random byte of the connect", 1},
        {"a random byte of the test packet 0xFF", [](Script& s) { s["test"].p[14] = 0xFF; },
         "random byte of the test", 1},
        {"another source", [](Script& s) { putId(s["frame1000"].p, 3, 0x100FED); }, "source", 1},
        {"unknown type", [](Script& s) { s["frame1300"].p[1] = 'N'; }, "unknown packet type",
         2}, // and its tail without a header
        {"a query from the PC", [](Script& s) { s["queryAnswer"].p[1] = 0x03; },
         "a query from the client", 1},
        {"a second connect packet", [](Script& s) { s["queryAnswer"].p[1] = 0x00; },
         "a second connect packet", 1},
        // The counter.
        {"the counter starts at 1",
         [](Script& s) {
             // ownCounter keeps run from writing 0 over the 1. The packets after it count on from
             // there, so the judge finds one violation, not one per packet.
             s["connect"].ownCounter = true;
             s["connect"].p[2] = 1;
         },
         "counter 1, not 0", 1},
        {"the counter steps by 2", [](Script& s) { s["ka11300.notice"].counts = 2; },
         "counter 11 where 10 was due", 1},
        {"a tail does not count", [](Script& s) { s["frame1000.tail"].counts = 0; },
         "counter 5 where 6 was due", 1},
        {"the ping number skips",
         [](Script& s) {
             // The given 9 does not use up a running number, so this ping breaks the row after
             // 251, and the next one, numbered 252, breaks it again after 9.
             s["ka21300.ping"].ownPingNo = true;
             s["ka21300.ping"].p[12] = 9;
         },
         "ping number 9 after 251", 2}, // and the next one after 9
        // Order.
        {"the second packet is not the test", [](Script& s) { s.remove(QStringLiteral("test")); },
         "the second packet is of type", 1},
        {"a ping before the test answer",
         [](Script& s) { s.move(QStringLiteral("answer"), QStringLiteral("frame1000"), 700); },
         "a ping before the test answer", 2}, // and its notice
        {"a frame before the test answer",
         [](Script& s) {
             // The early keep-alive goes too, otherwise its ping would be the first packet ahead
             // of the answer. The answer returns at 1200, between the two frames, so the first
             // frame alone breaks the rule.
             s.remove(QStringLiteral("answer"));
             s.remove(QStringLiteral("ka550.ping"));
             s.remove(QStringLiteral("ka550.notice"));
             s.insertBefore(QStringLiteral("frame1300"), [] {
                 Step answer;
                 answer.kind = Step::Kind::Answer;
                 answer.at = 1200;
                 return answer;
             }());
         },
         "a data header before the test answer", 1},
        {"a notice without its ping", [](Script& s) { s.remove(QStringLiteral("ka11300.ping")); },
         "a view-mode notice that does not follow a ping", 2}, // so no keep-alive
        {"a notice of another mode", [](Script& s) { s["ka11300.notice"].p[13] = 5; },
         "a view-mode notice of mode 0x05 after a ping of mode 0x01", 2}, // so no keep-alive
        {"a query answer not reversed", [](Script& s) { s["queryAnswer"].p[9] = 1; },
         "not the query's reversed", 1},
        {"a query answer with no query", [](Script& s) { s.remove(QStringLiteral("query")); },
         "no query open", 1},
        // Tails.
        {"a missing tail", [](Script& s) { s.remove(QStringLiteral("frame1000.tail")); },
         "a header where 1 more tail", 1},
        {"'~' where the message ends", [](Script& s) { s["frame1000.tail"].p[1] = '~'; },
         "'~' as the last tail", 1},
        {"a tail without a header", [](Script& s) { s.remove(QStringLiteral("frame1000")); },
         "with no data header", 1},
        {"the session ends owing a tail",
         [](Script& s) {
             // The goodbye pings go with the tail: left in, the first of them would be reported as
             // a header where a tail is due, before the session ends.
             s.remove(QStringLiteral("frame60100.tail"));
             s.remove(QStringLiteral("bye1"));
             s.remove(QStringLiteral("bye2"));
         },
         "tail(s) of a data message due", 1},
        // The wire.
        {"stray bytes between packets",
         [](Script& s) {
             s.insertBefore(QStringLiteral("frame1300"), rawStep(1300, QByteArray("\r\n", 2)));
         },
         "2 stray byte(s) between packets: 0d 0a", 1},
        {"half a packet when the session ends",
         [](Script& s) {
             // Three of a packet's eighteen bytes: they could still become a packet until the
             // close shows that the rest will not come.
             s.insertBefore(QStringLiteral("close"), rawStep(61000, QByteArray("{\x01\x02", 3)));
         },
         "3 byte(s) of no whole packet", 1},
        {"a packet under another key", [](Script& s) { s["ka11300.notice"].sessionKey = false; },
         "does not decrypt", 3}, // so no keep-alive, and the next counter
        {"the first packet under the session key",
         [](Script& s) { s["connect"].sessionKey = true; }, "the first packet does not decrypt", 1},
        {"the first packet is no connect", [](Script& s) { s["connect"].p[1] = 0x01; },
         "not a connect packet", 1},
        // The keep-alive cadence.
        {"no first keep-alive",
         [](Script& s) {
             s.remove(QStringLiteral("ka550.ping"));
             s.remove(QStringLiteral("ka550.notice"));
             // With the first frame at 4000, nothing follows the answer at 50 for almost four
             // seconds, and the looks at the clock find the first keep-alive overdue.
             s["frame1000"].at = 4000;
             s["frame1000.tail"].at = 4000;
         },
         "no keep-alive", 1},
        {"a keep-alive missing",
         [](Script& s) {
             s.remove(QStringLiteral("ka11300.ping"));
             s.remove(QStringLiteral("ka11300.notice"));
         },
         "no keep-alive", 1},
        {"a keep-alive late",
         [](Script& s) {
             s["ka11300.ping"].at = 15000;
             s["ka11300.notice"].at = 15000;
         },
         "no keep-alive", 1},
        {"a keep-alive early after a frame",
         [](Script& s) {
             // This is 4.7 s after the frame at 1300 instead of 10. The keep-alive at 21300 then
             // comes 15.3 s after this one and is overdue.
             s["ka11300.ping"].at = 6000;
             s["ka11300.notice"].at = 6000;
         },
         "before it was due", 2}, // so the next one is late
        {"a keep-alive early after a burst",
         [](Script& s) {
             // This is 10.4 s after the burst began at 21600, which would do after a frame but not
             // after a burst, where 25 s are due.
             s["ka46400.ping"].at = 32000;
             s["ka46400.notice"].at = 32000;
         },
         "before it was due", 2}, // so the next one is late
        {"keep-alives every 2.5 s",
         [](Script& s) {
             // Three extra pairs at steps of 2.5 s from the frame at 1300. The regular one at
             // 11300 is then 2.5 s after the pair at 8800 and early as well, which makes four.
             for (const Millis at : {3800, 6300, 8800}) {
                 Step ping = s["ka11300.ping"];
                 Step notice = s["ka11300.notice"];
                 ping.at = notice.at = at;
                 // Without labels the copies cannot be taken for the original, so both inserts
                 // below keep finding the real ka11300.ping and the pairs stay in time order.
                 ping.label = notice.label = QString();
                 s.insertBefore(QStringLiteral("ka11300.ping"), ping);
                 s.insertBefore(QStringLiteral("ka11300.ping"), notice);
             }
         },
         "before it was due", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelayJudge judge(k);
        Script s = goodSession();
        c.breakIt(s);
        const auto seen = s.run(judge, k);
        QStringList all;
        for (const QString& v : seen)
            all << v;
        EXPECT_EQ(judge.count(), c.count) << all.join(u'\n').toStdString();
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.front().contains(QLatin1String(c.rule))) << seen.front().toStdString();
        // Every violation shows the packet it is about; an overdue keep-alive or tail has none.
        if (!seen.front().contains(QLatin1String("no keep-alive")) &&
            !seen.front().contains(QLatin1String("session ended"))) {
            // The packet stands at the end of the text as two-digit hex bytes after a colon, as in
            // ": 0d 0a".
            EXPECT_TRUE(
                seen.front().contains(QRegularExpression(QStringLiteral(": ([0-9a-f]{2} ?)+$"))))
                << seen.front().toStdString();
        }
    }
}

// The module's side, by the rules the protocol gives it: data to the PC, tails as long as the
// header says, ping answers; and only the PC proves its session.
TEST(RelayJudge, AModulesMessagesAreJudgedByTheirOwnRules) {
    const auto k = keys();
    const auto moduleSession = [] {
        Script s(kModule, kPc);
        s.connect(0);
        // The 36 bytes are the header's three and then 13 + 13 + 7 in tails, so two '~' tails and
        // a closing '>' must follow.
        s.packet(100, QStringLiteral("data"), header('n', kModule, kPc, 36, 0x01, {1, 2, 3}));
        s.packet(100, QStringLiteral("more1"), tail('~'));
        s.packet(100, QStringLiteral("more2"), tail('~'));
        s.packet(100, QStringLiteral("end"), tail('>'));
        // Kind 0xFF makes run treat this as a ping and write its own number, 250, over the 7.
        s.packet(200, QStringLiteral("pong"), header('.', kModule, kPc, 0, 0xFF, {7, 1, 0}));
        s.event(300, Step::Kind::Close, QStringLiteral("close"));
        return s;
    };
    {
        RelayJudge judge(k);
        Script s = moduleSession();
        const auto seen = s.run(judge, k);
        EXPECT_EQ(judge.count(), 0) << (seen.empty() ? std::string() : seen.front().toStdString());
        EXPECT_EQ(judge.role(), RelayJudge::Role::Module);
    }
    const struct Case {
        const char* what;
        std::function<void(Script&)> breakIt;
        const char* rule;
    } cases[] = {
        {"'>' too soon", [](Script& s) { s["more2"].p[1] = '>'; }, "'>' while the header's"},
        {"data of the PC's kind", [](Script& s) { s["data"].p[11] = 0x02; },
         "kind 0x02 from the module"},
        {"data to another module", [](Script& s) { putId(s["data"].p, 6, 0x1000A8); },
         "not to the PC's unit"},
        {"a ping answer of another kind", [](Script& s) { s["pong"].p[11] = 0x00; },
         "kind 0x00 from the module"},
        {"a test packet from a module's unit",
         [](Script& s) {
             // The packet keeps its time and place in the session but is now a test packet. run
             // numbers it as usual, so the sender's unit is the first rule it breaks.
             s["pong"].p = header(0x01, kModule, 0, 0, 0, {1, 2, 3});
         },
         "a test packet from unit 0x0A7: the PC connects as unit 0xFEE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelayJudge judge(k);
        Script s = moduleSession();
        c.breakIt(s);
        const auto seen = s.run(judge, k);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.front().contains(QLatin1String(c.rule))) << seen.front().toStdString();
    }
}

// The answer to a test packet, by the judge's own reading of the rule: the session key encrypts
// the patched plaintext, two bytes of the result. A known packet gives a known answer.
TEST(RelayJudge, AnswersTheTestByItsOwnReadingOfTheRule) {
    const auto k = keys();
    RelayJudge judge(k);
    Script s;
    s.connect(0);
    // The connect packet gives the judge the id from which the session key is made, so it has to
    // be fed before testAnswer is asked.
    s.run(judge, k);
    Plain test = header(0x01, kPc, 0, 0, 0, {4, 5, 6});
    // This packet is built by hand and does not pass through run, so the counter is set here: a
    // test is the second packet, after the connect with 0.
    test[2] = 1;
    Plain patched = test;
    for (const auto& [offset, value] : k.testPatch)
        patched[static_cast<std::size_t>(offset)] = value;
    QByteArray key;
    // The same key rule as in run, written out with the id's bytes 10 0F EE, so the expected
    // answer does not come from the judge.
    key.append("\x10\x0F\xEE", 3).append(k.connectKey.mid(3, 10)).append("\x10\x0F\xEE", 3);
    const Plain cipher = LinkCipher(key, LinkCipher::Direction::Encrypt).transform(patched);
    const std::array<std::uint8_t, 2> expected{cipher[std::size_t(k.answerBytes[0])],
                                               cipher[std::size_t(k.answerBytes[1])]};
    EXPECT_EQ(judge.testAnswer(test.data()), expected);
    // This relies on byte 13 not being among the patched offsets; if it were, both packets would
    // be patched to the same text and the answers would be equal.
    test[13] = 9; // another random byte, another answer
    EXPECT_NE(judge.testAnswer(test.data()), expected);
}

} // namespace
} // namespace zalvo::sim::test
