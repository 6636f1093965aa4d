/*
 * Plays an alarm module towards a host program: link_ decrypts the host's frames and passes each
 * block to onBlock, whose handlers answer through send or sendAnswer. The handlers and the
 * scheduler's timers work on the same state: the parameter image, the event log, the log-in flag
 * and the live values the statuses report. Some commands come in sequences: a password needs its
 * announcement directly before it, and a write is announced before its data pieces. Once stalled_
 * is set, send drops whatever it is given.
 */
#include "ModuleFirmware.h"

#include "ModuleReplies.h"

#include <CommandCatalogue.h>

#include <algorithm>

namespace zalvo::sim {
namespace {

// Block number of a read or write command: argument bytes 0-2 are zero for every block the
// module has, so anything else names a block that does not exist.
int blockNumberOf(const CommandBlock& block) {
    if (block.bytes[10] != 0 || block.bytes[11] != 0 || block.bytes[12] != 0)
        return -1;
    return block.bytes[13];
}

bool isParameterBlock(int number) {
    return number >= 0 && number < cmd::ParameterBlockCount;
}

// The characters of a password block: up to the 0x00 (or 0xFF) that ends them.
QByteArray passwordOf(const CommandBlock& block) {
    QByteArray password;
    // Bytes 2 to 14 hold at most 13 characters, so a full-length password has no end byte and the
    // index limit ends it.
    for (int i = 2; i <= 14 && block.bytes[i] != 0x00 && block.bytes[i] != 0xFF; ++i)
        password.append(static_cast<char>(block.bytes[i]));
    return password;
}

} // namespace

FirmwareOptions FirmwareOptions::fromConfiguration(const Configuration& config) {
    FirmwareOptions options;
    if (const auto password = config.value(QStringLiteral("Module/DefaultPassword")))
        options.password = password->toLatin1();
    // A module without a password could never be logged in to.
    options.loginRequired = !options.password.isEmpty();
    return options;
}

namespace {
// The generated log, with the newer events in front; the oldest fall out of the ring.
std::vector<EventRecord> initialLog(const FirmwareOptions& options) {
    // A negative count becomes 0 and gives an empty log.
    auto log = generateEventLog(std::clamp(options.eventCount, 0, ModuleFirmware::kMaxEvents),
                                options.eventSeed);
    // eventsAfter dates the new events from the newest one, so an empty log has nothing to start
    // from.
    if (options.newerEvents > 0 && !log.empty()) {
        auto newer =
            eventsAfter(log.front(), std::min(options.newerEvents, ModuleFirmware::kMaxEvents));
        // Both lists run newest first, so putting the newer one in front keeps the order. With
        // 1000 events and 5 newer ones the log reaches 1005, and the cut drops the 5 oldest.
        log.insert(log.begin(), newer.begin(), newer.end());
        if (log.size() > static_cast<std::size_t>(ModuleFirmware::kMaxEvents))
            log.resize(static_cast<std::size_t>(ModuleFirmware::kMaxEvents));
    }
    return log;
}
} // namespace

// Members are initialised in the order the class declares them: options_ must come before events_,
// which is generated from it, and events_ before download_, which is given it. The 1000 ms of the
// status timers is only a starting value, as restartStatusTimers sets the real period before it
// starts them.
ModuleFirmware::ModuleFirmware(Scheduler& scheduler, const QByteArray& linkKey,
                               FirmwareOptions options, Output toHost)
    : scheduler_(scheduler), options_(std::move(options)),
      link_(linkKey, std::move(toHost), [this](const CommandBlock& b) { onBlock(b); }),
      image_(buildDefaultModuleImage()), events_(initialLog(options_)),
      download_(scheduler, events_, [this](const CommandBlock& b) { sendAnswer(std::array{b}); }),
      shortStatusTimer_(scheduler.createTimer(1000, [this] { pushShortStatus(); })),
      fullStatusTimer_(scheduler.createTimer(1000, [this] { pushFullStatus(); })) {
    state_.gsmLevel = 21;
    if (!options_.clockAtStart.isValid())
        options_.clockAtStart = QDateTime::currentDateTime();
    restartStatusTimers();
}

ModuleFirmware::~ModuleFirmware() = default;

void ModuleFirmware::receiveFromHost(const std::uint8_t* bytes, std::size_t count) {
    link_.receive(bytes, count);
}

void ModuleFirmware::onBlock(const CommandBlock& block) {
    // Kept aside because the password case still needs the announcement after the member is
    // cleared.
    const int pending = pendingPassword_;
    pendingPassword_ = -1; // a password block must follow its announcement directly
    switch (block.code()) {
    case cmd::ReadBlock:
        return readBlock(block);
    case cmd::WriteBlock:
        return announceWrite(block);
    case cmd::WriteData:
        return writePiece(block);
    case cmd::AnnouncePassword:
        if (block.bytes[10] == cmd::PasswordLogin || block.bytes[10] == cmd::PasswordChange)
            pendingPassword_ = block.bytes[10];
        return;
    // Both kinds of block carry the same code, so only the announcement before it tells a password
    // from a control command.
    case cmd::Control: // also cmd::PasswordBlock
        if (pending >= 0) {
            // passwordBlock reads the member to tell a log-in from a change, so it is set again
            // for the length of the call.
            pendingPassword_ = pending;
            passwordBlock(block);
            pendingPassword_ = -1;
            return;
        }
        return control(block);
    default:
        return; // unknown commands get no answer
    }
}

// Sends the refusal itself, so a caller that gets false returns without a further answer.
bool ModuleFirmware::authorised() {
    if (!options_.loginRequired || loggedIn_)
        return true;
    send(reply::statusAnswer(cmd::AnsPasswordNeeded));
    return false;
}

void ModuleFirmware::readBlock(const CommandBlock& block) {
    const int number = blockNumberOf(block);
    // Handled before the log-in check, and sent with send rather than sendAnswer, so this answer
    // does not set off stallAfterHeader.
    if (number == cmd::IdentityBlock) {
        for (const CommandBlock& b : reply::memoryBlock(cmd::IdentityBlock, identityBlock()))
            send(b);
        return;
    }
    // The block number is tested first: a block that does not exist gets no answer at all, not
    // even the request for a password.
    if (!isParameterBlock(number) || !authorised())
        return;
    const auto n = static_cast<std::uint8_t>(number);
    ++blocksRead_;
    sendAnswer(reply::memoryBlock(n, imageBlock(image_, number)));
}

void ModuleFirmware::announceWrite(const CommandBlock& block) {
    // Done before the checks, so it happens even when the new announcement is then refused.
    writer_.abandon();
    const int number = blockNumberOf(block);
    if (!isParameterBlock(number) || !authorised())
        return;
    writer_.announce(static_cast<std::uint8_t>(number));
}

// The log-in is checked when the write is announced, not for each piece. The block is stored
// before the acknowledgement goes out, so a host that has seen the acknowledgement reads back the
// new data.
void ModuleFirmware::writePiece(const CommandBlock& block) {
    const auto done = writer_.piece(block);
    if (!done || !done->checksumOk)
        return; // a damaged block is not stored and not acknowledged
    setImageBlock(image_, done->number, done->data);
    ++blocksWritten_;
    send(reply::writeAcknowledge(done->number));
}

void ModuleFirmware::passwordBlock(const CommandBlock& block) {
    const QByteArray given = passwordOf(block);
    if (pendingPassword_ == cmd::PasswordLogin) {
        // A wrong password also ends a session that was already open.
        if (given != options_.password) {
            loggedIn_ = false;
            send(reply::statusAnswer(cmd::AnsPasswordNeeded));
            return;
        }
        // Only the step from logged out to logged in brings the state text; logging in again gets
        // just the acceptance.
        const bool fresh = !loggedIn_;
        loggedIn_ = true;
        send(reply::statusAnswer(cmd::AnsPasswordAccepted));
        if (fresh)
            sendText(cmd::LongState, QByteArrayLiteral("GSM OK"));
        return;
    }
    // Tests the flag itself, not authorised(), so a password change needs a real log-in even when
    // loginRequired is off.
    if (!loggedIn_) {
        send(reply::statusAnswer(cmd::AnsPasswordNeeded));
        return;
    }
    if (given.isEmpty())
        return; // not taken; the next log-in with it tells the program
    options_.password = given;
    send(reply::statusAnswer(cmd::AnsNewPasswordTaken));
}

void ModuleFirmware::control(const CommandBlock& block) {
    const std::uint8_t function = block.bytes[10];
    const std::uint8_t a1 = block.bytes[11];
    const std::uint8_t a2 = block.bytes[12];
    // The first switch only guards: known functions need the log-in, and unknown ones are dropped
    // without asking for a password.
    switch (function) {
    case cmd::FnSendEvents:
    case cmd::FnRelay:
    case cmd::FnAcknowledgeEvent:
    case cmd::FnTestReport:
    case cmd::FnStopAlarm:
        if (!authorised())
            return;
        break;
    default:
        return;
    }
    switch (function) {
    case cmd::FnSendEvents:
        // The event number comes high byte first: 3 and 232 give 3 * 256 + 232 = 1000.
        download_.start(a1 * 256 + a2);
        return;
    case cmd::FnAcknowledgeEvent:
        download_.acknowledge(a1 * 256 + a2);
        return;
    case cmd::FnRelay:
        if (a1 == cmd::Relay1On || a1 == cmd::Relay1Off)
            setRelay(1, a1 == cmd::Relay1On);
        else if (a1 == cmd::Relay2On || a1 == cmd::Relay2Off)
            setRelay(2, a1 == cmd::Relay2On);
        return;
    case cmd::FnTestReport:
        // Counted even when logsTestReports is off and no event is logged.
        ++testReports_;
        logTestReport();
        sendText(cmd::ShortComment, QByteArrayLiteral("TEST"));
        return;
    case cmd::FnStopAlarm:
        ++alarmStops_;
        state_.alarmActive = false;
        sendText(cmd::LongComment, QByteArrayLiteral("ALARM STOP"));
        return;
    default:
        return;
    }
}

void ModuleFirmware::setIdentity(const QByteArray& text, std::uint16_t dataVersion) {
    options_.identity = text;
    options_.dataVersion = dataVersion;
}

MemoryBlock ModuleFirmware::identityBlock() const {
    return reply::identityBlock(options_.identity, options_.dataVersion);
}

void ModuleFirmware::setZoneInputs(std::uint8_t shorted) {
    // Only the four zone bits are kept, so 0xF5 is stored as 0x05.
    state_.zoneInputs = shorted & 0x0F;
    state_.zoneLevels = shorted & 0x0F;
}

void ModuleFirmware::setRelay(int relay, bool on) {
    if (relay == 1)
        state_.relay1 = on;
    else if (relay == 2)
        state_.relay2 = on;
    else
        return;
    // Reached for relay 1 or 2 even if the state did not change, and not held back by
    // setStatusPushes, which governs only the timers.
    pushShortStatus();
}

void ModuleFirmware::setGsmLevel(int level) {
    state_.gsmLevel = static_cast<std::uint8_t>(std::clamp(level, 0, 31));
}

void ModuleFirmware::setStatusPeriods(Millis shortMs, Millis fullMs) {
    options_.shortStatusPeriod = shortMs;
    options_.fullStatusPeriod = fullMs;
    restartStatusTimers();
}

void ModuleFirmware::setStatusPushes(bool on) {
    // Without this return, repeated calls with the same value would restart the periods and could
    // keep putting off the next status.
    if (on == statusPushes_)
        return;
    statusPushes_ = on;
    restartStatusTimers();
}

void ModuleFirmware::restartStatusTimers() {
    const auto arm = [this](Timer& timer, Millis period) {
        timer.stop();
        // A period of 0 leaves the timer stopped.
        if (statusPushes_ && period > 0) {
            timer.setInterval(period);
            timer.start();
        }
    };
    arm(*shortStatusTimer_, options_.shortStatusPeriod);
    arm(*fullStatusTimer_, options_.fullStatusPeriod);
}

// The full status shows the zones as the parameters define them: 24-hour zones, and the level
// at which each zone alarms (a normally open loop alarms when shorted).
void ModuleFirmware::refreshZoneSettings() {
    // A negative result means there is no such record, and the zones' bits then stay 0.
    const int h24 = findRecordData(image_, "ZONE_24H");
    const int circuit = findRecordData(image_, "ZONE_CIRCUIT");
    state_.zones24h = 0;
    state_.alarmLevels = 0;
    for (int zone = 0; zone < 4; ++zone) {
        // One byte a zone becomes one bit: the bytes 0, 1, 0, 1 give 0x0A.
        if (h24 >= 0 && image_[static_cast<std::size_t>(h24 + zone)] != 0)
            state_.zones24h |= static_cast<std::uint8_t>(1 << zone);
        // Here a zero byte sets the bit: 0, 0, 1, 1 gives 0x03.
        if (circuit >= 0 && image_[static_cast<std::size_t>(circuit + zone)] == 0)
            state_.alarmLevels |= static_cast<std::uint8_t>(1 << zone);
    }
}

// Short and full statuses take their turns from the same list: with levels 10, 20, 30 the fourth
// status of either kind reports 10 again. While a list is set, it overwrites the level of
// setGsmLevel.
void ModuleFirmware::nextGsmLevel() {
    if (!options_.gsmLevels.empty()) {
        state_.gsmLevel =
            static_cast<std::uint8_t>(options_.gsmLevels[nextLevel_ % options_.gsmLevels.size()]);
        ++nextLevel_;
    }
    sentLevels_.push_back({scheduler_.now(), state_.gsmLevel});
    if (statusObserver_)
        statusObserver_(sentLevels_.back());
}

void ModuleFirmware::pushShortStatus() {
    nextGsmLevel();
    // Every answer goes out whole, so a push never lands between an event's blocks, where the
    // program would take it as event data.
    send(shortStatusBlock(state_));
}

void ModuleFirmware::pushFullStatus() {
    // The level and the zone settings must be in state_ before the blocks are built from it; the
    // settings are read afresh because the host may have written the parameters since.
    nextGsmLevel();
    refreshZoneSettings();
    for (const CommandBlock& b : fullStatusBlocks(state_))
        send(b);
}

void ModuleFirmware::sendText(std::uint8_t code, const QByteArray& text) {
    for (const CommandBlock& b : reply::text(code, text))
        send(b);
}

void ModuleFirmware::setEventLog(std::vector<EventRecord> events) {
    // The download is stopped before the log it works on is replaced.
    download_.stop();
    if (events.size() > static_cast<std::size_t>(kMaxEvents))
        events.resize(static_cast<std::size_t>(kMaxEvents));
    events_ = std::move(events);
}

QDateTime ModuleFirmware::moduleClock() const {
    return options_.clockAtStart.addMSecs(scheduler_.now());
}

// Every index in the log moves up by one here, and eventsAdded_ counts that move; logTestReport
// relies on the two staying in step.
void ModuleFirmware::addEvent(const EventRecord& record) {
    events_.insert(events_.begin(), record);
    if (events_.size() > static_cast<std::size_t>(kMaxEvents))
        events_.pop_back();
    ++eventsAdded_;
}

// The test report is logged at once with every scripted channel in progress; each channel
// settles on its outcome after its delay. Later events push it down the log, so the timer finds
// it by how many events came after it.
void ModuleFirmware::logTestReport() {
    if (!options_.logsTestReports)
        return;
    EventFields fields;
    fields.type = 10;
    fields.eventCode = 0x602;
    fields.qualifier = 1;
    fields.group = 0x00;
    fields.zone = 0x000;
    // The clock is read once, so that date and time belong to the same moment.
    const QDateTime now = moduleClock();
    fields.time = {now.date().year(), now.date().month(),  now.date().day(),
                   now.time().hour(), now.time().minute(), now.time().second()};
    for (const ChannelScript& script : options_.testOutcomes)
        fields.channels[static_cast<std::size_t>(script.channel)] = channel::InProgress;
    addEvent(makeEventRecord(fields));
    // Taken after addEvent has counted the report, so the report itself is at distance 0.
    const std::uint64_t added = eventsAdded_;
    for (const ChannelScript& script : options_.testOutcomes) {
        if (script.outcome == channel::InProgress)
            continue;
        // The channel outcomes start at byte 1 of the record, so channel index 10 (K1) is byte 11.
        const std::size_t slot = 1 + static_cast<std::size_t>(script.channel);
        const std::uint8_t outcome = script.outcome;
        auto timer = scheduler_.createTimer(
            std::max<Millis>(script.delay, 1),
            [this, added, slot, outcome] {
                // If the count was 5 after the report and is 8 now, three events came later and
                // the report is at index 3. An index past the end means it has dropped out of the
                // log.
                const std::uint64_t index = eventsAdded_ - added;
                if (index < events_.size())
                    events_[static_cast<std::size_t>(index)][slot] = outcome;
            },
            true);
        timer->start();
        // The timer must outlive this loop, as its owner going out of scope would destroy it
        // before it fires.
        reportTimers_.push_back(std::move(timer));
    }
}

} // namespace zalvo::sim
