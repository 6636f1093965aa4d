/*
 * Builds the unencrypted 16-byte blocks of the module's answers. Each builder starts from empty(),
 * which sets the brackets and the code and leaves the rest zero, and then fills in its own bytes.
 * Nothing is sent or remembered here, so the caller has to send the blocks of an answer in the
 * order returned.
 */
#include "ModuleReplies.h"

#include <BlockChecksum.h>
#include <CommandCatalogue.h>

#include <algorithm>

namespace zalvo::sim::reply {

CommandBlock empty(std::uint8_t code) {
    CommandBlock block;
    block.bytes[0] = CommandBlock::kOpen;
    block.bytes[1] = code;
    block.bytes[15] = CommandBlock::kClose;
    return block;
}

CommandBlock statusAnswer(std::uint8_t kind, std::uint8_t b12, std::uint8_t b13, std::uint8_t b14) {
    CommandBlock block = empty(cmd::Answer);
    block.bytes[10] = cmd::StatusMarker;
    block.bytes[11] = kind;
    block.bytes[12] = b12;
    block.bytes[13] = b13;
    block.bytes[14] = b14;
    return block;
}

std::array<CommandBlock, 7> memoryBlock(std::uint8_t number, const MemoryBlock& data) {
    std::array<CommandBlock, 7> blocks;
    blocks[0] = empty(cmd::BlockHeader);
    blocks[0].bytes[13] = number;
    blocks[0].bytes[14] = cmd::BlockLengthArgument;
    for (int piece = 0; piece < cmd::PieceCount; ++piece) {
        CommandBlock& b = blocks[static_cast<std::size_t>(piece) + 1];
        b = empty(cmd::BlockPiece);
        b.bytes[2] = static_cast<std::uint8_t>(piece);
        const int first = piece * cmd::PieceDataSize;
        // Five pieces of 12 bytes carry 60 of the 64 bytes. The sixth takes the last 4 in bytes 3
        // to 6, which leaves bytes 7 to 10 free for the checksum.
        const int count = piece < 5 ? cmd::PieceDataSize : 4;
        std::copy_n(data.begin() + first, count, b.bytes.begin() + 3);
    }
    const std::uint32_t sum = BlockChecksum::ofBlock(data.data());
    CommandBlock& last = blocks[6];
    // The checksum goes out high byte first.
    last.bytes[7] = static_cast<std::uint8_t>(sum >> 24);
    last.bytes[8] = static_cast<std::uint8_t>(sum >> 16);
    last.bytes[9] = static_cast<std::uint8_t>(sum >> 8);
    last.bytes[10] = static_cast<std::uint8_t>(sum);
    return blocks;
}

CommandBlock writeAcknowledge(std::uint8_t number) {
    CommandBlock block = empty(cmd::WriteAck);
    block.bytes[13] = number;
    block.bytes[14] = cmd::WriteAckOk;
    return block;
}

std::array<CommandBlock, 4> event(int number, const EventRecord& record) {
    std::array<CommandBlock, 4> blocks;
    blocks[0] = empty(cmd::FullStatus);
    blocks[0].bytes[10] = cmd::StatusMarker;
    blocks[0].bytes[11] = cmd::AnsEventHeader;
    // High byte first: event 1000 is sent as 3 and 232.
    blocks[0].bytes[12] = static_cast<std::uint8_t>(number >> 8);
    blocks[0].bytes[13] = static_cast<std::uint8_t>(number & 0xFF);
    for (int part = 0; part < 3; ++part) {
        CommandBlock& b = blocks[static_cast<std::size_t>(part) + 1];
        b = empty(cmd::Answer);
        const int first = part * CommandBlock::kPayloadSize;
        // The last block takes what the first two leave of the record, and its unused bytes stay
        // zero.
        const int count =
            std::min<int>(CommandBlock::kPayloadSize, static_cast<int>(record.size()) - first);
        std::copy_n(record.begin() + first, count, b.bytes.begin() + 2);
    }
    return blocks;
}

bool isTextCode(std::uint8_t code) {
    switch (code) {
    case cmd::ShortComment:
    case cmd::LongComment:
    case cmd::ShortState:
    case cmd::LongState:
    case cmd::ShortAtCommand:
    case cmd::LongAtCommand:
    case cmd::ShortDtmf:
    case cmd::LongDtmf:
        return true;
    default:
        return false;
    }
}

std::vector<CommandBlock> text(std::uint8_t code, const QByteArray& text) {
    std::vector<CommandBlock> blocks;
    if (!isTextCode(code))
        return blocks;
    // Bit 0x10 is what tells the long code of a pair from the short one, as in 0x31 and 0x21.
    const bool isLong = (code & 0x10) != 0;
    const int first = isLong ? 2 : 11;
    // Byte 15 is the closing bracket, so the text may fill bytes up to 14. "ALARM STOP" with its
    // 10 characters fits one long block, but would need three short ones of 4, 4 and 2.
    const int perBlock = 15 - first;
    for (qsizetype at = 0; at < text.size(); at += perBlock) {
        CommandBlock b = empty(code);
        const QByteArray part = text.mid(at, perBlock);
        std::copy(part.begin(), part.end(), b.bytes.begin() + first);
        blocks.push_back(b);
    }
    return blocks;
}

MemoryBlock identityBlock(const QByteArray& identity, std::uint16_t dataVersion) {
    MemoryBlock block{};
    // Version 110 gives 0x6E in byte 2 and 0 in byte 3.
    block[2] = static_cast<std::uint8_t>(dataVersion & 0xFF);
    block[3] = static_cast<std::uint8_t>(dataVersion >> 8);
    block[18] = '"';
    // Room for the text and its closing quote in bytes 19 to 63; a quote would end it early.
    QByteArray text = identity.left(44);
    // One character replaces one, so the text keeps its length and still fits.
    text.replace('"', '\'');
    std::copy(text.begin(), text.end(), block.begin() + 19);
    // The longest text, 44 characters, ends in byte 62 and puts this quote in byte 63, the last of
    // the block. An empty text gives two quotes side by side in bytes 18 and 19.
    block[static_cast<std::size_t>(19 + text.size())] = '"';
    return block;
}

} // namespace zalvo::sim::reply
