#pragma once

#include <cstdint>

namespace zalvo {

// The 32-bit sum protecting a 64-byte block that travels in six pieces of 12, 12, 12, 12, 12
// and 4 bytes: the sum over all bytes b of ((piece number + position in piece) XOR b).
class BlockChecksum {
public:
    // Adds piece `piece` (1 to 6) holding `count` bytes.
    void addPiece(int piece, const std::uint8_t* data, int count) {
        for (int i = 0; i < count; ++i)
            sum_ += static_cast<std::uint32_t>((piece + i) ^ data[i]);
    }
    std::uint32_t value() const { return sum_; }
    void reset() { sum_ = 0; }

    static std::uint32_t ofBlock(const std::uint8_t* block64) {
        BlockChecksum checksum;
        for (int piece = 1; piece <= 5; ++piece)
            checksum.addPiece(piece, block64 + (piece - 1) * 12, 12);
        checksum.addPiece(6, block64 + 60, 4);
        return checksum.value();
    }

private:
    std::uint32_t sum_ = 0;
};

} // namespace zalvo
