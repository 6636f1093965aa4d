#pragma once

#include "ParameterImage.h"

#include <CommandBlock.h>
#include <TGPRS.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace zalvo {

class LinkCore;
class ConnectionManager;

// Colours of the transfer progress bar.
enum class ProgressColor { Green, Red };
inline constexpr std::uint32_t kProgressGreenRgb = 0x008000; // RGB(0, 128, 0)
inline constexpr std::uint32_t kProgressRedRgb = 0xFF0000;   // RGB(255, 0, 0)

// What a transfer shows: the progress bar, the module buttons and its messages.
class TransferView {
public:
    virtual ~TransferView() = default;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressPosition() const = 0;
    virtual void setProgressColor(ProgressColor color) = 0;
    // The four module buttons against their disabled look-alikes.
    virtual void enableModuleButtons() = 0;
    virtual void disableModuleButtons() = 0;
    // ShowSystemMessage with a text of the catalogue, or with a text composed from them.
    virtual void showSystemMessage(const char* textId) = 0;
    virtual void showComposedMessage(const QString& text) = 0;
    // Modal question with a warning icon, buttons Yes and Cancel; true only for Yes.
    virtual bool askYesCancel(const QString& text) = 0;
    // A catalogue text in the active language (for composing the mismatch text).
    virtual QString catalogueText(const char* textId) const = 0;
};

// The editor as the transfers use it.
class ImageEditor {
public:
    virtual ~ImageEditor() = default;
    virtual void buildImage(ParameterImage& image) = 0;
    virtual void fillFromImage(const ParameterImage& image) = 0;
};

// The relay-server link's part in a transfer (IP mode).
class RelayTransferLink {
public:
    virtual ~RelayTransferLink() = default;
    virtual bool sessionConnected() const = 0;
    // Sends the view mode and waits for the server's confirmation.
    virtual bool announceViewMode(int mode) = 0;
    virtual int currentViewMode() const = 0;
    // Keep-alive exchange; waits a few seconds for the server.
    virtual void probeRelay() = 0;
};

// RelayTransferLink of the program's relay link.
class TgprsTransferLink final : public RelayTransferLink {
public:
    explicit TgprsTransferLink(TGPRS& link) : link_(link) {}
    bool sessionConnected() const override { return link_.sessionConnected(); }
    bool announceViewMode(int mode) override {
        return link_.announceViewMode(static_cast<std::uint8_t>(mode));
    }
    int currentViewMode() const override { return link_.currentViewMode(); }
    void probeRelay() override { link_.probeRelay(); }

private:
    TGPRS& link_;
};

// Which link the user selected and whether it is up.
class TransferLinkStatus {
public:
    virtual ~TransferLinkStatus() = default;
    virtual bool ipMode() const = 0;
    // The USB link exists and is connected.
    virtual bool usbConnected() const = 0;
    // Null when there is no relay-server link.
    virtual RelayTransferLink* relay() const = 0;
};

// TransferLinkStatus of the program's connection manager.
class ConnectionLinkStatus final : public TransferLinkStatus {
public:
    ConnectionLinkStatus(const ConnectionManager& connection, RelayTransferLink* relay)
        : connection_(connection), relay_(relay) {}
    bool ipMode() const override;
    bool usbConnected() const override;
    RelayTransferLink* relay() const override { return relay_; }

private:
    const ConnectionManager& connection_;
    RelayTransferLink* relay_;
};

// The six 0x3D payloads that carry one 64-byte block: pieces 0 to 4 with 12 bytes each, then
// piece 5 with bytes 60 to 63, the block checksum (high byte first), three zero bytes and, as
// its last byte, what the previous piece left there (block byte 59).
std::array<CommandBlock::Payload, 6> blockWritePieces(const std::array<std::uint8_t, 64>& block);

// Mismatch text: "<incompatible text> :  <expected>  <-->  <found>".
QString moduleMismatchText(const QString& incompatibleText, const QByteArray& expected,
                           const QByteArray& found);

// Read, write and compare of the parameter image with the module, block by block over the
// active link. Each runs to its end inside the call; its waits keep the event loop running
// (through the link's reply waiter), so Stop, received data and the rest of the window work.
class ModuleTransfer {
public:
    static constexpr int kProgressMaximum = 44;
    static constexpr std::int32_t kHeaderTicks = 100;
    static constexpr std::int32_t kUsbBlockTicks = 15;
    static constexpr std::int32_t kRelayBlockTicks = 120;
    static constexpr std::int32_t kAcknowledgeTicks = 160;
    static constexpr int kTries = 3;
    static constexpr int kTransferViewMode = 3;
    static constexpr int kKeptBytes = 41 * 64; // a read keeps blocks 0 to 40

    enum class Outcome {
        Done,         // every block moved (compare: and equal)
        NoData,       // write: the editor gave no valid image
        NoLink,       // the selected link is not there
        NoConnection, // view mode not confirmed, or block 0 did not arrive
        Mismatch,     // block 0 holds another DataStructId (write, compare)
        Declined,     // read: the user did not go on with a foreign DataStructId
        Failed,       // a block did not arrive, came with another address or was not acknowledged
        Stopped,      // Stop pressed
        Different,    // compare: a block differs
    };
    struct Result {
        Result(Outcome o = Outcome::Done) : outcome(o) {}
        Outcome outcome;
        int block = -1;        // the block the transfer ended at (not for Done)
        int offset = -1;       // compare: the first differing byte's image offset
        QByteArray moduleText; // block 0's text as read (empty when none came)
        bool ok() const { return outcome == Outcome::Done; }
    };

    ModuleTransfer(LinkCore& link, ParameterImage& image, ImageEditor& editor, TransferView& view,
                   const TransferLinkStatus& linkStatus);

    Result readFromModule();
    Result writeToModule();
    Result compareWithModule();
    // After a compare that found a difference: the module's whole image in `out`, the blocks
    // the compare read and the rest read now. Quiet: the progress bar, the messages, the
    // editor and the image keep what the compare left; only the module buttons are held
    // while it reads. Failed or Stopped (with the block) when a block does not come.
    Result readRestOfModule(ParameterImage& out);

    // Block 0 up to its first zero byte; empty when it did not arrive.
    QByteArray readModuleHeader();

    // btnSTOP: ends the wait in progress at once and the transfer at its next check.
    void requestStop();
    // From the link check until the end of a transfer.
    bool transferActive() const { return transferActive_; }

    // Called after each block has been handled (n = 0 to 41), for progress beyond the bar.
    void setBlockObserver(std::function<void(int block)> observer) {
        blockObserver_ = std::move(observer);
    }

private:
    bool linkMissing() const;
    bool ipMode() const { return linkStatus_.ipMode(); }
    bool relayConnected() const;
    bool announceViewMode(int mode);
    void announceCurrentViewMode();
    void probeRelay();
    // One block request with repeats; true when a block arrived (at whatever address).
    bool requestBlock(int n, std::int32_t ticks, bool probeOnRetry);
    bool blockArrivedAt(int n) const;
    // Reads blocks `first` to the last into `into` (laid out as the image), probing the relay
    // before every fifth block when `probeEveryFifth`; with `showProgress` each block moves the
    // progress bar. Gives the block where a stop request or a missing answer ended it, or -1
    // when every block came.
    int readBlocks(int first, std::uint8_t* into, std::int32_t ticks, bool probeEveryFifth,
                   bool probeOnRetry, bool showProgress);
    void finish();
    QString mismatchText(const QByteArray& found) const;
    void blockHandled(int n);

    LinkCore& link_;
    ParameterImage& image_;
    ImageEditor& editor_;
    TransferView& view_;
    const TransferLinkStatus& linkStatus_;
    bool transferActive_ = false;
    std::function<void(int)> blockObserver_;
    std::array<std::uint8_t, ParameterImage::kSize> transferBuffer_{};
    int comparedBlocks_ = 0; // blocks of the last compare kept in transferBuffer_
};

} // namespace zalvo
