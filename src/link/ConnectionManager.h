#pragma once

#include "GuardedStep.h"

#include "DecoderSinks.h"
#include "TCommunicator.h"

#include <Scheduler.h>

#include <QString>

#include <functional>
#include <memory>

namespace zalvo {

class LinkCore;

// What the connection manager changes on the main window.
class ConnectionView {
public:
    enum UsbIcon { IconOk = 1, IconSearching = 2, IconInvalid = 3, IconNone = 4 };
    enum LinkModeIcon { ModeUsb = 5, ModeIp = 6 };

    virtual ~ConnectionView() = default;
    virtual void setUsbIcon(int state) = 0;
    virtual void setLinkModeIcon(int mode) = 0;
    virtual QString versionText() const = 0;
    virtual void setVersionText(const QString& text) = 0;
    virtual void enableModuleButtons() = 0;
    virtual void disableModuleButtons() = 0;
    virtual void clearModuleStatus() = 0;
    // The IP mode's fields (server address, serial number, password, memo) and buttons.
    virtual void setServerFieldsEnabled(bool enabled) = 0;
    virtual void setServerButtons(bool connectEnabled, bool disconnectEnabled) = 0;
    virtual void setSavePasswordEnabled(bool enabled) = 0;
    // The password entry window, shown modally when a USB link comes up without a password.
    virtual bool passwordEntryVisible() const = 0;
    virtual void showPasswordEntryModal() = 0;
    // The incompatibility message, naming the connected module's type.
    virtual void showIncompatibleModule(const QString& moduleTypeName) = 0;
    virtual void focusDummy() = 0;

    // The IP mode's login: the fields, the confirmation of a changed server password (the
    // yes/no window, modal) and ConfirmedServerPassword, stored with the settings.
    virtual QString serverAddress() const = 0;
    virtual QString serverPassword() const = 0;
    virtual void setServerPassword(const QString& password) = 0;
    virtual QString serialNumberText() const = 0;
    virtual bool confirmServerPasswordChange() = 0;
    virtual QString confirmedServerPassword() const = 0;
    virtual void storeConfirmedServerPassword(const QString& password) = 0;
    // A catalogue text and a line feed to the connection log, written even when the details
    // window is hidden.
    virtual void postServerLine(const char* textId) = 0;
};

// The repeat of the module password, as the connection manager starts and stops it.
class PasswordRepeat {
public:
    virtual ~PasswordRepeat() = default;
    virtual bool passwordEmpty() const = 0;
    virtual void startPasswordRepeat() = 0;
    virtual void stopPasswordRepeat() = 0;
};

// The relay-server session, as far as the connection manager uses it.
class RelaySession {
public:
    virtual ~RelaySession() = default;
    // True once the session is up and proven by the relay's test answer.
    virtual bool connectToServer(const QString& address, int account, int moduleUnit,
                                 int clientUnit) = 0;
    virtual bool sessionConnected() const = 0;
    virtual void disconnectFromServer() = 0;
    virtual Transport* transport() = 0;
    // Told when a session reported as connected ends without disconnectFromServer.
    virtual void setOnSessionLost(std::function<void()> lost) = 0;
};

// Brings every new connection through the same sequence: wait for the transport, start the
// password repeat and the identity request, check the module's identity and show the result.
// Owns the USB link object and reacts to devices arriving and leaving.
class ConnectionManager final : public BlockAnswerSink {
public:
    enum class LinkMode { Usb, Ip };
    static constexpr Millis kConnectStatusMs = 1000;
    static constexpr Millis kGetVersionMs = 4000;
    static constexpr Millis kVersionWindowMs = 50;
    static constexpr Millis kInvalidPasswordPauseMs = 1000;
    static constexpr Millis kInvalidSerialPauseMs = 500;

    ConnectionManager(LinkCore& link, Scheduler& scheduler, FtdiDriver& driver,
                      ConnectionView& view, PasswordRepeat& password, RelaySession* relay,
                      DeviceErrorReporter* errors);
    ~ConnectionManager() override;

    LinkMode linkMode() const { return mode_; }
    TCommunicator* usbLink() const { return usb_.get(); }
    // The transport SendFrame uses: the one of the selected mode.
    Transport* activeTransport();

    void btnUSBConnectClick();
    void rbUSBClick();
    void rbIPmodeClick();
    void btGPRS_ConnectClick();
    void btGPRS_DisconnectClick();
    void startUsbLink();
    void dropUsbLink();
    void stopLinkTimers();
    void timerConnectStatusTimer();
    void getVersionTimerTimer();
    void versionCheck();
    // Device changes (USB mode only): any arrival restarts the link; the removal of a port
    // device drops it.
    void deviceArrived();
    void deviceRemoved(bool portDevice);

    // BlockAnswerSink: a block arrived, so the identity may be there 50 ms later.
    void blockCompleted() override;

    // Called when the driver notices the open device went away (a named port closing).
    void setOnUsbLost(std::function<void()> lost) { onUsbLost_ = std::move(lost); }
    // Where a step that goes on despite a fault (a disconnect during a switch of link, a status
    // tick) tells the fault.
    void setFaultLog(FaultLog log) { faultLog_ = std::move(log); }

    bool connectStatusActive() const { return connectStatus_->isActive(); }
    bool getVersionActive() const { return getVersion_->isActive(); }
    bool versionWindowActive() const { return versionWindow_->isActive(); }
    void startConnectStatus() { connectStatus_->start(); }

private:
    void checkConnectStatus();
    void destroyUsbLink();
    void linkUp(); // the transport is up and a password is known
    // The relay session ended without the user: the IP mode's disconnected state.
    void relaySessionLost();

    LinkCore& link_;
    Scheduler& scheduler_;
    FtdiDriver& driver_;
    ConnectionView& view_;
    PasswordRepeat& password_;
    RelaySession* relay_;
    DeviceErrorReporter* errors_;
    FtdiDeviceList devices_;
    std::unique_ptr<TCommunicator> usb_;
    LinkMode mode_ = LinkMode::Usb;
    bool connectingToServer_ = false;
    std::function<void()> onUsbLost_;
    FaultLog faultLog_;
    std::unique_ptr<Timer> connectStatus_;
    std::unique_ptr<Timer> getVersion_;
    std::unique_ptr<Timer> versionWindow_;
};

} // namespace zalvo
