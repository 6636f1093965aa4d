#pragma once

#include "CtlSession.h"

#include <ModuleTransfer.h>

#include <memory>

namespace zalvo {

// What a transfer asks of the link, answered by a command-line session: USB while the device is
// there, or the relay session the transfer's blocks go through.
class SessionTransferLink final : public TransferLinkStatus {
public:
    explicit SessionTransferLink(const CtlSession& session) : session_(session) {
        if (session.relay())
            relay_ = std::make_unique<TgprsTransferLink>(*session.relay());
    }
    bool ipMode() const override { return relay_ != nullptr; }
    bool usbConnected() const override { return !session_.deviceLost(); }
    RelayTransferLink* relay() const override { return relay_.get(); }

private:
    const CtlSession& session_;
    std::unique_ptr<TgprsTransferLink> relay_;
};

} // namespace zalvo
