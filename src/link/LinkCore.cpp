/*
 * Wires the link parts around one shared LinkState and reads memory blocks through them: a request
 * goes out, the decoder fills lastReadBlock as bytes arrive, and the waiter hands control back.
 */
#include "LinkCore.h"

#include "CommandCatalogue.h"

namespace zalvo {

std::optional<QByteArray> linkKeyFrom(const Configuration& config) {
    return config.hexValue(QStringLiteral("Link/LinkKey"), LinkCipher::kKeySize);
}

LinkCore::LinkCore(Scheduler& scheduler, const QByteArray& linkKey)
    : encrypt(linkKey, LinkCipher::Direction::Encrypt),
      decrypt(linkKey, LinkCipher::Direction::Decrypt), sender(state, encrypt, {}),
      waiter(state, scheduler, sender), decoder(state, decrypt) {
    decoder.setClock(&scheduler);
}

std::optional<std::array<std::uint8_t, 64>> readModuleBlock(LinkCore& link, std::uint8_t block,
                                                            std::int32_t ticks, int tries) {
    for (int attempt = 0; attempt < tries && !link.state.abortRequested; ++attempt) {
        const bool ready = link.waiter.sendCommandAndWait(
            cmd::ReadBlock, {0, 0, 0, block, cmd::BlockLengthArgument}, link.state.readBlockReady,
            ticks);
        // A late answer to an earlier request can also set the flag; comparing the address keeps
        // another block's data from being returned.
        if (ready && link.state.lastReadBlockAddress == block * cmd::BlockSize)
            return link.state.lastReadBlock;
    }
    return std::nullopt;
}

} // namespace zalvo
