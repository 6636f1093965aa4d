/*
 * Builds, encrypts and checks the relay's 16-byte packets, and reads the settings both ends must
 * share. A payload is cut by dataPackets into a header and tails, and each packet then goes
 * through wrap; in the other direction unwrap yields a packet only when both pairs of brackets are
 * right. The ciphers come from the caller, keyed with the connect key or with the result of
 * sessionKey. The packet counter also belongs to the caller, and dataPackets moves it on.
 */
#include "RelayProtocol.h"

#include <Configuration.h>

#include <QStringList>

#include <algorithm>

namespace zalvo::relay {

Packet Packet::header(std::uint8_t type, std::uint8_t counter, Id source, Id destination,
                      std::uint8_t length, std::uint8_t kind, std::array<std::uint8_t, 3> fields) {
    Packet p;
    p.bytes[0] = '[';
    p.bytes[1] = type;
    p.bytes[2] = counter;
    for (int i = 0; i < 3; ++i) {
        // Ids travel high byte first: 0x123456 is stored as 0x12, 0x34, 0x56, the order in which
        // Packet::id reads them back.
        const int shift = 16 - 8 * i;
        p.bytes[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(source >> shift);
        p.bytes[static_cast<std::size_t>(6 + i)] = static_cast<std::uint8_t>(destination >> shift);
    }
    p.bytes[9] = 0x02;
    p.bytes[10] = length;
    p.bytes[11] = kind;
    std::copy(fields.begin(), fields.end(), p.bytes.begin() + 12);
    p.bytes[15] = ']';
    return p;
}

Packet Packet::tail(std::uint8_t type, const std::uint8_t* thirteen) {
    Packet p;
    p.bytes[0] = '[';
    p.bytes[1] = type;
    // Fills bytes 2 to 14, where a header has its counter, ids and length. The caller must supply
    // 13 readable bytes, padded if the payload is shorter.
    std::copy_n(thirteen, 13, p.bytes.begin() + 2);
    p.bytes[15] = ']';
    return p;
}

std::optional<Settings> Settings::from(const Configuration& configuration, QString* error) {
    // Returns nullopt from every failing check; a caller that passes no error pointer just gets no
    // reason.
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Settings s;
    const auto key =
        configuration.hexValue(QStringLiteral("Relay/ConnectKey"), LinkCipher::kKeySize);
    if (!key)
        return fail(QStringLiteral("Relay/ConnectKey must be 32 hexadecimal digits"));
    s.connectKey = *key;

    const QString patch =
        configuration.value(QStringLiteral("Relay/TestPatch")).value_or(QString());
    for (const QString& pair : patch.split(u',', Qt::SkipEmptyParts)) {
        // value() gives an empty string for a missing part, which fails to parse, so the size
        // check below may come after the conversions. "5:A0" sets byte 5 to 0xA0, while "5:A" is
        // refused because the value must have two digits.
        const QStringList parts = pair.trimmed().split(u':');
        bool offsetOk = false;
        bool valueOk = false;
        const int offset = parts.value(0).toInt(&offsetOk, 10);
        const uint value = parts.value(1).toUInt(&valueOk, 16);
        // Offsets are held to 0-15 here because testAnswer uses them as indexes into a 16-byte
        // block without checking again.
        if (parts.size() != 2 || !offsetOk || !valueOk || offset < 0 || offset > 15 ||
            value > 0xFF || parts[1].size() != 2)
            return fail(QStringLiteral("Relay/TestPatch: '%1' is not offset:value").arg(pair));
        s.testPatch.emplace_back(offset, static_cast<std::uint8_t>(value));
    }
    if (s.testPatch.empty())
        return fail(QStringLiteral("Relay/TestPatch is missing"));

    const QStringList answer = configuration.value(QStringLiteral("Relay/TestAnswerBytes"))
                                   .value_or(QString())
                                   .split(u',');
    // The number of offsets is checked inside the loop, so a list of one or three fails on the
    // first pass at the latest.
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        const int offset = answer.value(i).trimmed().toInt(&ok, 10);
        if (answer.size() != 2 || !ok || offset < 0 || offset > 15)
            return fail(QStringLiteral("Relay/TestAnswerBytes must be two offsets 0-15"));
        s.testAnswerBytes[static_cast<std::size_t>(i)] = offset;
    }
    return s;
}

QByteArray sessionKey(const QByteArray& connectKey, Id client) {
    QByteArray key;
    // The id's low 24 bits, high byte first as in the packets. With ten bytes of the connect key
    // between the two copies the result is 3 + 10 + 3 = 16 bytes.
    const char id[3] = {static_cast<char>(client >> 16), static_cast<char>(client >> 8),
                        static_cast<char>(client)};
    key.append(id, 3);
    key.append(connectKey.mid(3, 10));
    key.append(id, 3);
    return key;
}

WirePacket wrap(const LinkCipher& encrypt, const Packet& packet) {
    WirePacket wire{};
    wire[0] = '{';
    // Only the 16 bytes between the braces are encrypted; the braces stay readable so that a
    // receiver can find the packet in the byte stream.
    encrypt.transform(packet.bytes.data(), wire.data() + 1);
    wire[17] = '}';
    return wire;
}

std::optional<Packet> unwrap(const LinkCipher& decrypt, const std::uint8_t* wire) {
    // The braces are a cheap first test, since encrypted bytes can hold the same values by chance.
    // The brackets inside, visible only after decryption, confirm the position and the key.
    if (wire[0] != '{' || wire[17] != '}')
        return std::nullopt;
    Packet p;
    decrypt.transform(wire + 1, p.bytes.data());
    if (!p.bracketed())
        return std::nullopt;
    return p;
}

std::array<std::uint8_t, 2> testAnswer(const Settings& settings, const LinkCipher& sessionEncrypt,
                                       const Packet& testPacket) {
    // The patch goes into a copy, so the packet itself stays as it was sent. If an offset is
    // listed twice, the later value wins.
    Block16 patched = testPacket.bytes;
    for (const auto& [offset, value] : settings.testPatch)
        patched[static_cast<std::size_t>(offset)] = value;
    const Block16 cipher = sessionEncrypt.transform(patched);
    return {cipher[static_cast<std::size_t>(settings.testAnswerBytes[0])],
            cipher[static_cast<std::size_t>(settings.testAnswerBytes[1])]};
}

std::array<std::uint8_t, 4> testAnswerWire(const std::array<std::uint8_t, 2>& answer) {
    return {'[', answer[0], answer[1], ']'};
}

std::vector<Packet> dataPackets(std::uint8_t& counter, Id source, Id destination, std::uint8_t kind,
                                const QByteArray& payload) {
    // Reads as zero past the end, which pads a short header or last tail. The receiver needs the
    // length byte to tell padding from payload.
    const auto byteAt = [&payload](qsizetype i) {
        return i < payload.size() ? static_cast<std::uint8_t>(payload[i]) : std::uint8_t{0};
    };
    // The length has one byte in the header, so it stops at 255, and the loop below ends by this
    // value.
    const auto length = static_cast<std::uint8_t>(std::min<qsizetype>(payload.size(), 255));
    std::vector<Packet> packets;
    packets.push_back(Packet::header(DataHeader, counter++, source, destination, length, kind,
                                     {byteAt(0), byteAt(1), byteAt(2)}));
    // At least one tail: the receiver delivers a data message on its '>'.
    qsizetype at = 3;
    // A 16-byte payload puts 3 bytes in the header and 13 in one '>' tail, and the counter rises
    // by 2. With 17 bytes the first tail is '~' and a second one, '>', carries the last byte and
    // 12 zeros.
    do {
        std::array<std::uint8_t, 13> piece{};
        for (int i = 0; i < 13; ++i)
            piece[static_cast<std::size_t>(i)] = byteAt(at + i);
        at += 13;
        packets.push_back(Packet::tail(at >= length ? DataEnd : DataMore, piece.data()));
        ++counter; // a tail does not carry the counter, but it counts
    } while (at < length);
    return packets;
}

} // namespace zalvo::relay
