#pragma once

#include "CommandBlock.h"
#include "DecoderSinks.h"
#include "LinkCipher.h"
#include "LinkState.h"

#include <Scheduler.h>

#include <array>

namespace zalvo {

// Finds LinkFrames in the module's byte stream, decrypts them, keeps blocks that read
// '[' ... ']' and dispatches them on their response code. Pure: fed byte by byte, it reports
// through the sinks and the shared LinkState only.
class InboundDecoder {
public:
    // The blocks of one event follow each other without a pause; one that comes later than
    // this after the event's previous block belongs to something else (the rest was lost).
    static constexpr Millis kEventBlockGapMs = 1500;

    InboundDecoder(LinkState& state, const LinkCipher& decrypt, DecoderSinks sinks = {});
    // The clock that times the gaps between an event's blocks; without one, gaps are not
    // looked at.
    void setClock(const Scheduler* clock) { clock_ = clock; }
    void setEventBlockGap(Millis ms) { eventBlockGapMs_ = ms; }

    void receiveLinkByte(std::uint8_t b);
    void receive(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            receiveLinkByte(bytes[i]);
    }

    void setSinks(const DecoderSinks& sinks) { sinks_ = sinks; }
    DecoderSinks& sinks() { return sinks_; }
    const Block16& responseBlock() const { return response_; }

private:
    void dispatchResponse();
    void dispatchText(ModuleTextKind kind, int first);
    void dispatchAnswer();     // '$'
    void dispatchFullStatus(); // '4'
    void dispatchStatusAnswer();
    void appendEventBytes(int from, int to);
    // Checks made before an event data block is taken; false when the event in progress
    // was abandoned and the block is to be handled as if no event were in progress.
    bool eventBlockBelongs(bool headerShaped);
    void abandonEvent();
    bool statusShaped() const;
    void blockHeader();
    void blockPiece();

    LinkState& state_;
    const LinkCipher& decrypt_;
    DecoderSinks sinks_;
    const Scheduler* clock_ = nullptr;
    Millis eventBlockGapMs_ = kEventBlockGapMs;
    Millis lastEventBlockAt_ = 0;
    std::array<std::uint8_t, 17> window_{};
    Block16 response_{};
};

} // namespace zalvo
