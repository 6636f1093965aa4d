/*
 * Turns a command into a block, has frameBlock make a frame of it with the link's cipher and
 * writes that to the transport the selector names at that moment. The observer hears only of
 * frames handed to a transport.
 */
#include "CommandSender.h"

#include "Transport.h"

namespace zalvo {

CommandSender::CommandSender(LinkState& state, const LinkCipher& encrypt,
                             TransportSelector selector)
    : state_(state), encrypt_(encrypt), selector_(std::move(selector)) {}

void CommandSender::sendCommand(std::uint8_t code, const CommandBlock::Arguments& args) {
    // The number is used up even when sendFrame drops the frame.
    const std::uint8_t sequence = state_.sequenceNumber++;
    sendFrame(frameBlock(encrypt_, CommandBlock::shortForm(code, sequence, args)));
}

void CommandSender::sendPayloadCommand(std::uint8_t code, const CommandBlock::Payload& payload) {
    sendFrame(frameBlock(encrypt_, CommandBlock::payloadForm(code, payload)));
}

void CommandSender::sendFrame(const LinkFrame& frame) {
    Transport* transport = selector_ ? selector_() : nullptr;
    if (!transport || !transport->isConnected())
        return; // no link: the frame is dropped, a waiting caller runs into its time-out
    transport->writeFrame(frame);
    if (observer_)
        observer_(frame);
}

} // namespace zalvo
