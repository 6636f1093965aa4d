#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

namespace zalvo::sim {

// The module's parameter memory: 42 blocks of 64 bytes.
using ModuleImage = std::array<std::uint8_t, 2688>;
using MemoryBlock = std::array<std::uint8_t, 64>;

// A factory-fresh module: DataStructId, then every record of the catalogue with plausible
// settings (Contact ID codes, delays, SMS texts, one user phone), the chain ending at 2623.
ModuleImage buildDefaultModuleImage();

// Offset of the named record's data in `image`, or -1; walks the chain the way the program
// does, so a test can look at the values the firmware itself relies on.
int findRecordData(const ModuleImage& image, const char* name);

MemoryBlock imageBlock(const ModuleImage& image, int block);
void setImageBlock(ModuleImage& image, int block, const MemoryBlock& data);

} // namespace zalvo::sim
