/*
 * Turns the host's byte stream into command blocks, one byte at a time, and sends the module's
 * blocks back as encrypted frames.
 */
#include "ModuleLinkEnd.h"

#include <LinkFrame.h>

#include <cstring>

namespace zalvo::sim {

ModuleLinkEnd::ModuleLinkEnd(const QByteArray& linkKey, Output output, BlockHandler onBlock)
    : encrypt_(linkKey, LinkCipher::Direction::Encrypt),
      decrypt_(linkKey, LinkCipher::Direction::Decrypt), output_(std::move(output)),
      onBlock_(std::move(onBlock)) {}

void ModuleLinkEnd::receive(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        receiveByte(bytes[i]);
}

void ModuleLinkEnd::receiveByte(std::uint8_t b) {
    // A frame is 18 bytes, one more than the window holds: the oldest byte is saved before the
    // shift, which leaves the 16 encrypted bytes at index 0 to 15 and the closing byte at 16.
    const std::uint8_t first = window_[0];
    std::memmove(window_.data(), window_.data() + 1, 16);
    window_[16] = b;
    if (first != kFrameOpen || b != kFrameClose)
        return;
    CommandBlock block;
    decrypt_.transform(window_.data(), block.bytes.data());
    if (!block.isBracketed()) {
        ++rejected_;
        return;
    }
    ++accepted_;
    if (onBlock_)
        onBlock_(block);
}

void ModuleLinkEnd::send(const CommandBlock& block) {
    const LinkFrame frame = frameBlock(encrypt_, block);
    if (output_)
        output_(frame.data(), frame.size());
}

} // namespace zalvo::sim
