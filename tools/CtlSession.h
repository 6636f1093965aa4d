#pragma once

#include <DecoderSinks.h>
#include <LinkCore.h>
#include <TCommunicator.h>

#include <optional>

namespace zalvo {

// One command-line session with a module: the USB link over the chosen driver and the link
// spine, with just enough of the password and status handling for scripted work.
class CtlSession final : public PasswordAnswerSink, public StatusSink, public DeviceErrorReporter {
public:
    CtlSession(Scheduler& scheduler, FtdiDriver& driver, const QByteArray& linkKey);
    ~CtlSession() override;

    // Waits for the USB link to find and take the module's device.
    bool waitConnected(Millis timeout);

    enum class Login { Accepted, Refused, NoAnswer };
    Login login(const QByteArray& password, Millis timeout);

    // Waits for the next status the module pushes.
    std::optional<ModuleStatus> nextStatus(Millis timeout);
    // Waits without a time limit, until a status arrives, the device goes or `stop` holds.
    std::optional<ModuleStatus> nextStatusUntil(const std::function<bool()>& stop);

    LinkCore& link() { return link_; }
    Scheduler& scheduler() { return scheduler_; }
    bool deviceLost() const { return lost_; }

private:
    void passwordNeeded() override;
    void passwordAccepted() override;
    void newPasswordTaken() override {}
    void showModuleStatus(const ModuleStatus& status) override;
    void showDeviceError(const QString& text) override;

    Scheduler& scheduler_;
    LinkCore link_;
    FtdiDeviceList devices_;
    TCommunicator usb_;
    std::optional<Login> loginAnswer_;
    std::optional<ModuleStatus> status_;
    bool lost_ = false;
};

} // namespace zalvo
