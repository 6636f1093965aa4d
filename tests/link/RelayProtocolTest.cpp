// The relay protocol's packets, keys and test answer, as both ends build and read them.

#include <Configuration.h>
#include <RelayProtocol.h>

#include <gtest/gtest.h>

using namespace zalvo;
using namespace zalvo::relay;

namespace {

// The built-in defaults must parse; if they don't, the test is marked failed with the parser's
// message, and the empty Settings lets the caller run on without touching an empty optional.
Settings shippedSettings() {
    QString error;
    const auto settings = Settings::from(Configuration::defaults(), &error);
    EXPECT_TRUE(settings.has_value()) << error.toStdString();
    return settings.value_or(Settings{});
}

TEST(RelayProtocol, IdsAndSessionKey) {
    // The first number moves up by three hex digits and the second fills the gap, so 0x123 and
    // 0xFEE give 0x123FEE.
    EXPECT_EQ(makeId(0x123, kPcUnit), 0x123FEEu);
    EXPECT_EQ(makeId(0x123, 0x001), 0x123001u);
    const QByteArray connect = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
    // The three id bytes, high byte first, replace both the first three and the last three bytes
    // of the connect key. Here 00 01 02 and 0D 0E 0F both become 12 3F EE, while 03 to 0C stay.
    EXPECT_EQ(sessionKey(connect, 0x123FEE).toHex(),
              QByteArray("123fee030405060708090a0b0c123fee"));
}

TEST(RelayProtocol, HeaderFieldsSitWhereBothEndsReadThem) {
    const Packet p = Packet::header(DataHeader, 7, 0x123FEE, 0x123001, 16, FromPc, {0xA, 0xB, 0xC});
    // Brackets stand at bytes 0 and 15, the source at 3 to 5 and the destination at 6 to 8, both
    // high byte first, and the three data bytes at 12 to 14.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p.bytes.data()), 16).toHex(),
              QByteArray("5b6e07123fee12300102100"
                         "20a0b0c5d"));
    EXPECT_EQ(p.source(), 0x123FEEu);
    EXPECT_EQ(p.destination(), 0x123001u);
    EXPECT_EQ(p.length(), 16);
    EXPECT_EQ(p.kind(), FromPc);
}

TEST(RelayProtocol, WrapAndUnwrap) {
    const QByteArray key = sessionKey(shippedSettings().connectKey, 0x001FEE);
    const LinkCipher encrypt(key, LinkCipher::Direction::Encrypt);
    const LinkCipher decrypt(key, LinkCipher::Direction::Decrypt);
    const Packet ping = Packet::header(Ping, 1, 0x001FEE, 0x001001, 0, PingKind, {5, 3, 0});
    // The wire form is 18 bytes: the 16-byte block in encrypted form, with a brace on either side
    // at 0 and 17.
    WirePacket wire = wrap(encrypt, ping);
    EXPECT_EQ(wire[0], '{');
    EXPECT_EQ(wire[17], '}');
    const auto back = unwrap(decrypt, wire.data());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->bytes, ping.bytes);

    // Another key, a spoiled byte or a missing brace: dropped.
    const LinkCipher other(sessionKey(shippedSettings().connectKey, 0x002FEE),
                           LinkCipher::Direction::Decrypt);
    EXPECT_FALSE(unwrap(other, wire.data()).has_value());
    // The key and the encrypted block are right again here, so the refusal rests on the closing
    // brace alone.
    wire[17] = ']';
    EXPECT_FALSE(unwrap(decrypt, wire.data()).has_value());
}

TEST(RelayProtocol, DataMessagesAreCutIntoAHeaderAndTails) {
    struct Case {
        int length;
        std::vector<std::uint8_t> types;
    };
    // The header carries 3 payload bytes and a tail 13, so 16 still fits one tail, 17 needs a
    // second, 29 fills two and 30 needs a third. Even an empty payload gets its end packet.
    const Case cases[] = {
        {0, {DataHeader, DataEnd}},
        {3, {DataHeader, DataEnd}},
        {16, {DataHeader, DataEnd}},
        {17, {DataHeader, DataMore, DataEnd}},
        {18, {DataHeader, DataMore, DataEnd}},
        {29, {DataHeader, DataMore, DataEnd}},
        {30, {DataHeader, DataMore, DataMore, DataEnd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray payload;
        for (int i = 0; i < c.length; ++i)
            payload.append(static_cast<char>(i + 1));
        std::uint8_t counter = 250;
        const auto packets = dataPackets(counter, 0x1FEE, 0x1001, FromPc, payload);
        // The loop below indexes c.types by packet, so a wrong count has to stop the test here.
        ASSERT_EQ(packets.size(), c.types.size());
        EXPECT_EQ(counter, static_cast<std::uint8_t>(250 + packets.size()));
        QByteArray carried;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].type(), c.types[i]);
            EXPECT_TRUE(packets[i].bracketed());
            // A header's payload starts at byte 12, a tail's right after the bracket and the type.
            const int from = i == 0 ? 12 : 2;
            carried.append(reinterpret_cast<const char*>(packets[i].bytes.data()) + from,
                           i == 0 ? 3 : 13);
        }
        EXPECT_EQ(packets[0].length(), c.length);
        // The last packet is collected whole, for example 3 + 13 + 13 = 29 bytes for a payload of
        // 17, so the surplus is cut off before comparing.
        EXPECT_EQ(carried.left(c.length), payload);
    }
}

TEST(RelayProtocol, TestAnswerFollowsTheConfiguredRule) {
    const Settings settings = shippedSettings();
    EXPECT_EQ(settings.testPatch.size(), 2u);
    const LinkCipher encrypt(sessionKey(settings.connectKey, 0x001FEE),
                             LinkCipher::Direction::Encrypt);
    const Packet test = Packet::header(relay::Test, 1, 0x001FEE, 0, 0, relay::None, {1, 2, 3});
    // The expected answer is worked out by hand: byte 2, the counter, goes from 1 to 0x00 and byte
    // 12, the first data byte, from 1 to 0x5A. The patched block is then encrypted and bytes 4 and
    // 9 of the result are the answer.
    Block16 patched = test.bytes;
    patched[2] = 0x00;
    patched[12] = 0x5A;
    const Block16 cipher = encrypt.transform(patched);
    const auto answer = testAnswer(settings, encrypt, test);
    EXPECT_EQ(answer[0], cipher[4]);
    EXPECT_EQ(answer[1], cipher[9]);
    EXPECT_EQ(testAnswerWire(answer),
              (std::array<std::uint8_t, 4>{'[', cipher[4], cipher[9], ']'}));
}

TEST(RelayProtocol, MalformedSettingsAreNamed) {
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    // Block positions run from 0 to 15, so 16 is refused in both rules. The other rows are a key
    // of two bytes, an empty patch, a one-digit value, a wrong separator, a single answer position
    // and one that is no number.
    const Case cases[] = {
        {"Relay/ConnectKey", "0011", "Relay/ConnectKey"},
        {"Relay/TestPatch", "", "Relay/TestPatch"},
        {"Relay/TestPatch", "16:00", "Relay/TestPatch"},
        {"Relay/TestPatch", "2:0", "Relay/TestPatch"},
        {"Relay/TestPatch", "2-00", "Relay/TestPatch"},
        {"Relay/TestAnswerBytes", "4", "Relay/TestAnswerBytes"},
        {"Relay/TestAnswerBytes", "4,16", "Relay/TestAnswerBytes"},
        {"Relay/TestAnswerBytes", "4,x", "Relay/TestAnswerBytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Starting from fresh defaults leaves one bad value per row, so the error can only be
        // about that key.
        Configuration configuration = Configuration::defaults();
        configuration.setValue(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        QString error;
        EXPECT_FALSE(Settings::from(configuration, &error).has_value());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.message))) << error.toStdString();
    }
}

} // namespace
