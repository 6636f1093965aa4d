/*
 * Carries a link from the choice of USB or IP to an identified module, driven by timers. Once the
 * transport is up, the connection status tick calls linkUp, which starts the password repeat and
 * the timer that asks for the identity block. Each completed block opens a short window, after
 * which versionCheck reads the identity and either fills the version text or turns the module
 * away. The version text is the shared sign of progress: while it is empty the module counts as
 * unknown and the requests go on, so the paths that lose a link clear it.
 */
#include "ConnectionManager.h"

#include "CommandCatalogue.h"
#include "GuardedStep.h"
#include "LinkCore.h"
#include "ModuleIdentity.h"
#include "RelayProtocol.h"
#include "ServerLogin.h"

namespace zalvo {

ConnectionManager::ConnectionManager(LinkCore& link, Scheduler& scheduler, FtdiDriver& driver,
                                     ConnectionView& view, PasswordRepeat& password,
                                     RelaySession* relay, DeviceErrorReporter* errors)
    : link_(link), scheduler_(scheduler), driver_(driver), view_(view), password_(password),
      relay_(relay), errors_(errors), connectStatus_(scheduler.createTimer(
                                          kConnectStatusMs, [this] { timerConnectStatusTimer(); })),
      getVersion_(scheduler.createTimer(kGetVersionMs, [this] { getVersionTimerTimer(); })),
      versionWindow_(scheduler.createTimer(kVersionWindowMs, [this] { versionCheck(); })) {
    // The sender asks for the transport at each frame, so a change of mode or a new USB object
    // takes effect without registering again.
    link_.sender.setTransportSelector([this] { return activeTransport(); });
    if (relay_)
        relay_->setOnSessionLost([this] { relaySessionLost(); });
}

// Both callbacks hold this object's address, so they are taken back before it goes.
ConnectionManager::~ConnectionManager() {
    if (relay_)
        relay_->setOnSessionLost({});
    link_.sender.setTransportSelector({});
}

// In IP mode there is no transport until the session is connected, so frames sent earlier are
// dropped by the sender. In USB mode the result is null while no link object exists.
Transport* ConnectionManager::activeTransport() {
    if (mode_ == LinkMode::Ip)
        return relay_ && relay_->sessionConnected() ? relay_->transport() : nullptr;
    return usb_.get();
}

void ConnectionManager::destroyUsbLink() {
    usb_.reset();
}

void ConnectionManager::btnUSBConnectClick() {
    // The mode changes before the disconnect below, which reads it: in USB mode the disconnect
    // leaves the server's connect button disabled. A server connect still waiting also sees the
    // change and gives up.
    mode_ = LinkMode::Usb;
    view_.setUsbIcon(ConnectionView::IconNone);
    view_.setLinkModeIcon(ConnectionView::ModeUsb);
    destroyUsbLink(); // without closing the device: the new object takes it over
    view_.setServerFieldsEnabled(false);
    view_.setServerButtons(false, false);
    runGuarded(faultLog_, "switch to USB: disconnect from the server",
               [this] { btGPRS_DisconnectClick(); });
    view_.setVersionText(QString());
    startUsbLink();
}

void ConnectionManager::rbUSBClick() {
    mode_ = LinkMode::Usb;
    view_.setUsbIcon(ConnectionView::IconNone);
    view_.setLinkModeIcon(ConnectionView::ModeUsb);
    view_.clearModuleStatus();
    view_.disableModuleButtons();
    stopLinkTimers();
    destroyUsbLink();
    view_.setServerFieldsEnabled(false);
    view_.setServerButtons(false, false);
    view_.setSavePasswordEnabled(false);
    runGuarded(faultLog_, "USB mode: disconnect from the server",
               [this] { btGPRS_DisconnectClick(); });
    link_.state.passwordAccepted = false;
    view_.setVersionText(QString());
    startUsbLink();
}

void ConnectionManager::rbIPmodeClick() {
    mode_ = LinkMode::Ip;
    // Unlike the switches to USB, which replace the link object, this closes the device first.
    dropUsbLink();
    stopLinkTimers();
    view_.clearModuleStatus();
    view_.setLinkModeIcon(ConnectionView::ModeIp);
    view_.setUsbIcon(ConnectionView::IconNone);
    view_.setVersionText(QString());
    view_.disableModuleButtons();
    connectStatus_->stop();
    view_.setServerButtons(true, false);
    view_.setServerFieldsEnabled(true);
    view_.setSavePasswordEnabled(true);
    link_.state.passwordAccepted = false;
}

void ConnectionManager::btGPRS_ConnectClick() {
    // Its waits keep the window alive; a second click meanwhile is not a second connection.
    if (connectingToServer_)
        return;
    connectingToServer_ = true;
    // Clears the flag on every way out, the early returns and exceptions included; otherwise no
    // later click could connect.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{connectingToServer_};

    view_.focusDummy();
    const QString typed = view_.serverPassword();
    // If the user declines the change, the password confirmed earlier stays in force and is the
    // one used below.
    if (!typed.isEmpty() && typed != view_.confirmedServerPassword() &&
        view_.confirmServerPasswordChange()) {
        view_.setServerPassword(typed.toUpper());
        view_.storeConfirmedServerPassword(typed.toUpper());
    }
    const QString password = view_.confirmedServerPassword();
    const QString digits = hexDigitsOf(password);
    if (digits.size() < 2) {
        view_.postServerLine("lbTXT_GIVE_PASSWORD_FIRST");
        return;
    }
    const int account = parseServerPassword(password);
    // The password must hold exactly 20 hex digits, and the account parsed from it must lie in 1
    // to 0xFFF (4095). The unit number below has the same range.
    if (digits.size() != 20 || account < 1 || account > 0xFFF) {
        scheduler_.sleepFor(kInvalidPasswordPauseMs);
        view_.postServerLine("lbTXT_INVALID_PWD");
        return;
    }
    const int unit = parseSerialNumber(view_.serialNumberText());
    if (unit < 1 || unit > 0xFFF) {
        scheduler_.sleepFor(kInvalidSerialPauseMs);
        view_.postServerLine("lbTXT_INVALID_SERIAL_NR");
        return;
    }
    view_.setServerButtons(false, true);
    const bool connected =
        relay_ && relay_->connectToServer(view_.serverAddress(), account, unit, relay::kPcUnit);
    // The user went over to USB during the waits: the connect was cancelled, and the USB
    // mode's buttons and picture stay as that switch left them.
    if (mode_ != LinkMode::Ip) {
        if (connected)
            relay_->disconnectFromServer();
        return;
    }
    if (connected) {
        // The next status tick finds the session connected and goes on through linkUp, as a USB
        // link does.
        connectStatus_->start();
        return;
    }
    if (relay_)
        relay_->disconnectFromServer();
    view_.setServerButtons(true, false);
    view_.setUsbIcon(ConnectionView::IconNone);
    view_.postServerLine("lbTXT_UNABLE_TO_CONNECT");
}

void ConnectionManager::btGPRS_DisconnectClick() {
    if (relay_)
        relay_->disconnectFromServer();
    view_.setServerButtons(mode_ == LinkMode::Ip, false);
    view_.clearModuleStatus();
    view_.disableModuleButtons();
    view_.setVersionText(QString());
    link_.state.passwordAccepted = false;
    view_.focusDummy();
}

void ConnectionManager::relaySessionLost() {
    if (mode_ != LinkMode::Ip)
        return;
    // Back to "IP, not connected", as after a failed connection: the user can connect again.
    stopLinkTimers();
    view_.setServerButtons(true, false);
    view_.clearModuleStatus();
    view_.disableModuleButtons();
    view_.setVersionText(QString());
    view_.setUsbIcon(ConnectionView::IconNone);
    link_.state.passwordAccepted = false;
}

void ConnectionManager::startUsbLink() {
    // The old object is destroyed before the new one is built, so two never exist at once on the
    // same driver.
    destroyUsbLink();
    usb_ = std::make_unique<TCommunicator>(driver_, devices_, scheduler_, errors_);
    usb_->setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
        link_.decoder.receive(bytes, count);
    });
    // The member is looked up when the loss happens, so a callback set after the link was started
    // is still called.
    usb_->setOnLost([this] {
        if (onUsbLost_)
            onUsbLost_();
    });
    connectStatus_->start();
}

void ConnectionManager::dropUsbLink() {
    if (!usb_)
        return;
    // A fault while closing goes to the log, and the object is destroyed all the same.
    runGuarded(faultLog_, "close the USB link", [this] { usb_->closeLink(); });
    destroyUsbLink();
    // Nothing that was asked over this link can be answered any more: a wait in progress ends
    // now instead of running down its count (up to 16 s for a block write).
    link_.state.waitTicks = 0;
}

void ConnectionManager::stopLinkTimers() {
    connectStatus_->stop();
    getVersion_->stop();
    password_.stopPasswordRepeat();
}

void ConnectionManager::timerConnectStatusTimer() {
    runGuarded(faultLog_, "connection status", [this] { checkConnectStatus(); });
}

// Until linkUp stops the timer, each tick tries again. A USB link without a password stays at this
// stage: the entry window is opened unless it is visible already, and a later tick goes on once a
// password is there.
void ConnectionManager::checkConnectStatus() {
    if (mode_ == LinkMode::Usb) {
        if (usb_ && usb_->isConnected()) {
            if (password_.passwordEmpty()) {
                if (!view_.passwordEntryVisible())
                    view_.showPasswordEntryModal();
                return;
            }
            linkUp();
        } else {
            view_.setUsbIcon(ConnectionView::IconNone);
        }
    } else {
        if (relay_ && relay_->sessionConnected()) {
            linkUp();
        } else {
            view_.setUsbIcon(ConnectionView::IconNone);
        }
    }
}

// An empty version text means an unidentified module, which needs both the password repeat and the
// identity request. The status timer is stopped in either case, because its work is done.
void ConnectionManager::linkUp() {
    view_.setUsbIcon(ConnectionView::IconSearching);
    if (view_.versionText().isEmpty()) {
        password_.startPasswordRepeat();
        getVersion_->start();
    } else {
        // The module is known already (another device arrived meanwhile): the version request
        // that would confirm the picture is not started, so confirm it here.
        getVersion_->stop();
        view_.setUsbIcon(ConnectionView::IconOk);
    }
    connectStatus_->stop();
}

// Repeats the identity request every 4 seconds until versionCheck has filled the version text; the
// tick after that stops the timer. A lost answer therefore only costs one more round.
void ConnectionManager::getVersionTimerTimer() {
    if (!view_.versionText().isEmpty()) {
        getVersion_->stop();
        view_.setUsbIcon(ConnectionView::IconOk);
        return;
    }
    // Cleared before the request goes out, so that a block read earlier is not taken for its
    // answer.
    link_.state.readBlockReady = false;
    link_.sender.sendCommand(cmd::ReadBlock,
                             {0, 0, 0, cmd::IdentityBlock, cmd::BlockLengthArgument});
}

void ConnectionManager::blockCompleted() {
    versionWindow_->start();
}

void ConnectionManager::versionCheck() {
    versionWindow_->stop();
    // Parameter blocks may hold a double quote where an identity has one: only the answer to
    // the identity request is read as one.
    if (link_.state.lastReadBlockAddress != cmd::IdentityBlock * cmd::BlockSize)
        return;
    const auto identity = composeModuleIdentity(link_.state.lastReadBlock);
    // An answer that yields no identity changes nothing; the version timer, if running, asks
    // again.
    if (!identity)
        return;
    if (isCompatibleModule(*identity)) {
        view_.setVersionText(*identity);
        view_.enableModuleButtons();
        view_.setUsbIcon(ConnectionView::IconOk);
        return;
    }
    // Stopped first, because the version text is still empty and the timer would go on asking a
    // module that is being refused.
    getVersion_->stop();
    view_.showIncompatibleModule(moduleTypeName(*identity));
    dropUsbLink();
    // No module is known now: a device that arrives later is identified afresh instead of
    // being taken for the module shown before.
    view_.setVersionText(QString());
    view_.disableModuleButtons();
    view_.setUsbIcon(ConnectionView::IconNone);
}

void ConnectionManager::deviceArrived() {
    if (mode_ != LinkMode::Usb)
        return;
    // The link is rebuilt even if one is up. A version text still shown then makes linkUp confirm
    // the known module instead of asking for its identity.
    startUsbLink();
}

void ConnectionManager::deviceRemoved(bool portDevice) {
    if (mode_ != LinkMode::Usb || !portDevice)
        return;
    dropUsbLink();
    // With the text empty, the next device to arrive goes through the whole identification.
    view_.setVersionText(QString());
    view_.disableModuleButtons();
    view_.setUsbIcon(ConnectionView::IconNone);
}

} // namespace zalvo
