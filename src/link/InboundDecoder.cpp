/*
 * Turns the module's byte stream into updates of the shared LinkState and calls on the sinks. Each
 * byte slides through a window until a frame fits, and the decrypted block goes to a handler
 * chosen by its code. Full statuses, events and memory blocks span several frames, so their
 * progress lives in LinkState: receiveState says how the next '$' or '4' block is read,
 * subBlockIndex which memory piece is due. Bytes must therefore arrive in wire order.
 */
#include "InboundDecoder.h"

#include "BlockChecksum.h"
#include "CommandCatalogue.h"
#include "LinkFrame.h"

#include <algorithm>
#include <cstring>

namespace zalvo {

InboundDecoder::InboundDecoder(LinkState& state, const LinkCipher& decrypt, DecoderSinks sinks)
    : state_(state), decrypt_(decrypt), sinks_(sinks) {}

// The byte that falls out of the window and the 17 kept make up the 18 of a frame, so a frame is
// found at any offset in the stream, also after lost bytes.
void InboundDecoder::receiveLinkByte(std::uint8_t b) {
    const std::uint8_t first = window_[0];
    std::memmove(window_.data(), window_.data() + 1, 16);
    window_[16] = b;
    // Encrypted bytes can equal either brace by chance, so a match here is only a candidate until
    // the decrypted block shows its brackets.
    if (first != kFrameOpen || b != kFrameClose)
        return;
    // The shift has moved the opening brace out, so the 16 encrypted bytes start at window_[0] and
    // the closing brace sits at 16.
    const Block16 plain = [&] {
        Block16 out{};
        decrypt_.transform(window_.data(), out.data());
        return out;
    }();
    if (plain[0] != CommandBlock::kOpen || plain[15] != CommandBlock::kClose)
        return; // wrong key, line noise or a false frame boundary
    response_ = plain;
    dispatchResponse();
}

void InboundDecoder::dispatchResponse() {
    const std::uint8_t whole = response_[1];
    // Only the low six bits choose the case, so 0x6F and 0x2F select the same one.
    const std::uint8_t code = whole & 0x3F;
    switch (code) {
    case cmd::ShortComment:
        return dispatchText(ModuleTextKind::Comment, 11);
    case cmd::LongComment:
        return dispatchText(ModuleTextKind::Comment, 2);
    case cmd::ShortState:
        return dispatchText(ModuleTextKind::State, 11);
    case cmd::LongState:
        return dispatchText(ModuleTextKind::State, 2);
    case cmd::ShortAtCommand:
        return dispatchText(ModuleTextKind::AtCommand, 11);
    case cmd::ShortDtmf:
        return dispatchText(ModuleTextKind::Dtmf, 11);
    case cmd::Answer:
        return dispatchAnswer();
    case cmd::BlockHeader:
        return blockHeader();
    case cmd::ResetAnswer: {
        state_.writeAcknowledged = response_[11] == 0;
        if (sinks_.text)
            sinks_.text->moduleText(ModuleTextKind::Dtmf,
                                    "Receive $2F | Byte11: " + QByteArray::number(response_[11]));
        return;
    }
    case cmd::BlockPiece:
        return blockPiece();
    case cmd::WriteAck:
        if (response_[14] == cmd::WriteAckOk)
            state_.writeAcknowledged = true;
        return;
    default:
        break;
    }
    // These three are recognised only with the top bits clear.
    if (whole == cmd::LongAtCommand)
        dispatchText(ModuleTextKind::AtCommand, 2);
    else if (whole == cmd::LongDtmf)
        dispatchText(ModuleTextKind::Dtmf, 2);
    else if (whole == cmd::FullStatus)
        dispatchFullStatus();
}

// Collects bytes first to 14, so 11 yields at most 4 characters and 2 at most 13. A block with
// only zeros there reports nothing, which keeps the sink's promise of non-empty text.
void InboundDecoder::dispatchText(ModuleTextKind kind, int first) {
    QByteArray text;
    for (int i = first; i <= 14; ++i) {
        if (response_[i] != 0) // a zero is skipped, it does not end the text
            text.append(static_cast<char>(response_[i]));
    }
    if (!text.isEmpty() && sinks_.text)
        sinks_.text->moduleText(kind, text);
}

// The same code carries status answers, the tail of a full status and event data; receiveState
// tells them apart.
void InboundDecoder::dispatchAnswer() {
    switch (state_.receiveState) {
    case ReceiveState::Idle:
        return dispatchStatusAnswer();
    case ReceiveState::StatusTail:
        state_.moduleStatus.armingMode = response_[2];
        state_.receiveState = ReceiveState::Idle;
        if (sinks_.status)
            sinks_.status->showModuleStatus(state_.moduleStatus);
        return;
    case ReceiveState::EventData:
        if (!eventBlockBelongs(false))
            return dispatchStatusAnswer();
        break;
    }
    EventDownload& ev = state_.eventDownload;
    // From 23 bytes on, the 13 of one block can reach 36. After the header the count is 0, two
    // blocks bring it to 26, and byte 11 of the third completes the record, leaving bytes 12 to 14
    // unused. A count already past 36, say 39 after three '4' blocks, never meets the equality and
    // ends in abandonEvent.
    if (ev.eventNumber > 0 && ev.fillCount > 22) {
        for (int i = 2; i <= 14; ++i) {
            if (ev.fillCount < EventDownload::kRecordSize)
                ev.record[ev.fillCount] = response_[i];
            ++ev.fillCount;
            if (ev.fillCount == EventDownload::kRecordSize) {
                // With a block of the event lost, a status push that follows would complete
                // the record; its empty time stamp gives it away.
                if (!plausibleEventTime(ev.record.data()) && statusShaped()) {
                    abandonEvent();
                    return dispatchStatusAnswer();
                }
                if (sinks_.events)
                    sinks_.events->storeEventRecord(ev.eventNumber, ev.record.data());
                ev.eventNumber = 0;
                ev.fillCount = 0;
                state_.receiveState = ReceiveState::Idle;
                return;
            }
        }
    }
    if (ev.eventNumber > 0 && ev.fillCount < 22) {
        appendEventBytes(2, 14);
        return;
    }
    abandonEvent();
}

bool InboundDecoder::statusShaped() const {
    return response_[10] == cmd::StatusMarker && response_[11] >= cmd::AnsShortStatus &&
           response_[11] <= cmd::AnsFullStatus;
}

bool InboundDecoder::eventBlockBelongs(bool startsAnotherEvent) {
    const Millis now = clock_ ? clock_->now() : 0;
    // The limit applies between neighbouring blocks, as each accepted one restarts the timing:
    // with 1500 ms a gap of exactly 1500 still belongs and 1501 does not.
    const bool late = clock_ && now - lastEventBlockAt_ > eventBlockGapMs_;
    if (late || startsAnotherEvent) {
        abandonEvent();
        return false;
    }
    lastEventBlockAt_ = now;
    return true;
}

// The number is saved and the state cleared before the sink is called, so the sink already finds
// the decoder idle and ready for the next header.
void InboundDecoder::abandonEvent() {
    EventDownload& ev = state_.eventDownload;
    const int number = ev.eventNumber;
    ev.eventNumber = 0;
    ev.fillCount = 0;
    state_.receiveState = ReceiveState::Idle;
    if (number > 0 && sinks_.events)
        sinks_.events->eventIncomplete(number);
}

void InboundDecoder::appendEventBytes(int from, int to) {
    EventDownload& ev = state_.eventDownload;
    for (int i = from; i <= to; ++i) {
        // Bytes beyond the 36th are dropped, but still counted.
        if (ev.fillCount < EventDownload::kRecordSize)
            ev.record[ev.fillCount] = response_[i];
        ++ev.fillCount;
    }
}

void InboundDecoder::dispatchStatusAnswer() {
    if (response_[10] != cmd::StatusMarker) {
        // No status: most likely the data of an event whose header was lost.
        if (sinks_.events)
            sinks_.events->eventIncomplete(0);
        return;
    }
    switch (response_[11]) {
    case cmd::AnsShortStatus:
        state_.moduleStatus.marker = response_[10];
        state_.moduleStatus.kind = response_[11];
        state_.moduleStatus.flags = response_[12];
        state_.moduleStatus.aux1 = response_[13];
        state_.moduleStatus.aux2 = response_[14];
        if (sinks_.status)
            sinks_.status->showModuleStatus(state_.moduleStatus);
        break;
    case cmd::AnsPasswordNeeded:
        if (sinks_.password)
            sinks_.password->passwordNeeded();
        break;
    case cmd::AnsPasswordAccepted:
        if (!state_.passwordAccepted) {
            state_.passwordAccepted = true;
            if (sinks_.password)
                sinks_.password->passwordAccepted();
        }
        break;
    case cmd::AnsNewPasswordTaken:
        if (sinks_.password)
            sinks_.password->newPasswordTaken();
        break;
    case cmd::AnsEventLogErased:
        if (sinks_.events)
            sinks_.events->eventLogErased();
        break;
    default:
        break;
    }
}

void InboundDecoder::dispatchFullStatus() {
    switch (state_.receiveState) {
    case ReceiveState::Idle:
        if (response_[10] != cmd::StatusMarker)
            return;
        if (response_[11] == cmd::AnsFullStatus) {
            state_.moduleStatus.marker = response_[10];
            state_.moduleStatus.kind = response_[11];
            state_.moduleStatus.flags = response_[12];
            state_.moduleStatus.aux1 = response_[13];
            state_.moduleStatus.aux2 = response_[14];
            // The status is not shown yet: armingMode arrives in the next '$' block, and until
            // then moduleStatus still holds the older value.
            state_.receiveState = ReceiveState::StatusTail;
        } else if (response_[11] == cmd::AnsEventHeader) {
            EventDownload& ev = state_.eventDownload;
            ev.fillCount = 0;
            ev.record.fill(0);
            // High byte first: 1 and 44 give event 300.
            ev.eventNumber = response_[12] * 256 + response_[13];
            ev.eventRowWriting = false;
            state_.receiveState = ReceiveState::EventData;
            lastEventBlockAt_ = clock_ ? clock_->now() : 0;
        }
        return;
    // Abandoning sets receiveState to Idle, so the repeated call takes the Idle branch and goes no
    // deeper; the block that ended one event can thus open the next.
    case ReceiveState::EventData:
        // The module sends its pushes and its next event only after an event's blocks, so a
        // status or an event header here means the rest of this event was lost.
        if (!eventBlockBelongs(statusShaped()))
            return dispatchFullStatus();
        if (state_.eventDownload.eventNumber > 0)
            appendEventBytes(2, 14);
        return;
    case ReceiveState::StatusTail:
        return;
    }
}

// Restarts the collection even in the middle of a block. The address is the block number in byte
// 13 times BlockSize.
void InboundDecoder::blockHeader() {
    state_.readBlockAddress = static_cast<std::uint16_t>(response_[13] * cmd::BlockSize);
    state_.subBlockIndex = 1;
    state_.checksumAccumulator = 0;
}

// Pieces count from 0 on the wire and from 1 here. Index 0 matches no piece, since byte 2 plus one
// is at least 1, so after a break pieces are ignored until the next header.
void InboundDecoder::blockPiece() {
    if (response_[2] + 1 != state_.subBlockIndex) {
        state_.subBlockIndex = 0; // out of order: the block in progress is abandoned
        return;
    }
    const int piece = state_.subBlockIndex;
    BlockChecksum sum;
    if (piece <= 5) {
        // Five pieces of 12 bytes fill 0 to 59, piece 3 for example starting at 24; the sixth
        // brings the last 4 bytes and the checksum.
        std::memcpy(state_.readBlockData.data() + (piece - 1) * 12, response_.data() + 3, 12);
        sum.addPiece(piece, response_.data() + 3, 12);
        state_.checksumAccumulator += sum.value();
        ++state_.subBlockIndex;
        return;
    }
    std::memcpy(state_.readBlockData.data() + 60, response_.data() + 3, 4);
    sum.addPiece(6, response_.data() + 3, 4);
    state_.checksumAccumulator += sum.value();
    const std::uint32_t sent = (std::uint32_t{response_[7]} << 24) |
                               (std::uint32_t{response_[8]} << 16) |
                               (std::uint32_t{response_[9]} << 8) | response_[10];
    state_.subBlockIndex = 0;
    // lastReadBlock is written only past this check, so a failed block leaves the previous good
    // one and its address in place.
    if (sent != state_.checksumAccumulator)
        return; // dropped silently; the waiting caller repeats the read
    state_.readBlockReady = true;
    state_.lastReadBlock = state_.readBlockData;
    state_.lastReadBlockAddress = state_.readBlockAddress;
    if (sinks_.blocks)
        sinks_.blocks->blockCompleted();
}

} // namespace zalvo
