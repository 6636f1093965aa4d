#pragma once

#include <BookRecords.h>
#include <DecoderSinks.h>
#include <GsmHistory.h>
#include <LinkCore.h>
#include <RelayProtocol.h>
#include <TCommunicator.h>
#include <TGPRS.h>
#include <TcpRelaySocket.h>

#include <memory>
#include <optional>

namespace zalvo {

// Where a relay-server session goes: the server, and the module as the connection tab names it
// (the account from the server password, the unit from the serial number).
struct CtlRelayTarget {
    QString address;
    QString port;
    int account = 0;
    int unit = 0;
    relay::Settings settings;
    // Unanswered keep-alives (10 s apart) after which a silent session counts as lost.
    int silenceLimit = TGPRS::kDefaultSilenceLimit;
};

// One command-line session with a module: over USB (the chosen driver) or through the relay
// server, and the link spine, with just enough of the password and status handling for
// scripted work.
class CtlSession final : public PasswordAnswerSink,
                         public StatusSink,
                         public DeviceErrorReporter,
                         public RelayLinkView {
public:
    // `portPath`: the --port PATH the driver serves, named when no module is found there.
    CtlSession(Scheduler& scheduler, FtdiDriver& driver, const QByteArray& linkKey,
               QString portPath = {});
    CtlSession(Scheduler& scheduler, const QByteArray& linkKey, CtlRelayTarget relay);
    ~CtlSession() override;

    // USB: waits for the link to find and take the module's device. Relay: connects and
    // proves the session within `timeout` (and never longer than the relay link's own waits).
    bool waitConnected(Millis timeout);
    // Why waitConnected failed, in a few words.
    QString connectProblem() const;
    // Why the link went away after it was up, in a few words.
    QString lostText() const;

    // The view the relay is told of: 7 (nothing shown, so no statuses pushed) while a
    // command moves blocks or events, 0 (everything in view) otherwise.
    static std::uint8_t viewModeForCommand(const QString& command);
    void setViewMode(std::uint8_t mode) { viewMode_ = mode; }

    enum class Login { Accepted, Refused, NoAnswer };
    Login login(const QByteArray& password, Millis timeout);

    // Waits for the next status the module pushes.
    std::optional<ModuleStatus> nextStatus(Millis timeout);
    // Waits without a time limit, until a status arrives, the link goes or `stop` holds.
    std::optional<ModuleStatus> nextStatusUntil(const std::function<bool()>& stop);

    // The GSM levels of the statuses seen since the previous call, for the site book's visit
    // (as the configurator keeps them).
    std::vector<GsmSample> takeGsmSamples();

    LinkCore& link() { return link_; }
    Scheduler& scheduler() { return scheduler_; }
    bool deviceLost() const { return lost_; }
    // The relay link in relay mode, else null.
    TGPRS* relay() const { return gprs_.get(); }
    // The module's relay account and unit in relay mode.
    std::optional<std::pair<int, int>> relayModule() const {
        if (!target_)
            return std::nullopt;
        return std::make_pair(target_->account, target_->unit);
    }
    // Where the relay session goes, in relay mode.
    const std::optional<CtlRelayTarget>& relayTarget() const { return target_; }
    // Memory block answers take longer through the relay; there --timeout bounds them too.
    std::int32_t blockTicks() const;

private:
    void passwordNeeded() override;
    void passwordAccepted() override;
    void newPasswordTaken() override {}
    void showModuleStatus(const ModuleStatus& status) override;
    void showDeviceError(const QString& text) override;
    // Kept for connectProblem: the one line zalvo3ctl ends with.
    void showAccessDenied(const QString& devicePath) override { deniedPath_ = devicePath; }
    void linkLost();

    // RelayLinkView: the connection log is kept for the error message, not printed.
    void postGprsLine(const QString& text) override { relayLog_ = text.trimmed(); }
    void addGprsLine(const QString& text) override { relayLog_ = text.trimmed(); }
    void postStateLine(const QString&) override {}
    QString catalogueText(const char* id) const override;
    void setUsbIcon(int) override {}
    void showNoLink() override;
    std::uint8_t currentViewMode() const override { return viewMode_; }

    Scheduler& scheduler_;
    LinkCore link_;
    FtdiDeviceList devices_;
    std::unique_ptr<TCommunicator> usb_;
    FtdiDriver* driver_ = nullptr; // USB mode
    QString portPath_;
    std::optional<CtlRelayTarget> target_;
    std::unique_ptr<TcpRelaySocket> socket_;
    std::unique_ptr<TGPRS> gprs_;
    QString relayLog_;
    QString deniedPath_;
    std::uint8_t viewMode_ = 0;
    Millis timeout_ = 0;
    std::optional<Login> loginAnswer_;
    std::optional<ModuleStatus> status_;
    GsmHistory gsm_{scheduler_};
    qint64 gsmTaken_ = 0; // the levels up to this wall time went to a visit
    bool lost_ = false;
};

} // namespace zalvo
