#pragma once

#include "LinkFrame.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zalvo {

// A way to the module: the USB link, the relay-server link, or a test fake.
class Transport {
public:
    using Receiver = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    virtual ~Transport() = default;
    // Writes the 18 bytes with one call; returns the number written, 0 on any failure.
    virtual int writeFrame(const LinkFrame& frame) = 0;
    virtual bool isConnected() const = 0;
    // Every received byte goes to the receiver, in order, on the user-interface thread.
    virtual void setReceiver(Receiver receiver) = 0;
};

} // namespace zalvo
