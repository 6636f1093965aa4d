#pragma once

#include "CommandSender.h"
#include "InboundDecoder.h"
#include "LinkCipher.h"
#include "LinkState.h"
#include "ReplyWaiter.h"

#include <Configuration.h>

#include <optional>

namespace zalvo {

// The link key from the configuration; nullopt when missing or not 32 hexadecimal digits.
std::optional<QByteArray> linkKeyFrom(const Configuration& config);

// The link spine as one piece: shared state, the two cipher instances, the sender, the
// reply wait and the inbound decoder. Composed once by the program or the command-line tool.
class LinkCore {
public:
    LinkCore(Scheduler& scheduler, const QByteArray& linkKey);

    LinkState state;
    LinkCipher encrypt;
    LinkCipher decrypt;
    CommandSender sender;
    ReplyWaiter waiter;
    InboundDecoder decoder;
};

// Reads one 64-byte memory block: up to `tries` requests, each waiting `ticks` for a block
// with a good checksum at the asked address. Nullopt on time-out or when Stop was pressed.
std::optional<std::array<std::uint8_t, 64>> readModuleBlock(LinkCore& link, std::uint8_t block,
                                                            std::int32_t ticks, int tries);

} // namespace zalvo
