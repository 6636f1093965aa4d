#pragma once

#include "CommandBlock.h"
#include "LinkCipher.h"
#include "LinkFrame.h"
#include "LinkState.h"

#include <functional>

namespace zalvo {

class Transport;

// The only way anything is said to the module: builds, numbers, encrypts and frames a block
// and hands it to the transport the connection manager made active. Fire and forget.
class CommandSender {
public:
    // Returns the transport frames go to, or null; it is used only when connected.
    using TransportSelector = std::function<Transport*()>;

    CommandSender(LinkState& state, const LinkCipher& encrypt, TransportSelector selector);

    void sendCommand(std::uint8_t code, const CommandBlock::Arguments& args);
    void sendPayloadCommand(std::uint8_t code, const CommandBlock::Payload& payload);
    void sendFrame(const LinkFrame& frame);

    void setTransportSelector(TransportSelector selector) { selector_ = std::move(selector); }
    // Every frame handed to a transport, after the fact (for traffic counters and tests).
    void setFrameObserver(std::function<void(const LinkFrame&)> observer) {
        observer_ = std::move(observer);
    }

private:
    LinkState& state_;
    const LinkCipher& encrypt_;
    TransportSelector selector_;
    std::function<void(const LinkFrame&)> observer_;
};

} // namespace zalvo
