#pragma once

#include "DefaultModuleImage.h"
#include "EventLogGenerator.h"

#include <CommandBlock.h>

#include <QByteArray>

#include <array>
#include <vector>

// The plaintext blocks the module answers with, one function a kind of answer.
namespace zalvo::sim::reply {

// '[' code, zeros, ']'.
CommandBlock empty(std::uint8_t code);

// '$' block with the status marker '#' in byte 10, `kind` in byte 11 and three value bytes.
CommandBlock statusAnswer(std::uint8_t kind, std::uint8_t b12 = 0, std::uint8_t b13 = 0,
                          std::uint8_t b14 = 0);

// A memory block as one 0x2C header and six 0x3C pieces, BlockChecksum in the last.
std::array<CommandBlock, 7> memoryBlock(std::uint8_t number, const MemoryBlock& data);

// Acknowledgement of a stored block.
CommandBlock writeAcknowledge(std::uint8_t number);

// An event: the '4' header with its number, then three '$' blocks of record data.
std::array<CommandBlock, 4> event(int number, const EventRecord& record);

// A text message in as many blocks as it needs: short codes (0x21, 0x22, 0x23, 0x25) carry 4
// characters a block, long codes (0x31, 0x32, 0x33, 0x35) 13. Empty for an empty text.
std::vector<CommandBlock> text(std::uint8_t code, const QByteArray& text);
bool isTextCode(std::uint8_t code);

// The identity block in its first form: data version in bytes 2-3 (low byte first), the
// text between double quotes from byte 18; a text that does not fit is cut.
MemoryBlock identityBlock(const QByteArray& identity, std::uint16_t dataVersion);

} // namespace zalvo::sim::reply
