#include "CtlSession.h"

#include <PasswordCommands.h>

#include <cstdio>

namespace zalvo {

CtlSession::CtlSession(Scheduler& scheduler, FtdiDriver& driver, const QByteArray& linkKey)
    : scheduler_(scheduler), link_(scheduler, linkKey), usb_(driver, devices_, scheduler, this) {
    DecoderSinks sinks;
    sinks.password = this;
    sinks.status = this;
    link_.decoder.setSinks(sinks);
    link_.sender.setTransportSelector([this]() -> Transport* { return &usb_; });
    usb_.setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
        link_.decoder.receive(bytes, count);
    });
    usb_.setOnLost([this] {
        lost_ = true;
        // Ends every wait at once instead of letting it run into its time-out.
        link_.state.abortRequested = true;
    });
}

CtlSession::~CtlSession() {
    usb_.closeLink();
}

bool CtlSession::waitConnected(Millis timeout) {
    return scheduler_.waitFor(timeout, [this] { return usb_.isConnected(); }) &&
           usb_.deviceHandle() > 0;
}

CtlSession::Login CtlSession::login(const QByteArray& password, Millis timeout) {
    loginAnswer_.reset();
    link_.state.passwordAccepted = false;
    sendPasswordLogin(link_.sender, password);
    scheduler_.waitFor(timeout, [this] { return loginAnswer_.has_value() || lost_; });
    return loginAnswer_.value_or(Login::NoAnswer);
}

std::optional<ModuleStatus> CtlSession::nextStatus(Millis timeout) {
    status_.reset();
    scheduler_.waitFor(timeout, [this] { return status_.has_value() || lost_; });
    return status_;
}

std::optional<ModuleStatus> CtlSession::nextStatusUntil(const std::function<bool()>& stop) {
    status_.reset();
    scheduler_.processUntil([&] { return status_.has_value() || lost_ || stop(); });
    return status_;
}

void CtlSession::passwordNeeded() {
    loginAnswer_ = Login::Refused;
}
void CtlSession::passwordAccepted() {
    loginAnswer_ = Login::Accepted;
}
void CtlSession::showModuleStatus(const ModuleStatus& status) {
    status_ = status;
}

void CtlSession::showDeviceError(const QString& text) {
    std::fprintf(stderr, "zalvo3ctl: %s\n", qPrintable(text));
}

} // namespace zalvo
