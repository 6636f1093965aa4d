#pragma once

#include "CommandBlock.h"
#include "DecoderSinks.h"
#include "LinkCipher.h"
#include "LinkState.h"

#include <array>

namespace zalvo {

// Finds LinkFrames in the module's byte stream, decrypts them, keeps blocks that read
// '[' ... ']' and dispatches them on their response code. Pure: fed byte by byte, it reports
// through the sinks and the shared LinkState only.
class InboundDecoder {
public:
    InboundDecoder(LinkState& state, const LinkCipher& decrypt, DecoderSinks sinks = {});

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
    void blockHeader();
    void blockPiece();

    LinkState& state_;
    const LinkCipher& decrypt_;
    DecoderSinks sinks_;
    std::array<std::uint8_t, 17> window_{};
    Block16 response_{};
};

} // namespace zalvo
