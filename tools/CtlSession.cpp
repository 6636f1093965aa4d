/*
 * Runs one session with a module, over USB or through the relay server, and turns a link that
 * reports by callbacks into calls that wait for an answer. Received bytes go from the transport to
 * the decoder, which reports to this object as its password and status sink; the sink methods
 * store the answer, and the waiting calls let the scheduler run until it is there or the link is
 * lost. Exactly one of usb_ and gprs_ is set, and that tells the mode. Call waitConnected first:
 * it brings the link up and records the time-out that blockTicks uses.
 */
#include "CtlSession.h"

#include <GsmVisitSamples.h>
#include <PasswordCommands.h>

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zalvo {

// The scheduler and the driver are borrowed and have to outlive the session. The callbacks set up
// here capture `this`, so the session must stay at one address.
CtlSession::CtlSession(Scheduler& scheduler, FtdiDriver& driver, const QByteArray& linkKey,
                       QString portPath)
    : scheduler_(scheduler), link_(scheduler, linkKey),
      usb_(std::make_unique<TCommunicator>(driver, devices_, scheduler, this)), driver_(&driver),
      portPath_(std::move(portPath)) {
    DecoderSinks sinks;
    sinks.password = this;
    sinks.status = this;
    link_.decoder.setSinks(sinks);
    link_.sender.setTransportSelector([this]() -> Transport* { return usb_.get(); });
    usb_->setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
        link_.decoder.receive(bytes, count);
    });
    usb_->setOnLost([this] { linkLost(); });
}

CtlSession::CtlSession(Scheduler& scheduler, const QByteArray& linkKey, CtlRelayTarget relay)
    : scheduler_(scheduler), link_(scheduler, linkKey), target_(std::move(relay)),
      socket_(std::make_unique<TcpRelaySocket>()) {
    DecoderSinks sinks;
    sinks.password = this;
    sinks.status = this;
    link_.decoder.setSinks(sinks);
    // The settings are taken from target_, since the `relay` argument was already moved into it.
    gprs_ = std::make_unique<TGPRS>(scheduler, link_, *socket_, target_->settings, *this);
    gprs_->setRelayPort(target_->port);
    gprs_->setSilenceLimit(target_->silenceLimit);
    // Only a session that was up can be lost; a failed connection is reported as such.
    gprs_->setOnSessionLost([this] { linkLost(); });
    // Without an established session the selector yields no transport, unlike over USB, where the
    // communicator is always handed out.
    link_.sender.setTransportSelector(
        [this]() -> Transport* { return gprs_->sessionConnected() ? gprs_.get() : nullptr; });
    gprs_->setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
        link_.decoder.receive(bytes, count);
    });
}

CtlSession::~CtlSession() {
    if (usb_)
        usb_->closeLink();
    if (gprs_) {
        // Cleared before disconnecting, so that closing the session on purpose cannot run linkLost
        // on an object being destroyed.
        gprs_->setOnSessionLost({});
        if (gprs_->sessionConnected())
            gprs_->disconnectFromServer();
    }
}

std::uint8_t CtlSession::viewModeForCommand(const QString& command) {
    static const QStringList moving{QStringLiteral("read"), QStringLiteral("write"),
                                    QStringLiteral("compare"), QStringLiteral("events")};
    return moving.contains(command) ? 7 : 0;
}

bool CtlSession::waitConnected(Millis timeout) {
    // Kept for blockTicks, which derives the relay's block time limit from it.
    timeout_ = timeout;
    if (usb_) {
        // A command that waits for the module looks at once; the periodic search, a second
        // apart, goes on while nothing is found.
        if (!usb_->isConnected())
            usb_->scanDevices();
        // Being connected is not enough; the device handle must be positive as well. A time-out
        // gives false without looking at the handle.
        return scheduler_.waitFor(timeout, [this] { return usb_->isConnected(); }) &&
               usb_->deviceHandle() > 0;
    }
    // Has to precede connectToServer, whose waiting it limits.
    gprs_->setConnectTimeLimit(timeout);
    if (!gprs_->connectToServer(target_->address, target_->account, target_->unit))
        return false;
    // The module learns at once what is in view: the commands' own frames hold the periodic
    // keep-alive back, so a short event download would otherwise never say it.
    if (viewMode_ != 0)
        gprs_->sendKeepAlive();
    // The state is asked once more, so a session that ended right after connecting counts as a
    // failure.
    return gprs_->sessionConnected();
}

// Counts in steps of 100 ms, rounded up: 2500 gives 25 and 2501 gives 26. Through the relay the
// result stays within 1 to 120, so 60000 gives 120, as does a time-out of zero. USB uses a fixed
// 15 whatever the time-out.
std::int32_t CtlSession::blockTicks() const {
    if (!gprs_)
        return 15;
    const Millis ticks = timeout_ > 0 ? (timeout_ + 99) / 100 : 120;
    return static_cast<std::int32_t>(std::clamp<Millis>(ticks, 1, 120));
}

// Meant for a session that was up. Any loss other than silence or a backlog is worded as the
// server closing the session.
QString CtlSession::lostText() const {
    if (!gprs_)
        return QStringLiteral("the module was disconnected");
    switch (gprs_->lastLoss()) {
    case TGPRS::Loss::Silent:
        return QStringLiteral("the module was disconnected (no answer through the relay server "
                              "to %1 keep-alives)")
            .arg(target_->silenceLimit);
    case TGPRS::Loss::Backlog:
        return QStringLiteral("the module was disconnected (the relay server stopped reading)");
    default:
        return QStringLiteral("the module was disconnected (the relay server closed the session)");
    }
}

// Goes from the most specific cause to the most general: denied access, then the named port
// (missing, not openable, or silent), then no USB device at all. What remains is the relay, where
// the last log line supplies the reason.
QString CtlSession::connectProblem() const {
    if (usb_ && !deniedPath_.isEmpty())
        return accessDeniedText(deniedPath_);
    if (usb_ && !portPath_.isEmpty()) {
        const QFileInfo port(portPath_);
        if (!port.exists())
            return QStringLiteral("--port %1: no such device (give the adapter's device path, "
                                  "such as /dev/ttyUSB0; is it plugged in?)")
                .arg(portPath_);
        // driver_ is null in relay mode; this branch is reached only with usb_ set, and the USB
        // constructor sets both.
        if (const QString why = driver_->lastOpenError(); !why.isEmpty())
            return QStringLiteral("--port %1: cannot be opened: %2").arg(portPath_, why);
        return QStringLiteral("--port %1: no module answered there").arg(portPath_);
    }
    if (usb_)
        return QStringLiteral("no module found (no \"KEBO USB DEVICE\" could be opened)");
    // Only the latest line of the link's log is kept, so it shows how far the connection got.
    // "Connected to:" as the last line means the test packet went unanswered. From "Could not
    // connect to the GPRS server: Host not found" only "host not found" is kept.
    QString why = relayLog_;
    if (why.isEmpty())
        why = QStringLiteral("no answer");
    else if (why.startsWith(QStringLiteral("Connected to:")))
        why = QStringLiteral("no answer to the test packet");
    else if (const QString failed = catalogueText("lbTXT_GPRS_CONNECT_FAILED").arg(QString());
             why.startsWith(failed))
        why = why.mid(failed.size()).toLower();
    // All three values are filled in by one call, so a percent sign in the address or the reason
    // is not taken for a placeholder.
    return QStringLiteral("could not connect to the relay server %1:%2 (%3)")
        .arg(target_->address, target_->port, why);
}

CtlSession::Login CtlSession::login(const QByteArray& password, Millis timeout) {
    // Cleared before the password is sent; an answer left from an earlier attempt would otherwise
    // end the wait at once.
    loginAnswer_.reset();
    link_.state.passwordAccepted = false;
    sendPasswordLogin(link_.sender, password);
    scheduler_.waitFor(timeout, [this] { return loginAnswer_.has_value() || lost_; });
    // NoAnswer stands for a time-out as well as for a link lost while waiting; deviceLost tells
    // them apart.
    return loginAnswer_.value_or(Login::NoAnswer);
}

std::optional<ModuleStatus> CtlSession::nextStatus(Millis timeout) {
    // Drops a status that came earlier, so the result is one that arrived during this wait. It is
    // empty after a time-out or a loss.
    status_.reset();
    scheduler_.waitFor(timeout, [this] { return status_.has_value() || lost_; });
    return status_;
}

std::optional<ModuleStatus> CtlSession::nextStatusUntil(const std::function<bool()>& stop) {
    status_.reset();
    // An empty result means that the link went or that `stop` held, so the caller has to check
    // which.
    scheduler_.processUntil([&] { return status_.has_value() || lost_ || stop(); });
    return status_;
}

void CtlSession::linkLost() {
    // Nothing sets this back: after a loss the waits of this session end early, and a new
    // connection needs a new CtlSession.
    lost_ = true;
    gsm_.linkDown();
    // Ends every wait at once instead of letting it run into its time-out.
    link_.state.abortRequested = true;
}

// Called from the decoder while login waits. It only records the answer, and login's wait
// condition picks it up.
void CtlSession::passwordNeeded() {
    loginAnswer_ = Login::Refused;
}
void CtlSession::passwordAccepted() {
    loginAnswer_ = Login::Accepted;
}
void CtlSession::showModuleStatus(const ModuleStatus& status) {
    // Holds just the latest status for the waiting calls. The history below is fed as well, even
    // when no command is waiting for a status.
    status_ = status;
    gsm_.showModuleStatus(status);
}

std::vector<GsmSample> CtlSession::takeGsmSamples() {
    // The qualifier is needed, because inside the class the plain name finds this method, which
    // takes no arguments.
    return zalvo::takeGsmSamples(gsm_, gsmTaken_);
}

void CtlSession::showDeviceError(const QString& text) {
    // Written to stderr, which keeps device messages out of a CSV or hex dump on standard output.
    std::fprintf(stderr, "zalvo3ctl: %s\n", qPrintable(text));
}

// connectProblem recognises two of these texts by how they begin, so "Connected to:" has to keep
// its wording, and the failure text needs its %1 at the end.
QString CtlSession::catalogueText(const char* id) const {
    // The relay link's lines, in English on the terminal.
    static const struct {
        const char* id;
        const char* text;
    } texts[] = {
        {"lbTXT_CONNECTING_TO_SERVER", "Connecting to server..."},
        {"lbTXT_TEST_ANSWER_OK", "Test answer OK."},
        {"lbTXT_GPRS_CONNECTED_TO", "Connected to: %1"},
        {"lbTXT_GPRS_CONNECTED", "GPRS connected..."},
        {"lbTXT_GPRS_DISCONNECTED", "Disconnected from GPRS server."},
        {"lbTXT_GPRS_CONNECT_TIMEOUT", "GPRS connect timeout..."},
        {"lbTXT_GPRS_CONNECT_FAILED", "Could not connect to the GPRS server: %1"},
    };
    for (const auto& t : texts) {
        if (std::strcmp(id, t.id) == 0)
            return QString::fromLatin1(t.text);
    }
    // An id not in the table is returned as it is, so the message shows the id instead of nothing.
    return QString::fromLatin1(id);
}

void CtlSession::showNoLink() {
    // The loss itself comes through the relay link's session-lost report.
}

} // namespace zalvo
