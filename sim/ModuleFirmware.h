#pragma once

#include "BlockWriteAssembler.h"
#include "DefaultModuleImage.h"
#include "EventDownloadSession.h"
#include "EventLogGenerator.h"
#include "ModuleLinkEnd.h"
#include "ModuleState.h"
#include "TestReportScript.h"

#include <Configuration.h>
#include <Scheduler.h>

#include <QByteArray>
#include <QDateTime>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zalvo::sim {

struct FirmwareOptions {
    // The module's access password. Nothing is built in: it comes from the configuration
    // (Module/DefaultPassword), the command line or the test that sets up the module.
    QByteArray password;
    // Memory, control and event log need a log-in first; the identity block is always served.
    bool loginRequired = true;
    QByteArray identity = QByteArrayLiteral("GPRS;Zalvo3;KEBO;GPRS Zalvo3 v2.04");
    std::uint16_t dataVersion = 110;
    Millis shortStatusPeriod = 2000; // 0 = no periodic short status
    Millis fullStatusPeriod = 10000; // 0 = no periodic full status
    int eventCount = 1000;           // size of the generated log, at most 1000
    std::uint32_t eventSeed = 1;
    // Events after the generated log's newest: the same module some time later.
    int newerEvents = 0;
    // A module that breaks down in the middle of an answer: it sends the header of the first
    // parameter block or event asked for and from then on nothing at all.
    bool stallAfterHeader = false;
    // How a test report asked for with SendTestReport goes on each channel; channels not named
    // do not report it.
    std::vector<ChannelScript> testOutcomes;
    // A module whose log misses the test: SendTestReport is taken but no event is logged.
    bool logsTestReports = true;
    // The GSM levels the statuses report, one after the other, from the first again after the
    // last; empty: the level set with setGsmLevel.
    std::vector<int> gsmLevels;
    // The module's clock at start (its event time stamps run on from it); invalid: the
    // computer's clock at start.
    QDateTime clockAtStart;

    // Defaults with the password of the configuration (Module/DefaultPassword); without one
    // the module serves everything without a log-in.
    static FirmwareOptions fromConfiguration(const Configuration& config);
};

// The emulated module firmware: answers the program's commands over the encrypted link and
// pushes its status and messages on its own. Everything runs on the scheduler's thread.
class ModuleFirmware {
public:
    using Output = ModuleLinkEnd::Output;
    static constexpr int kMaxEvents = 1000;

    ModuleFirmware(Scheduler& scheduler, const QByteArray& linkKey, FirmwareOptions options,
                   Output toHost);
    ~ModuleFirmware();
    ModuleFirmware(const ModuleFirmware&) = delete;
    ModuleFirmware& operator=(const ModuleFirmware&) = delete;

    // Bytes from the program, in arrival order.
    void receiveFromHost(const std::uint8_t* bytes, std::size_t count);
    void setOutput(Output toHost) { link_.setOutput(std::move(toHost)); }

    // Parameter memory.
    const ModuleImage& image() const { return image_; }
    void setImage(const ModuleImage& image) { image_ = image; }
    MemoryBlock block(int number) const { return imageBlock(image_, number); }
    void setBlock(int number, const MemoryBlock& data) { setImageBlock(image_, number, data); }
    int blocksWritten() const { return blocksWritten_; }
    // Parameter blocks answered to read requests.
    int blocksRead() const { return blocksRead_; }

    // Identity block 0xFE.
    void setIdentity(const QByteArray& text, std::uint16_t dataVersion);
    QByteArray identity() const { return options_.identity; }
    MemoryBlock identityBlock() const;

    // Password session.
    void setPassword(const QByteArray& password) { options_.password = password; }
    QByteArray password() const { return options_.password; }
    void setLoginRequired(bool required) { options_.loginRequired = required; }
    bool loginRequired() const { return options_.loginRequired; }
    bool isLoggedIn() const { return loggedIn_; }
    void logOut() { loggedIn_ = false; }

    // Live state; a relay change is pushed at once, the rest with the next status.
    const ModuleState& state() const { return state_; }
    void setZoneInputs(std::uint8_t shorted); // bits 0-3, also the zones' present levels
    void setRelay(int relay, bool on);        // relay 1 or 2
    void setArmed(bool armed) { state_.armed = armed; }
    void setGsmLevel(int level);
    // Levels the statuses report in turn from now on; empty: the level of setGsmLevel.
    void setGsmLevels(std::vector<int> levels) {
        options_.gsmLevels = std::move(levels);
        nextLevel_ = 0;
    }
    void setArmingMode(std::uint8_t mode) { state_.armingMode = mode; }
    void setAlarmActive(bool active) { state_.alarmActive = active; }
    void setStatusPeriods(Millis shortMs, Millis fullMs);
    // Over the relay every byte costs the customer money, so the module pushes its periodic
    // statuses only while someone watches them; answers to commands still go out.
    void setStatusPushes(bool on);
    bool statusPushes() const { return statusPushes_; }
    void pushShortStatus();
    void pushFullStatus();

    // A text message of the codes 0x21, 0x31, 0x22, 0x32, 0x23, 0x33, 0x25, 0x35; longer
    // texts go out in several blocks. Other codes are ignored.
    void sendText(std::uint8_t code, const QByteArray& text);

    // Event log, event 1 the newest.
    const std::vector<EventRecord>& eventLog() const { return events_; }
    void setEventLog(std::vector<EventRecord> events);
    bool eventDownloadActive() const { return download_.isActive(); }
    // Event records sent to the host, resends included, counted here.
    int eventRecordsSent() const { return download_.recordsSent(); }
    void setEventResendInterval(Millis ms) { download_.setResendInterval(ms); }

    // A new event, newest of the log (event 1); the oldest goes beyond kMaxEvents.
    void addEvent(const EventRecord& record);
    // The module's clock: the start time run on by the scheduler.
    QDateTime moduleClock() const;
    // Every GSM level a status carried, with the scheduler time it went out.
    struct SentLevel {
        Millis at = 0;
        int level = 0;
    };
    const std::vector<SentLevel>& sentGsmLevels() const { return sentLevels_; }
    // Told of each status pushed (the emulator's log).
    void setStatusObserver(std::function<void(const SentLevel&)> observer) {
        statusObserver_ = std::move(observer);
    }

    int testReports() const { return testReports_; }
    int alarmStops() const { return alarmStops_; }
    std::uint64_t framesAccepted() const { return link_.framesAccepted(); }

private:
    void onBlock(const CommandBlock& block);
    void readBlock(const CommandBlock& block);
    void announceWrite(const CommandBlock& block);
    void writePiece(const CommandBlock& block);
    void passwordBlock(const CommandBlock& block);
    void control(const CommandBlock& block);
    bool authorised();
    void send(const CommandBlock& block) {
        if (!stalled_)
            link_.send(block);
    }
    // Sends the first of an answer's blocks, and with stallAfterHeader stops there for good.
    template <typename Blocks> void sendAnswer(const Blocks& blocks) {
        for (const CommandBlock& b : blocks) {
            send(b);
            if (options_.stallAfterHeader)
                stalled_ = true;
        }
    }
    void restartStatusTimers();
    void refreshZoneSettings();
    void logTestReport();
    void nextGsmLevel();

    Scheduler& scheduler_;
    FirmwareOptions options_;
    ModuleLinkEnd link_;
    ModuleImage image_;
    ModuleState state_;
    BlockWriteAssembler writer_;
    std::vector<EventRecord> events_;
    EventDownloadSession download_;
    std::unique_ptr<Timer> shortStatusTimer_;
    std::unique_ptr<Timer> fullStatusTimer_;
    int pendingPassword_ = -1; // after 0x64: 1 = log in, 0 = change; -1 = none
    bool loggedIn_ = false;
    bool stalled_ = false; // stallAfterHeader has struck
    bool statusPushes_ = true;
    int blocksWritten_ = 0;
    int blocksRead_ = 0;
    int testReports_ = 0;
    std::size_t nextLevel_ = 0;
    std::vector<SentLevel> sentLevels_;
    std::function<void(const SentLevel&)> statusObserver_;
    // Events added since start: an event added when this was N sits at index (now - N).
    std::uint64_t eventsAdded_ = 0;
    std::vector<std::unique_ptr<Timer>> reportTimers_;
    int alarmStops_ = 0;
};

} // namespace zalvo::sim
