/*
 * Wraps one encrypted command block between two braces. The encrypted bytes are not escaped and
 * may equal a brace, so a receiver must rely on the fixed length of 18.
 */
#pragma once

#include "CommandBlock.h"
#include "LinkCipher.h"

#include <array>

namespace zalvo {

// The 18 bytes on the wire: '{', the encrypted CommandBlock, '}'.
using LinkFrame = std::array<std::uint8_t, 18>;

inline constexpr std::uint8_t kFrameOpen = '{';
inline constexpr std::uint8_t kFrameClose = '}';

inline LinkFrame frameBlock(const LinkCipher& encrypt, const CommandBlock& block) {
    LinkFrame frame{};
    frame[0] = kFrameOpen;
    encrypt.transform(block.bytes.data(), frame.data() + 1);
    frame[17] = kFrameClose;
    return frame;
}

} // namespace zalvo
