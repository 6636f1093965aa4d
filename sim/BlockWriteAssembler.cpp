/*
 * Rebuilds a 64-byte memory block from numbered pieces; expected_ decides whether a piece is
 * accepted, so announce() has to come before piece().
 */
#include "BlockWriteAssembler.h"

#include <BlockChecksum.h>
#include <CommandCatalogue.h>

#include <algorithm>

namespace zalvo::sim {

void BlockWriteAssembler::announce(std::uint8_t number) {
    number_ = number;
    expected_ = 0;
    data_.fill(0);
}

std::optional<BlockWriteAssembler::Completed>
BlockWriteAssembler::piece(const CommandBlock& block) {
    const int index = block.bytes[2];
    if (expected_ < 0 || index != expected_) {
        // A repeated piece counts as out of order too, and the block must then be announced again
        // from the start.
        expected_ = -1;
        return std::nullopt;
    }
    if (index < cmd::PieceCount - 1) {
        std::copy_n(block.bytes.begin() + 3, cmd::PieceDataSize,
                    data_.begin() + index * cmd::PieceDataSize);
        ++expected_;
        return std::nullopt;
    }
    // The last piece carries only bytes 60 to 63, then the checksum, high byte first. A mismatch
    // still returns the block, with checksumOk false.
    std::copy_n(block.bytes.begin() + 3, 4, data_.begin() + 60);
    const std::uint32_t sent = std::uint32_t{block.bytes[7]} << 24 |
                               std::uint32_t{block.bytes[8]} << 16 |
                               std::uint32_t{block.bytes[9]} << 8 | block.bytes[10];
    expected_ = -1;
    Completed done;
    done.number = number_;
    done.data = data_;
    done.checksumOk = sent == BlockChecksum::ofBlock(data_.data());
    return done;
}

} // namespace zalvo::sim
