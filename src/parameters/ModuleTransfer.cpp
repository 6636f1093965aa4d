/*
 * Moves a parameter image between the program and a module in 64-byte blocks, over USB or through
 * a relay server, as a read, a write or a compare. Read, write and compare each check the link,
 * announce the transfer view mode in IP mode, match block 0's text against the expected structure
 * id and then go through the blocks in order. Replies and the stop request arrive through flags in
 * the shared link state, which change while a call waits. transferBuffer_ holds the blocks of the
 * latest transfer, so readRestOfModule() must directly follow the compare it completes.
 */
#include "ModuleTransfer.h"

#include <BlockChecksum.h>
#include <CommandCatalogue.h>
#include <ConnectionManager.h>
#include <LinkCore.h>

#include <algorithm>
#include <cstring>

namespace zalvo {

namespace {

constexpr int kBlocks = ParameterImage::kBlockCount;
constexpr int kBlockSize = ParameterImage::kBlockSize;

// The block number travels in one byte as the fourth argument, so n must stay within 0 to 255.
CommandBlock::Arguments blockArguments(int n) {
    return {0, 0, 0, static_cast<std::uint8_t>(n), cmd::BlockLengthArgument};
}

// Gives all 64 bytes when the block holds no zero, and an empty array when its first byte is zero.
// The callers of readModuleHeader() take that empty text for a missing answer.
QByteArray textUpToZero(const std::array<std::uint8_t, 64>& block) {
    const auto end = std::find(block.begin(), block.end(), std::uint8_t{0});
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(end - block.begin()));
}

} // namespace

bool ConnectionLinkStatus::ipMode() const {
    return connection_.linkMode() == ConnectionManager::LinkMode::Ip;
}

// The USB link may not exist at all, so a null pointer counts as not connected.
bool ConnectionLinkStatus::usbConnected() const {
    const TCommunicator* usb = connection_.usbLink();
    return usb != nullptr && usb->isConnected();
}

// Splits 64 bytes as 5 x 12 + 4, with the piece number in byte 0 of each payload. Piece 4, for
// example, starts at block byte 48 and ends at byte 59, which leaves bytes 60 to 63 for the last
// piece.
std::array<CommandBlock::Payload, 6> blockWritePieces(const std::array<std::uint8_t, 64>& block) {
    std::array<CommandBlock::Payload, 6> pieces{};
    CommandBlock::Payload piece{};
    for (int j = 0; j < 5; ++j) {
        piece[0] = static_cast<std::uint8_t>(j);
        std::memcpy(piece.data() + 1, block.data() + j * 12, 12);
        pieces[static_cast<std::size_t>(j)] = piece;
    }
    // The last piece reuses the buffer of the fifth, so its byte 12 still holds block byte 59.
    const std::uint32_t sum = BlockChecksum::ofBlock(block.data());
    piece[0] = 5;
    std::memcpy(piece.data() + 1, block.data() + 60, 4);
    // The checksum goes out high byte first: a sum of 0x01020304 fills payload bytes 5 to 8 with
    // 01 02 03 04.
    piece[5] = static_cast<std::uint8_t>(sum >> 24);
    piece[6] = static_cast<std::uint8_t>(sum >> 16);
    piece[7] = static_cast<std::uint8_t>(sum >> 8);
    piece[8] = static_cast<std::uint8_t>(sum);
    // These three still hold block bytes 56 to 58 from the fifth piece and have to be overwritten.
    piece[9] = piece[10] = piece[11] = 0;
    pieces[5] = piece;
    return pieces;
}

QString moduleMismatchText(const QString& incompatibleText, const QByteArray& expected,
                           const QByteArray& found) {
    // Latin-1 gives every byte value a character, so whatever bytes the module sent can be shown.
    return incompatibleText + QStringLiteral(" :  ") + QString::fromLatin1(expected) +
           QStringLiteral("  <-->  ") + QString::fromLatin1(found);
}

ModuleTransfer::ModuleTransfer(LinkCore& link, ParameterImage& image, ImageEditor& editor,
                               TransferView& view, const TransferLinkStatus& linkStatus)
    : link_(link), image_(image), editor_(editor), view_(view), linkStatus_(linkStatus) {}

// Only sets the flag; the running transfer sees it at its next check and winds down itself. The
// transfers clear the flag when they start, so a stop requested while none runs has no effect on
// the next one.
void ModuleTransfer::requestStop() {
    link_.state.abortRequested = true;
}

bool ModuleTransfer::relayConnected() const {
    const RelayTransferLink* relay = linkStatus_.relay();
    return relay != nullptr && relay->sessionConnected();
}

// Looks only at the link of the selected mode: in IP mode a connected USB cable does not count,
// and the other way round.
bool ModuleTransfer::linkMissing() const {
    return ipMode() ? !relayConnected() : !linkStatus_.usbConnected();
}

bool ModuleTransfer::announceViewMode(int mode) {
    RelayTransferLink* relay = linkStatus_.relay();
    return relay != nullptr && relay->announceViewMode(mode);
}

// Puts the server back to the view mode the relay link holds as current, after a transfer
// announced its own. The result is dropped, since the transfer's outcome is already settled.
void ModuleTransfer::announceCurrentViewMode() {
    if (RelayTransferLink* relay = linkStatus_.relay())
        relay->announceViewMode(relay->currentViewMode());
}

void ModuleTransfer::probeRelay() {
    if (RelayTransferLink* relay = linkStatus_.relay())
        relay->probeRelay();
}

QString ModuleTransfer::mismatchText(const QByteArray& found) const {
    return moduleMismatchText(view_.catalogueText("lbTXT_INCOMPATIBLE_MODULE"),
                              ParameterImage::dataStructId(), found);
}

// Positions 1 and 2 belong to the steps before the first block, so block 0 moves the bar to 3 and
// block 41 to 44, which is kProgressMaximum.
void ModuleTransfer::blockHandled(int n) {
    view_.setProgressPosition(n + 3);
    if (blockObserver_)
        blockObserver_(n);
}

QByteArray ModuleTransfer::readModuleHeader() {
    LinkState& s = link_.state;
    // Cleared before sending, because a flag left from an earlier block would end the wait at once
    // with old data.
    s.readBlockReady = false;
    link_.sender.sendCommand(cmd::ReadBlock, blockArguments(0));
    // Any completed block ends the check: only block 0 passes, no repeat.
    if (!link_.waiter.waitForReply(s.readBlockReady, kHeaderTicks) || s.lastReadBlockAddress != 0)
        return {};
    return textUpToZero(s.lastReadBlock);
}

// Sends the request up to kTries times and gives up early on a stop or a lost link. The callers
// judge the result with blockArrivedAt() instead of the return value: if the link is gone before
// the first attempt, the flag can still be set from the previous block, and only the address tells
// the two apart.
bool ModuleTransfer::requestBlock(int n, std::int32_t ticks, bool probeOnRetry) {
    LinkState& s = link_.state;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        // A lost link answers no further attempt.
        if (linkMissing())
            break;
        // The relay is probed once, before the first repeat, and not again before the third
        // attempt.
        if (attempt == 2 && probeOnRetry)
            probeRelay();
        if (link_.waiter.sendCommandAndWait(cmd::ReadBlock, blockArguments(n), s.readBlockReady,
                                            ticks) ||
            s.abortRequested)
            break;
    }
    return s.readBlockReady;
}

// Block 5, for example, must carry address 320. A block with another address is not requested
// again; it ends the transfer.
bool ModuleTransfer::blockArrivedAt(int n) const {
    // The address that belonged to the completed block, not the one of a header that may have
    // followed it: a late answer to an earlier request must never pass for block n.
    return link_.state.readBlockReady && link_.state.lastReadBlockAddress == n * kBlockSize;
}

int ModuleTransfer::readBlocks(int first, std::uint8_t* into, std::int32_t ticks,
                               bool probeEveryFifth, bool probeOnRetry, bool showProgress) {
    const LinkState& s = link_.state;
    // Block n lands at n * kBlockSize even when `first` is not 0, so `into` must have room for the
    // whole image. With `first` equal to kBlocks nothing is read and the result is -1.
    for (int n = first; n < kBlocks; ++n) {
        if (s.abortRequested)
            return n;
        // True for blocks 4, 9, 14 and so on up to 39, so that the relay session is kept alive
        // during a long read.
        if (probeEveryFifth && n % 5 == 4)
            probeRelay();
        requestBlock(n, ticks, probeOnRetry);
        if (!blockArrivedAt(n))
            return n;
        std::memcpy(into + n * kBlockSize, s.lastReadBlock.data(), kBlockSize);
        if (showProgress)
            blockHandled(n);
        // A stop during the last block's wait still gives 41 here and not -1, although that block
        // is already stored. The callers then treat the read as incomplete.
        if (s.abortRequested)
            return n;
    }
    return -1;
}

// Common end of a transfer once transferActive_ is set. Whatever still talks to the relay has to
// come before it, as the buttons may be used again afterwards.
void ModuleTransfer::finish() {
    transferActive_ = false;
    // A link that went away during the transfer took the module buttons with it; showing them
    // again would offer transfers to a module that is no longer there.
    if (!linkMissing())
        view_.enableModuleButtons();
}

ModuleTransfer::Result ModuleTransfer::readFromModule() {
    LinkState& s = link_.state;
    s.abortRequested = false;
    view_.disableModuleButtons();
    if (linkMissing()) {
        view_.showSystemMessage("lbTXT_NO_SERIAL_CONN");
        view_.setProgressColor(ProgressColor::Red);
        // Enabled directly, because finish() leaves the buttons disabled while the link is
        // missing.
        view_.enableModuleButtons();
        return {Outcome::NoLink};
    }
    transferActive_ = true;
    view_.setProgressMaximum(kProgressMaximum);
    view_.setProgressPosition(1);
    view_.setProgressColor(ProgressColor::Green);
    if (ipMode() && !announceViewMode(kTransferViewMode)) {
        // Taken before the flag is cleared below, since the outcome still depends on it. A stop
        // during the announcement ends quietly, without the connection message.
        const bool stopped = s.abortRequested;
        if (!stopped)
            view_.showSystemMessage("lbTXT_NO_CONNECTION");
        else
            s.abortRequested = false;
        view_.setProgressColor(ProgressColor::Red);
        finish();
        return {stopped ? Outcome::Stopped : Outcome::NoConnection};
    }
    view_.setProgressPosition(2);
    // Fixed once for the whole read, so the block wait time and the probing do not change halfway
    // when the session drops; linkMissing() notices the drop.
    const bool relayed = ipMode() && relayConnected();
    if (relayed)
        probeRelay();

    Result result;
    result.moduleText = readModuleHeader();
    if (result.moduleText != ParameterImage::dataStructId()) {
        // Empty covers no answer, a block with another address and a block that starts with zero.
        // There is nothing to show the user in a question, so the read ends here.
        if (result.moduleText.isEmpty()) {
            const bool stopped = s.abortRequested;
            if (!stopped)
                view_.showSystemMessage("lbTXT_NO_CONNECTION");
            else
                s.abortRequested = false;
            result.outcome = stopped ? Outcome::Stopped : Outcome::NoConnection;
            result.block = 0;
            view_.setProgressColor(ProgressColor::Red);
            finish();
            return result;
        }
        const QString question = mismatchText(result.moduleText) + QStringLiteral("   ") +
                                 view_.catalogueText("lbTXT_READ_DATA_ANYHOW");
        // Only the read lets the user go on with a foreign structure id; write and compare end
        // with Mismatch.
        if (!view_.askYesCancel(question)) {
            result.outcome = Outcome::Declined;
            view_.setProgressColor(ProgressColor::Red);
            finish();
            return result;
        }
        view_.setProgressColor(ProgressColor::Green);
    }

    // The image is left alone until every block is in: a read that ends early must not leave
    // anything of itself where a save, write or compare could pick it up.
    const std::int32_t ticks = relayed ? kRelayBlockTicks : kUsbBlockTicks;
    const int endedAt = readBlocks(0, transferBuffer_.data(), ticks, relayed, relayed, true);
    if (endedAt < 0) {
        // Block 41 is read but not kept.
        image_.clearImage();
        // Copies bytes 0 to 2623 (41 x 64). The rest of the image keeps what clearImage() put
        // there.
        std::memcpy(image_.data(), transferBuffer_.data(), kKeptBytes);
        editor_.fillFromImage(image_);
    } else {
        result.block = endedAt;
        view_.setProgressColor(ProgressColor::Red);
        result.outcome = s.abortRequested ? Outcome::Stopped : Outcome::Failed;
    }
    // Done before finish(), so the module buttons stay disabled while the server's confirmation is
    // awaited.
    if (relayed)
        announceCurrentViewMode();
    finish();
    return result;
}

ModuleTransfer::Result ModuleTransfer::writeToModule() {
    LinkState& s = link_.state;
    view_.disableModuleButtons();
    s.abortRequested = false;
    // Rebuilds the shared image from the editor before the link is checked, so the image changes
    // even when nothing can be sent.
    editor_.buildImage(image_);
    if (!image_.validateImage()) {
        view_.showSystemMessage("lbTXT_CANNOT_SEND_DATA");
        view_.enableModuleButtons();
        return {Outcome::NoData};
    }
    if (linkMissing()) {
        view_.showSystemMessage("lbTXT_NO_SERIAL_CONN");
        view_.enableModuleButtons();
        view_.setProgressColor(ProgressColor::Red);
        return {Outcome::NoLink};
    }
    transferActive_ = true;
    s.abortRequested = false;
    view_.setProgressMaximum(kProgressMaximum);
    view_.setProgressPosition(1);
    view_.setProgressColor(ProgressColor::Green);
    const bool ip = ipMode();
    if (ip && !announceViewMode(kTransferViewMode)) {
        const bool stopped = s.abortRequested;
        if (!stopped)
            view_.showSystemMessage("lbTXT_NO_CONNECTION");
        view_.setProgressColor(ProgressColor::Red);
        finish();
        return {stopped ? Outcome::Stopped : Outcome::NoConnection};
    }
    view_.setProgressPosition(2);
    if (ip)
        probeRelay();

    Result result;
    result.moduleText = readModuleHeader();
    // No question here, unlike the read: parameters laid out for one structure are not written to
    // a module that reports another.
    if (result.moduleText != ParameterImage::dataStructId()) {
        view_.setProgressPosition(1);
        view_.setProgressColor(ProgressColor::Red);
        result.block = 0;
        if (!result.moduleText.isEmpty()) {
            view_.showComposedMessage(mismatchText(result.moduleText));
            result.outcome = Outcome::Mismatch;
        } else if (!s.abortRequested) {
            view_.showSystemMessage("lbTXT_NO_CONNECTION");
            result.outcome = Outcome::NoConnection;
        } else {
            result.outcome = Outcome::Stopped;
        }
        finish();
        return result;
    }

    s.abortRequested = false;
    // The write sends its own copy: later changes of the editor or the image do not reach it.
    std::memcpy(transferBuffer_.data(), image_.data(), ParameterImage::kSize);
    // The module is changed block by block. When the loop ends at block n, blocks 0 to n - 1 are
    // already acknowledged and nothing here takes them back.
    for (int n = 0; n < kBlocks; ++n) {
        if (s.abortRequested) {
            result.outcome = Outcome::Stopped;
            result.block = n;
            break;
        }
        if (ip && n % 5 == 4)
            probeRelay();
        std::array<std::uint8_t, 64> block{};
        std::memcpy(block.data(), transferBuffer_.data() + n * kBlockSize, kBlockSize);
        const auto pieces = blockWritePieces(block);
        // Cleared before the first attempt too, so that a Stop between the pieces cannot
        // count the previous block's acknowledgement for this one.
        s.writeAcknowledged = false;
        // A repeat starts the block over, with the write command and all six pieces, and not just
        // the piece that went unanswered.
        for (int attempt = 1; attempt <= kTries && !linkMissing(); ++attempt) {
            if (attempt == 2 && ip && relayConnected())
                probeRelay();
            link_.sender.sendCommand(cmd::WriteBlock, blockArguments(n));
            for (int j = 0; j < 5 && !s.abortRequested; ++j)
                link_.sender.sendPayloadCommand(cmd::WriteData,
                                                pieces[static_cast<std::size_t>(j)]);
            if (s.abortRequested)
                break;
            // Cleared again directly before the last piece, the one whose answer is awaited. An
            // acknowledgement noted while the first five went out may belong to an earlier
            // attempt.
            s.writeAcknowledged = false;
            link_.sender.sendPayloadCommand(cmd::WriteData, pieces[5]);
            if (link_.waiter.waitForReply(s.writeAcknowledged, kAcknowledgeTicks) ||
                s.abortRequested)
                break;
        }
        // Reached without an acknowledgement after the last attempt, a stop or a lost link. If a
        // stop and the acknowledgement come together the block counts: the stop then takes effect
        // at the next block, and after block 41 the write is Done.
        if (!s.writeAcknowledged) {
            if (view_.progressPosition() == 0)
                view_.setProgressPosition(1);
            view_.setProgressColor(ProgressColor::Red);
            result.outcome = s.abortRequested ? Outcome::Stopped : Outcome::Failed;
            result.block = n;
            break;
        }
        blockHandled(n);
    }
    if (ip)
        announceCurrentViewMode();
    finish();
    return result;
}

ModuleTransfer::Result ModuleTransfer::compareWithModule() {
    LinkState& s = link_.state;
    s.abortRequested = false;
    view_.disableModuleButtons();
    if (linkMissing()) {
        view_.showSystemMessage("lbTXT_NO_SERIAL_CONN");
        view_.setProgressColor(ProgressColor::Red);
        view_.enableModuleButtons();
        return {Outcome::NoLink};
    }
    transferActive_ = true;
    view_.setProgressMaximum(kProgressMaximum);
    view_.setProgressPosition(1);
    view_.setProgressColor(ProgressColor::Green);
    const bool ip = ipMode();
    if (ip && !announceViewMode(kTransferViewMode)) {
        const bool stopped = s.abortRequested;
        if (!stopped)
            view_.showSystemMessage("lbTXT_NO_SERIAL_CONN");
        else
            s.abortRequested = false;
        view_.setProgressColor(ProgressColor::Red);
        finish();
        return {stopped ? Outcome::Stopped : Outcome::NoConnection};
    }
    view_.setProgressPosition(2);
    if (ip)
        probeRelay();

    Result result;
    result.moduleText = readModuleHeader();
    if (result.moduleText != ParameterImage::dataStructId()) {
        result.block = 0;
        if (result.moduleText.isEmpty()) {
            view_.showSystemMessage("lbTXT_NO_CONNECTION");
            result.outcome = s.abortRequested ? Outcome::Stopped : Outcome::NoConnection;
        } else {
            view_.showComposedMessage(mismatchText(result.moduleText));
            result.outcome = Outcome::Mismatch;
        }
        view_.setProgressColor(ProgressColor::Red);
        finish();
        return result;
    }

    // Built only after the header matched, so a compare that ends earlier leaves the image as it
    // was. From here on the image holds what the editor shows.
    editor_.buildImage(image_);
    const std::int32_t ticks = ip ? kRelayBlockTicks : kUsbBlockTicks;
    const bool probeOnRetry = ip && relayConnected();
    comparedBlocks_ = 0;
    for (int n = 0; n < kBlocks; ++n) {
        if (s.abortRequested) {
            result.outcome = Outcome::Stopped;
            result.block = n;
            break;
        }
        if (ip && n % 5 == 4)
            probeRelay();
        requestBlock(n, ticks, probeOnRetry);
        if (!blockArrivedAt(n)) {
            result.outcome = s.abortRequested ? Outcome::Stopped : Outcome::Failed;
            result.block = n;
            break;
        }
        // Stored before comparing, so the differing block is among the kept ones and
        // readRestOfModule() need not ask for it again.
        std::memcpy(transferBuffer_.data() + n * kBlockSize, s.lastReadBlock.data(), kBlockSize);
        comparedBlocks_ = n + 1;
        // Against the image as it is now: an open from file while the compare waits counts.
        const std::uint8_t* live = image_.data() + n * kBlockSize;
        const auto differs =
            std::mismatch(s.lastReadBlock.begin(), s.lastReadBlock.end(), live).first;
        blockHandled(n);
        // Tested before the stop flag, so a difference already found is reported even if Stop was
        // pressed meanwhile.
        if (differs != s.lastReadBlock.end()) {
            result.outcome = Outcome::Different;
            result.block = n;
            // A first difference at byte 10 of block 3 gives 3 * 64 + 10 = 202.
            result.offset = n * kBlockSize + static_cast<int>(differs - s.lastReadBlock.begin());
            break;
        }
        if (s.abortRequested) {
            result.outcome = Outcome::Stopped;
            result.block = n;
            break;
        }
    }
    // Different counts as not ok as well, so the bar turns red for it just as for a failure.
    if (!result.ok()) {
        if (view_.progressPosition() < 1)
            view_.setProgressPosition(1);
        view_.setProgressColor(ProgressColor::Red);
    }
    if (ip)
        announceCurrentViewMode();
    finish();
    return result;
}

ModuleTransfer::Result ModuleTransfer::readRestOfModule(ParameterImage& out) {
    LinkState& s = link_.state;
    s.abortRequested = false;
    // Returns without a message and before the buttons are touched, so there is nothing to
    // restore.
    if (linkMissing())
        return {Outcome::NoLink};
    view_.disableModuleButtons();
    transferActive_ = true;
    const bool ip = ipMode();
    Result result;
    if (ip && !announceViewMode(kTransferViewMode)) {
        result.outcome = s.abortRequested ? Outcome::Stopped : Outcome::NoConnection;
        result.block = comparedBlocks_;
        s.abortRequested = false;
        finish();
        return result;
    }
    const std::int32_t ticks = ip ? kRelayBlockTicks : kUsbBlockTicks;
    const bool probeOnRetry = ip && relayConnected();
    // Works on a copy, so a failed or stopped read leaves the compare's blocks intact and the call
    // can be repeated.
    std::array<std::uint8_t, ParameterImage::kSize> blocks = transferBuffer_;
    // The bar runs on through the rest and then goes back to where the compare ended (the
    // first differing block), so the user sees the read move and still reads the compare.
    const int comparedAt = view_.progressPosition();
    // Starts at the first block the compare did not fetch: after a difference in block 3 that is
    // block 4. After one in block 41 nothing is left to read.
    const int endedAt = readBlocks(comparedBlocks_, blocks.data(), ticks, ip, probeOnRetry, true);
    view_.setProgressPosition(comparedAt);
    if (endedAt >= 0) {
        result.outcome = s.abortRequested ? Outcome::Stopped : Outcome::Failed;
        result.block = endedAt;
    }
    if (result.ok()) {
        // `out` is touched only when every block is in. Unlike readFromModule(), this keeps block
        // 41 too.
        out.clearImage();
        std::memcpy(out.data(), blocks.data(), ParameterImage::kSize);
    }
    if (ip)
        announceCurrentViewMode();
    finish();
    return result;
}

} // namespace zalvo
