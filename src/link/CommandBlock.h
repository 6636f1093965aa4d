#pragma once

#include <array>
#include <cstdint>

namespace zalvo {

using Block16 = std::array<std::uint8_t, 16>;

// The 16-byte plaintext block of every exchange with the module: '[' code ... ']'.
struct CommandBlock {
    static constexpr std::uint8_t kOpen = '[';
    static constexpr std::uint8_t kClose = ']';
    static constexpr int kArgumentCount = 5;
    static constexpr int kPayloadSize = 13;

    using Arguments = std::array<std::uint8_t, kArgumentCount>;
    using Payload = std::array<std::uint8_t, kPayloadSize>;

    Block16 bytes{};

    // Short form: code, sequence number, filler 00 FF FF 00 FF FF 00, five argument bytes.
    static CommandBlock shortForm(std::uint8_t code, std::uint8_t sequence, const Arguments& args);
    // Payload form: code and thirteen payload bytes, no sequence number.
    static CommandBlock payloadForm(std::uint8_t code, const Payload& payload);

    std::uint8_t code() const { return bytes[1]; }
    bool isBracketed() const { return bytes[0] == kOpen && bytes[15] == kClose; }
};

} // namespace zalvo
