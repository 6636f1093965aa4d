#pragma once

#include "DefaultModuleImage.h"

#include <CommandBlock.h>

#include <optional>

namespace zalvo::sim {

// Collects the six 0x3D pieces of a block announced with 0x2D. A piece out of order, or a new
// announcement, abandons the block in progress.
class BlockWriteAssembler {
public:
    struct Completed {
        std::uint8_t number = 0;
        MemoryBlock data{};
        bool checksumOk = false;
    };

    void announce(std::uint8_t number);
    void abandon() { expected_ = -1; }
    bool inProgress() const { return expected_ >= 0; }
    // Takes one 0x3D block; the sixth piece in order completes the block.
    std::optional<Completed> piece(const CommandBlock& block);

private:
    int expected_ = -1; // next piece index, -1 = no block in progress
    std::uint8_t number_ = 0;
    MemoryBlock data_{};
};

} // namespace zalvo::sim
