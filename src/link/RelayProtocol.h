#pragma once

#include "CommandBlock.h"
#include "LinkCipher.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zalvo {

class Configuration;

// The relay server's protocol, shared by the program's relay link, the relay emulator and the
// module emulator. Every participant has a 24-bit id: a 12-bit account number and a 12-bit unit
// number. Packets are 16 bytes from '[' to ']', sent as '{' + the 16 bytes encrypted + '}'.
namespace relay {

using Id = std::uint32_t;
inline constexpr int kPcUnit = 0xFEE;
inline constexpr int kWireSize = 18;
using WirePacket = std::array<std::uint8_t, kWireSize>;

constexpr Id makeId(int account, int unit) {
    return static_cast<Id>((account & 0xFFF) << 12 | (unit & 0xFFF));
}

// Byte 1: the packet type.
enum Type : std::uint8_t {
    Connect = 0x00,     // PC → relay, ConnectKey: announces the sender's id
    Test = 0x01,        // PC → relay: the relay proves it holds the session key
    Query = 0x03,       // relay → PC: six bytes to be sent back reversed
    QueryAnswer = 0x13, // PC → relay
    Ping = '.',         // ping (kind 0xFF) or view-mode notice (kind 0)
    DataHeader = 'n',   // header with the first three payload bytes
    DataMore = '~',     // 13 more payload bytes, more to come
    DataEnd = '>',      // 13 more payload bytes, message complete
};

// Byte 11 of a header: what the payload is.
enum Kind : std::uint8_t { None = 0x00, FromModule = 0x01, FromPc = 0x02, PingKind = 0xFF };

// One packet's plaintext and its fields.
struct Packet {
    Block16 bytes{};

    std::uint8_t type() const { return bytes[1]; }
    std::uint8_t counter() const { return bytes[2]; }
    Id source() const { return id(3); }
    Id destination() const { return id(6); }
    std::uint8_t length() const { return bytes[10]; }
    std::uint8_t kind() const { return bytes[11]; }
    bool bracketed() const { return bytes[0] == '[' && bytes[15] == ']'; }
    bool isTail() const { return type() == DataMore || type() == DataEnd; }

    // A packet with an address header; bytes 12 to 14 are the type's own.
    static Packet header(std::uint8_t type, std::uint8_t counter, Id source, Id destination,
                         std::uint8_t length, std::uint8_t kind,
                         std::array<std::uint8_t, 3> fields = {});
    // A tail packet: 13 payload bytes, no header.
    static Packet tail(std::uint8_t type, const std::uint8_t* thirteen);

private:
    Id id(int at) const {
        return static_cast<Id>(bytes[static_cast<std::size_t>(at)] << 16 |
                               bytes[static_cast<std::size_t>(at + 1)] << 8 |
                               bytes[static_cast<std::size_t>(at + 2)]);
    }
};

// The values a relay server must share with its clients.
struct Settings {
    QByteArray connectKey;                               // 16 bytes
    std::vector<std::pair<int, std::uint8_t>> testPatch; // plaintext offset, new value
    std::array<int, 2> testAnswerBytes{};                // ciphertext offsets of A and B

    // From the configuration's [Relay] section; nothing (and `error` says why) when a value
    // is missing or malformed.
    static std::optional<Settings> from(const Configuration& configuration, QString* error);
};

// The session key of a connection: the client's three id bytes, bytes 3 to 12 of ConnectKey,
// the three id bytes again.
QByteArray sessionKey(const QByteArray& connectKey, Id client);

// '{' + encrypted packet + '}'.
WirePacket wrap(const LinkCipher& encrypt, const Packet& packet);
// The packet inside an 18-byte window, when it is '{' … '}' and decrypts to '[' … ']'.
std::optional<Packet> unwrap(const LinkCipher& decrypt, const std::uint8_t* wire);

// A and B of the test answer for a test packet's plaintext: the patched plaintext encrypted
// with the session key, two bytes of it.
std::array<std::uint8_t, 2> testAnswer(const Settings& settings, const LinkCipher& sessionEncrypt,
                                       const Packet& testPacket);
// What the relay sends back: '[', A, B, ']', not encrypted.
std::array<std::uint8_t, 4> testAnswerWire(const std::array<std::uint8_t, 2>& answer);

// Cuts a payload into a header and its tails ('~' while more follow, '>' for the last).
std::vector<Packet> dataPackets(std::uint8_t& counter, Id source, Id destination, std::uint8_t kind,
                                const QByteArray& payload);

} // namespace relay
} // namespace zalvo
