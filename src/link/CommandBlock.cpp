/*
 * Lays out the two forms of the 16-byte block, both with '[' at byte 0, the code at byte 1 and ']'
 * at byte 15. The short form fills bytes 2 to 14 with the sequence number, seven filler bytes and
 * five arguments, the payload form with thirteen payload bytes.
 */
#include "CommandBlock.h"

namespace zalvo {

CommandBlock CommandBlock::shortForm(std::uint8_t code, std::uint8_t sequence,
                                     const Arguments& args) {
    static constexpr std::array<std::uint8_t, 7> kFiller{0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00};
    CommandBlock block;
    block.bytes[0] = kOpen;
    block.bytes[1] = code;
    block.bytes[2] = sequence;
    for (int i = 0; i < 7; ++i)
        block.bytes[3 + i] = kFiller[i];
    for (int i = 0; i < kArgumentCount; ++i)
        block.bytes[10 + i] = args[i];
    block.bytes[15] = kClose;
    return block;
}

CommandBlock CommandBlock::payloadForm(std::uint8_t code, const Payload& payload) {
    CommandBlock block;
    block.bytes[0] = kOpen;
    block.bytes[1] = code;
    for (int i = 0; i < kPayloadSize; ++i)
        block.bytes[2 + i] = payload[i];
    block.bytes[15] = kClose;
    return block;
}

} // namespace zalvo
