/*
 * Checks the codec that turns a twenty-digit server password into 64 hexadecimal digits and back,
 * under a key made from a base key and an adapter address. The tests build codecs through one
 * helper whose defaults give a fixed key, fixed markers and fixed "random" numbers, so codes can
 * be compared with known answers. Several tests encode with the defaults and then decode with one
 * ingredient changed. Another runs the same round trip with the built-in configuration.
 */
#include <Configuration.h>
#include <ServerPasswordCodec.h>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zalvo;

namespace {

const QByteArray kBaseKey = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
const QString kAddress = QStringLiteral("00-1a-2b-3c-4d-5e");
const QString kPassword = QStringLiteral("abcd-ef01-2345-6789-abcd");
// The same digits as kPassword in the form decoding returns: upper case, in dashed groups of four.
const QString kDecoded = QStringLiteral("ABCD-EF01-2345-6789-ABCD");

// Draws the given numbers in turn, over and over.
std::function<int()> draws(std::vector<int> values) {
    // The counter lives inside the closure, hence mutable. The index wraps round, so a single
    // number serves any count of draws, but an empty list would divide by zero.
    return [values, i = std::size_t{0}]() mutable { return values[i++ % values.size()]; };
}

// With the defaults the text to encrypt is LEAD, 1F (31), the twenty digits, A0 (160) and TAIL: 4
// + 2 + 20 + 2 + 4 = 32 bytes, two AES blocks, hence 64 digits.
ServerPasswordCodec codec(const QString& address = kAddress, std::vector<int> random = {31, 160},
                          QByteArray lead = "LEAD", QByteArray trail = "TAIL") {
    return ServerPasswordCodec({kBaseKey, lead, trail}, address, draws(std::move(random)));
}

// An empty text passes, so the caller checks the size as well.
bool isUpperHex(const QString& text) {
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// Expected values computed independently with
//   printf %s LEAD1FABCDEF0123456789ABCDA0TAIL |
//     openssl enc -aes-128-ecb -nopad -K 30312F3265283465253A69263869233A
// (the key is the base key XOR "00-1a-2b-3c-4d-5e"), and for the empty address with
//   printf %s LEAD00ABCDEF0123456789ABCD00TAIL |
//     openssl enc -aes-128-ecb -nopad -K 000102030405060708090A0B0C0D0E0F
TEST(ServerPasswordCodecTest, KnownAnswers) {
    EXPECT_EQ(codec().encode(kPassword),
              "81DF08710E447FFA972F109006E862C68AF0226615B55F46D6D5E7F4A28C641C");
    EXPECT_EQ(codec(QString(), {0, 0}).encode(kPassword),
              "785A73B5EF40813EE7DAC9064F813596D3E14310C2666545D79064F3FD41E31B");
    // Byte by byte: '0' is 30 and 30 ^ 00 = 30, then 30 ^ 01 = 31, then '-' is 2D and 2D ^ 02 =
    // 2F.
    EXPECT_EQ(codec().key().toHex().toUpper(), "30312F3265283465253A69263869233A");
    EXPECT_EQ(codec(QString()).key(), kBaseKey) << "empty address: the base key alone";
    // A short address changes only as many key bytes as it has characters.
    EXPECT_EQ(codec("AB").key().toHex().toUpper(), "41430203040506070809"
                                                   "0A0B0C0D0E0F");
}

TEST(ServerPasswordCodecTest, EncodeGivesSixtyFourUpperCaseDigitsThatDecode) {
    // Each input holds the same twenty hexadecimal digits; spaces, the tab, punctuation and the
    // letters x, y and z fall away.
    const QString inputs[] = {kPassword, "ABCDEF0123456789ABCD", " ab cd\tef01/2345.6789_abcd ",
                              "abcd-ef01-2345-6789-abcd-xyz"};
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const QString stored = codec().encode(input);
        EXPECT_EQ(stored.size(), 64);
        EXPECT_TRUE(isUpperHex(stored));
        EXPECT_EQ(codec().decode(stored), kDecoded);
        EXPECT_EQ(codec().decode(stored.toLower()), kDecoded);
    }
}

TEST(ServerPasswordCodecTest, OnlyExactlyTwentyDigitsEncode) {
    const QString inputs[] = {
        "",
        "ABCD-EF01-2345-6789-ABC",   // 19
        "ABCD-EF01-2345-6789-ABCD0", // 21
        "ABCD-EF01-2345-6789-ABCG",  // G is no digit: 19 remain
        "----",
        QString::fromUtf8("ÁBCD-EF01-2345-6789-ABCD"), // 19 after dropping Á
    };
    for (const QString& input : inputs)
        EXPECT_EQ(codec().encode(input), "") << input.toStdString();
}

TEST(ServerPasswordCodecTest, RandomPairsChangeTheCodeButNotThePassword) {
    // 15 and 16 become 0F and 10, the edge between one significant digit and two.
    const std::vector<std::vector<int>> draws = {{0, 0}, {1, 2}, {3, 4}, {254, 254}, {15, 16}};
    QStringList seen;
    for (const auto& pair : draws) {
        const QString stored = codec(kAddress, pair).encode(kPassword);
        EXPECT_FALSE(seen.contains(stored)) << pair[0] << "," << pair[1];
        seen << stored;
        // This codec draws 99, so decoding cannot depend on the numbers used for encoding.
        EXPECT_EQ(codec(kAddress, {99}).decode(stored), kDecoded);
    }
}

TEST(ServerPasswordCodecTest, DecodesOnlyWithTheSameAdapterAddress) {
    const QString stored = codec().encode(kPassword);
    struct Case {
        QString address;
        bool decodes;
    };
    const Case cases[] = {
        {kAddress, true},
        {"00-1a-2b-3c-4d-5f", true},  // the 17th character takes no part in the key
        {"00-1a-2b-3c-4d-6e", false}, // the 16th does
        {"10-1a-2b-3c-4d-5e", false},
        {"", false},
        {"00-1A-2B-3C-4D-5E", false}, // the address text is lower case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codec(c.address).decode(stored), c.decodes ? kDecoded : QString())
            << c.address.toStdString();
    }
}

TEST(ServerPasswordCodecTest, DecodeNeedsBothMarkers) {
    const QString stored = codec().encode(kPassword);
    // The address, and so the key, is unchanged here; only the comparison of the decrypted markers
    // can reject the value.
    EXPECT_EQ(codec(kAddress, {0}, "LEAD", "KEBO").decode(stored), "");
    EXPECT_EQ(codec(kAddress, {0}, "ZLVO", "TAIL").decode(stored), "");
    EXPECT_EQ(codec(kAddress, {0}, "LEAD", "TAIL").decode(stored), kDecoded);
}

TEST(ServerPasswordCodecTest, UnreadableStoredValuesDecodeToEmpty) {
    const QString stored = codec().encode(kPassword);
    QString nonHex = stored;
    // The length stays 64, so only the digits are wrong.
    nonHex.replace(10, 2, "ZZ");
    QString space = stored;
    space[63] = u' ';
    const QString inputs[] = {
        "",
        stored.left(63),
        stored + "0",
        stored.left(62),
        nonHex,
        space,
        QString(64, u'0'),
        QString(64, u'-'),
        QString::fromUtf8("é").repeated(64),
        // Digits of other scripts count as digits to Unicode, not as hexadecimal ones.
        stored.left(62) + QString::fromUtf8("٠٣"),
        stored.left(60) + QString::fromUtf8("１２３４"),
    };
    for (const QString& input : inputs)
        EXPECT_EQ(codec().decode(input), "") << input.toStdString();
}

TEST(ServerPasswordCodecTest, ShippedConfigurationRoundTrips) {
    const Configuration config = Configuration::defaults();
    const ServerPasswordCodec shipped = ServerPasswordCodec::fromConfiguration(config, kAddress);
    const QString stored = shipped.encode(kPassword);
    ASSERT_EQ(stored.size(), 64) << "markers and key present in the shipped configuration";
    EXPECT_EQ(shipped.decode(stored), kDecoded);
    EXPECT_EQ(ServerPasswordCodec::fromConfiguration(config, "").decode(stored), "");
}

TEST(ServerPasswordCodecTest, HexDigitsOf) {
    // Letters past F are dropped and are no error: of "g0x9" the 0 and the 9 remain.
    EXPECT_EQ(ServerPasswordCodec::hexDigitsOf("a-b c:D e.F g0x9"), "ABCDEF09");
    EXPECT_EQ(ServerPasswordCodec::hexDigitsOf(""), "");
}

} // namespace
