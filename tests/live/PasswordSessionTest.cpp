// The module password session on a virtual clock: when the log-in pairs go out, what stops and
// restarts them, the delayed change, and the answers of the module as the decoder reports them.

#include "LiveTestSupport.h"

#include <CommandCatalogue.h>
#include <LinkCore.h>
#include <PasswordSession.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <string>

using namespace zalvo;
using namespace zalvo::live;

namespace {

// Drives a PasswordSession from both ends and checks what it sends, shows and remembers. Outgoing
// blocks pass through the sender into a DecryptingTransport, and Bench::pairs() turns them into
// readable lines; answers are encrypted as the module would send them and reach the session
// through the decoder. The session reports to this view, which counts calls and keeps text ids in
// order. All timing comes from one virtual scheduler, so nothing is sent until a test advances it.
class RecordingPasswordView final : public PasswordView {
public:
    void showPasswordEntry() override { ++entryShown; }
    void hidePasswordChange() override { ++changeHidden; }
    void showSystemMessage(const char* textId) override { messages.emplace_back(textId); }
    void showChangeButton() override { ++changeButtonShown; }
    void showMessageBox(const char* textId) override { boxes.emplace_back(textId); }

    int entryShown = 0;
    int changeHidden = 0;
    int changeButtonShown = 0;
    std::vector<std::string> messages;
    std::vector<std::string> boxes;
};

// One session with its link, transport, module voice and view. Each test, or each parameter of a
// test, builds its own, so the clock starts anew and no accepted flag carries over.
struct Bench {
    explicit Bench(QByteArray password = QByteArrayLiteral("1234"))
        : link(scheduler, liveKey()), transport(scheduler, liveKey()), voice(liveKey()),
          session(link.state, link.sender, scheduler, std::move(password)) {
        link.sender.setTransportSelector([this]() -> Transport* { return &transport; });
        DecoderSinks sinks;
        sinks.password = &session;
        link.decoder.setSinks(sinks);
        session.setView(&view);
    }

    // Takes an absolute time, so the numbers in a test match the times that pairs() prints. It
    // must not lie before the present time, as the difference is what gets advanced.
    void advanceTo(Millis t) { scheduler.advance(t - scheduler.now()); }

    // Sends the answer through the decoder instead of calling the session, so the accepted flag
    // and the view change along the same path as with a module. The three value bytes stay zero.
    void answer(std::uint8_t kind) {
        const LinkFrame frame = voice.statusAnswer(kind);
        link.decoder.receive(frame.data(), frame.size());
    }

    // Every pair sent so far as "<ms> login|change <password>"; anything that is not a
    // well-formed pair shows as "<ms> stray <hex>".
    std::vector<std::string> pairs() const {
        std::vector<std::string> out;
        const auto& blocks = transport.blocks;
        // A well-formed pair uses up two blocks, a stray only one, so the block after a stray is
        // examined again as a possible start of a pair.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const SentBlock& a = blocks[i];
            // The announcing block has 01 in byte 10 for a log-in and 00 for a change, with ff in
            // bytes 11 to 14.
            const bool announce = a.code() == cmd::AnnouncePassword &&
                                  hexOf(a.bytes.data() + 11, 4) == "ff ff ff ff" &&
                                  (a.bytes[10] == 0x00 || a.bytes[10] == 0x01);
            // The size check has to come before the accesses to blocks[i + 1]. Both halves must
            // carry the same virtual time; a password block sent later would make the announcement
            // a stray.
            if (!announce || i + 1 == blocks.size() || blocks[i + 1].code() != 0x24 ||
                blocks[i + 1].at != a.at) {
                out.push_back(std::to_string(a.at) + " stray " + hexOf(a.bytes.data(), 16));
                continue;
            }
            const SentBlock& p = blocks[++i];
            std::string password;
            // The characters start at byte 2 and end at the first zero. Byte 14 is the last one
            // read because byte 15 holds the closing bracket.
            for (int k = 2; k <= 14 && p.bytes[static_cast<std::size_t>(k)] != 0x00; ++k)
                password += static_cast<char>(p.bytes[static_cast<std::size_t>(k)]);
            out.push_back(std::to_string(a.at) + (a.bytes[10] == 0x01 ? " login " : " change ") +
                          password);
        }
        return out;
    }

    // Members are built in this order whatever the initialiser list says: the scheduler comes
    // first because link and transport take it, and the session last because it is given
    // link.state and link.sender.
    VirtualScheduler scheduler;
    LinkCore link;
    DecryptingTransport transport;
    ModuleVoice voice;
    RecordingPasswordView view;
    PasswordSession session;
};

using Pairs = std::vector<std::string>;

// The start at 0 gives pairs at 1000, 4000, 7000 and 10000. Stopping at 999 pins the first delay
// to the millisecond.
TEST(PasswordSessionTest, FirstPairAfterOneSecondThenEveryThree) {
    Bench b;
    b.session.startPasswordRepeat();
    b.advanceTo(999);
    EXPECT_TRUE(b.transport.blocks.empty());
    b.advanceTo(10500);
    EXPECT_EQ(b.pairs(),
              Pairs({"1000 login 1234", "4000 login 1234", "7000 login 1234", "10000 login 1234"}));
    EXPECT_TRUE(b.session.repeating());

    // The repeat does not stop when the module accepts; a start while running begins anew.
    b.answer(cmd::AnsPasswordAccepted);
    // Restarted at 10500, the first delay counts again: the next pair comes at 11500 instead of
    // 13000, and the one after it at 14500, beyond the 14000 reached below.
    b.session.startPasswordRepeat();
    b.advanceTo(14000);
    EXPECT_EQ(b.pairs().back(), "11500 login 1234");
    EXPECT_EQ(b.pairs().size(), 5u) << "14500 is the next";

    b.session.stopPasswordRepeat();
    b.advanceTo(30000);
    EXPECT_EQ(b.pairs().size(), 5u);
}

// The answer at 4500 cancels the pair due at 7000. The session then stays silent until
// entryConfirmed, which both stores the password and starts the repeat: confirmed at 20000, it
// sends at 21000 and 24000.
TEST(PasswordSessionTest, PasswordNeededStopsUntilTheUserAnswers) {
    Bench b;
    b.session.startPasswordRepeat();
    b.advanceTo(4500);
    b.answer(cmd::AnsPasswordNeeded);
    EXPECT_EQ(b.view.entryShown, 1);
    EXPECT_FALSE(b.session.repeating());
    b.advanceTo(20000);
    EXPECT_EQ(b.pairs(), Pairs({"1000 login 1234", "4000 login 1234"}));

    // "OK" of the entry window: the next pair a second later, with the password entered.
    b.session.entryConfirmed(QByteArrayLiteral("9876"));
    b.advanceTo(24000);
    EXPECT_EQ(b.session.accessPassword(), QByteArrayLiteral("9876"));
    EXPECT_EQ(b.pairs(), Pairs({"1000 login 1234", "4000 login 1234", "21000 login 9876",
                                "24000 login 9876"}));
}

// Confirmed at 5500, the change restarts the schedule: a log-in with the old password at 6500, the
// change pair at 7500, and log-ins with the new password from 11500 on, every three seconds.
TEST(PasswordSessionTest, ChangeLogsInSendsTheNewPasswordAndLogsInWithIt) {
    Bench b;
    b.session.startPasswordRepeat();
    b.advanceTo(5500);
    b.answer(cmd::AnsPasswordAccepted);
    ASSERT_TRUE(b.link.state.passwordAccepted);

    ASSERT_TRUE(b.session.changeConfirmed(QStringLiteral("1234"), QStringLiteral("5678")));
    EXPECT_FALSE(b.link.state.passwordAccepted) << "the log-in that follows is reported again";
    EXPECT_TRUE(b.session.changePending());
    EXPECT_TRUE(b.view.boxes.empty());

    // One millisecond before the change pair the old password is still the access password and the
    // window is still open; both switch with the pair, not with the confirmation.
    b.advanceTo(7499);
    EXPECT_EQ(b.session.accessPassword(), QByteArrayLiteral("1234"));
    EXPECT_EQ(b.view.changeHidden, 0);
    b.advanceTo(18000);
    EXPECT_EQ(b.pairs(),
              Pairs({"1000 login 1234", "4000 login 1234", "6500 login 1234", "7500 change 5678",
                     "11500 login 5678", "14500 login 5678", "17500 login 5678"}));
    EXPECT_EQ(b.session.accessPassword(), QByteArrayLiteral("5678"));
    EXPECT_FALSE(b.session.changePending());
    EXPECT_EQ(b.view.changeHidden, 1) << "the change window closes with the change pair";

    // The module takes it: the window is hidden and the message shown.
    b.answer(cmd::AnsNewPasswordTaken);
    // The second hide comes from the answer; the first came with the change pair.
    EXPECT_EQ(b.view.changeHidden, 2);
    EXPECT_EQ(b.view.messages,
              std::vector<std::string>({"lbTXT_SECUR_PW_OK", "lbTXT_PW_CHANGE_OK"}));
}

// The steps have the same distances as from a running repeat: log-in after 1 s, change after 2 s,
// first log-in with the new password after 6 s. The interval must then be back at kRepeatMs, or
// the longer wait after the change would persist.
TEST(PasswordSessionTest, ChangeFromAStoppedRepeatStartsItAndEndsRunning) {
    Bench b;
    ASSERT_TRUE(b.session.changeConfirmed(QStringLiteral("1234"), QStringLiteral("42")));
    b.advanceTo(6000);
    EXPECT_EQ(b.pairs(), Pairs({"1000 login 1234", "2000 change 42", "6000 login 42"}));
    EXPECT_TRUE(b.session.repeating());
    EXPECT_EQ(b.session.repeatInterval(), PasswordSession::kRepeatMs);
}

struct WrongOldCase {
    const char* access;
    const char* givenOld;
};

// Each case gives an old password that differs from the access password: in one character, in
// length, in case, or because one of the two is empty.
class WrongOldPasswordTest : public ::testing::TestWithParam<WrongOldCase> {};

TEST_P(WrongOldPasswordTest, ShowsTheBoxAndSendsNothing) {
    Bench b(QByteArray(GetParam().access));
    // Set by hand so that a refusal which cleared the flag would be noticed. The repeat is never
    // started either, so a block in the 20 seconds below could only come from the refused change.
    b.link.state.passwordAccepted = true;
    EXPECT_FALSE(b.session.changeConfirmed(QString::fromLatin1(GetParam().givenOld),
                                           QStringLiteral("5678")));
    EXPECT_EQ(b.view.boxes, std::vector<std::string>({"lbTXT_GIVEN_PWD_NOT_CORRECT"}));
    EXPECT_FALSE(b.session.changePending());
    EXPECT_TRUE(b.link.state.passwordAccepted);
    b.advanceTo(20000);
    EXPECT_TRUE(b.transport.blocks.empty());
    EXPECT_EQ(b.session.accessPassword(), QByteArray(GetParam().access));
}

INSTANTIATE_TEST_SUITE_P(
    Olds, WrongOldPasswordTest,
    ::testing::Values(WrongOldCase{"1234", "1235"}, WrongOldCase{"1234", "123"},
                      WrongOldCase{"1234", "12345"}, WrongOldCase{"1234", ""},
                      // The old-password field turns letters into capitals, so a password
                      // with small letters can never be confirmed there.
                      WrongOldCase{"abc1", "ABC1"}, WrongOldCase{"", "1234"}));

struct BlockCase {
    const char* password;
    const char* payload; // bytes 2..14 of the password block
};

class PasswordBlockTest : public ::testing::TestWithParam<BlockCase> {};

// Covers the layout of the password block: characters from byte 2, one zero, then ff up to byte
// 14. Ten characters leave room for the zero and two ff.
TEST_P(PasswordBlockTest, CharactersThenZeroThenFF) {
    Bench b(QByteArrayLiteral("0000"));
    // Confirming the entry is enough to start the repeat, and at 1000 exactly one pair is out: two
    // blocks. The initial "0000" differs from every tested password, so a session still using it
    // would fail.
    b.session.entryConfirmed(QByteArray(GetParam().password));
    b.advanceTo(1000);
    ASSERT_EQ(b.transport.blocks.size(), 2u);
    const SentBlock& announce = b.transport.blocks[0];
    // Byte 2, the running number, is copied from the block itself, so this comparison fixes every
    // other byte but not the number.
    EXPECT_EQ(hexOf(announce.bytes.data(), 16), "5b 64 " + hexOf(announce.bytes.data() + 2, 1) +
                                                    " 00 ff ff 00 ff ff 00 01 ff ff ff ff 5d");
    const SentBlock& block = b.transport.blocks[1];
    EXPECT_EQ(block.bytes[0], '[');
    EXPECT_EQ(block.code(), 0x24);
    EXPECT_EQ(hexOf(block.bytes.data() + 2, 13), GetParam().payload);
    EXPECT_EQ(block.bytes[15], ']');
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordBlockTest,
    ::testing::Values(BlockCase{"1234", "31 32 33 34 00 ff ff ff ff ff ff ff ff"},
                      BlockCase{"ABCDEFGHIJ", "41 42 43 44 45 46 47 48 49 4a 00 ff ff"},
                      // The entry window holds at most ten characters.
                      BlockCase{"ABCDEFGHIJKL", "41 42 43 44 45 46 47 48 49 4a 00 ff ff"},
                      BlockCase{"", "00 ff ff ff ff ff ff ff ff ff ff ff ff"}));

// changeConfirmed shortens the password itself, to eight characters against the ten of
// entryConfirmed. The sent and the remembered password must be cut alike, or the log-ins after the
// change would use another password than the one announced.
TEST(PasswordSessionTest, ChangePasswordKeepsAtMostEightCharacters) {
    Bench b;
    ASSERT_TRUE(b.session.changeConfirmed(QStringLiteral("1234"), QStringLiteral("1234567890")));
    b.advanceTo(2000);
    EXPECT_EQ(b.pairs().back(), "2000 change 12345678");
    EXPECT_EQ(b.session.accessPassword(), QByteArrayLiteral("12345678"));
}

struct AllowedCase {
    const char* oldPassword;
    const char* newPassword;
    const char* repeated;
    bool allowed;
};

class ChangeAllowedTest : public ::testing::TestWithParam<AllowedCase> {};

TEST_P(ChangeAllowedTest, OkButton) {
    const AllowedCase& c = GetParam();
    // changeAllowed is static and looks only at the three fields, so no Bench is needed. The last
    // two rows mark the limit: eight characters pass, nine do not.
    EXPECT_EQ(PasswordSession::changeAllowed(QString::fromLatin1(c.oldPassword),
                                             QString::fromLatin1(c.newPassword),
                                             QString::fromLatin1(c.repeated)),
              c.allowed)
        << c.oldPassword << " / " << c.newPassword << " / " << c.repeated;
}

INSTANTIATE_TEST_SUITE_P(Fields, ChangeAllowedTest,
                         ::testing::Values(AllowedCase{"1234", "5678", "5678", true},
                                           AllowedCase{"1234", "5678", "5679", false},
                                           AllowedCase{"1234", "5678", "567", false},
                                           AllowedCase{"", "5678", "5678", false},
                                           AllowedCase{"1234", "", "", false},
                                           AllowedCase{"1234", "5678", "", false},
                                           AllowedCase{"1234", "", "5678", false},
                                           AllowedCase{"X", "1", "1", true},
                                           AllowedCase{"1234", "12345678", "12345678", true},
                                           AllowedCase{"1234", "123456789", "123456789", false}));

// The window says why "OK" stays disabled.
TEST(PasswordSessionTest, ChangeRefusalNamesTheReason) {
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        const char* repeated;
        const char* reason; // null: allowed
    };
    // The rows also fix which reason wins when several apply. An empty old password comes before
    // an empty new one, and excess length before a difference: "12345678" against "123456789" is
    // reported as too long, so the length of the repeated field counts too.
    const Case cases[] = {
        {"", "", "", "lbTXT_NEW_PW_OLD_EMPTY"},
        {"", "5678", "5678", "lbTXT_NEW_PW_OLD_EMPTY"},
        {"1234", "", "5678", "lbTXT_NEW_PW_EMPTY"},
        {"1234", "5678", "5679", "lbTXT_NEW_PW_DIFFER"},
        {"1234", "5678", "", "lbTXT_NEW_PW_DIFFER"},
        {"1234", "123456789", "123456789", "lbTXT_NEW_PW_TOO_LONG"},
        {"1234", "12345678", "123456789", "lbTXT_NEW_PW_TOO_LONG"},
        {"1234", "12345678", "12345678", nullptr},
    };
    for (const Case& c : cases) {
        const char* reason = PasswordSession::changeRefusal(QString::fromLatin1(c.oldPassword),
                                                            QString::fromLatin1(c.newPassword),
                                                            QString::fromLatin1(c.repeated));
        // Going through QString compares the text instead of the pointers, and lets the allowed
        // row pass a null pointer, which becomes a null QString.
        EXPECT_EQ(QString::fromLatin1(reason), QString::fromLatin1(c.reason))
            << c.oldPassword << " / " << c.newPassword << " / " << c.repeated;
    }
}

// Five log-ins, at 1000 to 13000, get five accepted answers but one message, because
// passwordAccepted is already set from the second on. changeConfirmed clears it, so the next
// acceptance is shown once more; stopping and starting the repeat does not clear it.
TEST(PasswordSessionTest, AcceptedAfterEveryRepeatIsReportedOnceUntilAChange) {
    Bench b;
    b.session.startPasswordRepeat();
    for (Millis t = 1000; t <= 13000; t += 3000) {
        b.advanceTo(t);
        b.answer(cmd::AnsPasswordAccepted); // the module answers every log-in
    }
    EXPECT_EQ(b.view.messages, std::vector<std::string>({"lbTXT_SECUR_PW_OK"}));
    EXPECT_EQ(b.view.changeButtonShown, 1);
    EXPECT_TRUE(b.link.state.passwordAccepted);

    ASSERT_TRUE(b.session.changeConfirmed(QStringLiteral("1234"), QStringLiteral("77")));
    b.advanceTo(14000);
    b.answer(cmd::AnsPasswordAccepted);
    b.answer(cmd::AnsPasswordAccepted);
    EXPECT_EQ(b.view.messages,
              std::vector<std::string>({"lbTXT_SECUR_PW_OK", "lbTXT_SECUR_PW_OK"}));

    // A dropped link does not clear it.
    b.session.stopPasswordRepeat();
    b.session.startPasswordRepeat();
    b.answer(cmd::AnsPasswordAccepted);
    EXPECT_EQ(b.view.messages.size(), 2u);
}

// The schedule does not depend on the link. The pairs are dropped, yet the change still runs
// through its steps: the access password becomes "99" and the repeat goes on.
TEST(PasswordSessionTest, WithoutALinkNothingIsSentAndNothingBreaks) {
    Bench b;
    b.transport.connected = false;
    b.session.startPasswordRepeat();
    ASSERT_TRUE(b.session.changeConfirmed(QStringLiteral("1234"), QStringLiteral("99")));
    b.advanceTo(20000);
    EXPECT_TRUE(b.transport.blocks.empty());
    EXPECT_EQ(b.session.accessPassword(), QByteArrayLiteral("99"));
    EXPECT_TRUE(b.session.repeating());
}

} // namespace
