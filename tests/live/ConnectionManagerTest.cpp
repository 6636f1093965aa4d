// The connection manager on a virtual clock with the emulated module behind the simulated
// FTDI driver: every new connection goes through transport, password repeat, identity request
// and compatibility check, and the pictures and buttons follow.

#include "LiveTestSupport.h"

#include <CommandCatalogue.h>
#include <ConnectionManager.h>
#include <LinkCore.h>
#include <ModuleIdentity.h>
#include <SimulatedFtdiDriver.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <optional>

using namespace zalvo;
using namespace zalvo::live;

namespace {

// Tests of the connection manager, driven by clicks, device events and virtual time, with no real
// device or relay behind them. A Bench joins the manager to a link, a simulated driver and three
// fakes: the view and the password repeat record what they are told, and the relay session returns
// a result the test sets beforehand. A test clicks or reports a device, advances the scheduler,
// then reads the recorded values and the decrypted blocks sent to the module. Nothing moves
// between advances, except when a server connect runs the scheduler itself. Expected times build
// on a status tick of 1 s and a request interval of 4 s.
class RecordingView final : public ConnectionView {
public:
    void setUsbIcon(int state) override { usbIcon = state; }
    void setLinkModeIcon(int mode) override { linkModeIcon = mode; }
    QString versionText() const override { return version; }
    void setVersionText(const QString& text) override { version = text; }
    void enableModuleButtons() override { buttonsEnabled = true; }
    void disableModuleButtons() override { buttonsEnabled = false; }
    void clearModuleStatus() override { ++statusClears; }
    void setServerFieldsEnabled(bool enabled) override { serverFields = enabled; }
    void setServerButtons(bool connectEnabled, bool disconnectEnabled) override {
        connectButton = connectEnabled;
        disconnectButton = disconnectEnabled;
    }
    void setSavePasswordEnabled(bool enabled) override { savePassword = enabled; }
    bool passwordEntryVisible() const override { return entryVisible; }
    void showPasswordEntryModal() override {
        ++entryShown;
        entryVisible = true; // stays open until the test answers it
    }
    void showIncompatibleModule(const QString& moduleTypeName) override {
        incompatible.push_back(moduleTypeName);
    }
    void focusDummy() override {}
    QString serverAddress() const override { return address; }
    QString serverPassword() const override { return typedPassword; }
    void setServerPassword(const QString& password) override { typedPassword = password; }
    QString serialNumberText() const override { return serial; }
    bool confirmServerPasswordChange() override {
        ++confirmations;
        return confirmAnswer;
    }
    QString confirmedServerPassword() const override { return confirmed; }
    void storeConfirmedServerPassword(const QString& password) override {
        confirmed = password;
        ++settingsSaved;
    }
    // Keeps the text id and not a translated text, so the tests compare catalogue ids such as
    // lbTXT_INVALID_PWD whatever the language.
    void postServerLine(const char* textId) override {
        serverLines.push_back(QString::fromLatin1(textId));
    }

    int usbIcon = 0;
    int linkModeIcon = 0;
    QString version;
    // The optional flags stay nullopt until the manager first sets them. A check such as
    // EXPECT_NE(buttonsEnabled, true) therefore passes both for "never touched" and for
    // "disabled", while EXPECT_EQ(buttonsEnabled, false) demands an actual call.
    std::optional<bool> buttonsEnabled;
    int statusClears = 0;
    std::optional<bool> serverFields;
    std::optional<bool> connectButton;
    std::optional<bool> disconnectButton;
    std::optional<bool> savePassword;
    bool entryVisible = false;
    int entryShown = 0;
    QStringList incompatible;
    // The expected connect strings of the server tests begin with this address, so the two must be
    // changed together.
    QString address = QStringLiteral("relay.example");
    QString typedPassword;
    QString serial;
    bool confirmAnswer = false;
    int confirmations = 0;
    // The password last confirmed, kept apart from typedPassword, the content of the entry field.
    // The manager asks for confirmation when the two differ, so tests that want no question set
    // both to the same value.
    QString confirmed;
    int settingsSaved = 0;
    QStringList serverLines;
};

// Stands in for the password login without sending anything. The counters tell a second start from
// a repeat that simply went on, which the running flag alone could not show.
class RecordingRepeat final : public PasswordRepeat {
public:
    bool passwordEmpty() const override { return empty; }
    void startPasswordRepeat() override {
        ++starts;
        running = true;
    }
    void stopPasswordRepeat() override {
        ++stops;
        running = false;
    }
    bool empty = false;
    bool running = false;
    int starts = 0;
    int stops = 0;
};

// The relay-server session as the connection manager sees it: what it was asked to do.
class FakeRelaySession final : public RelaySession {
public:
    bool connectToServer(const QString& address, int account, int moduleUnit,
                         int clientUnit) override {
        // One string per attempt, with the numbers in hexadecimal: address, account, module unit,
        // client unit. Account 0x10f with module unit 1 and client unit 0xfee gives "relay.example
        // 10f 1 fee".
        connects.push_back(QStringLiteral("%1 %2 %3 %4")
                               .arg(address)
                               .arg(account, 0, 16)
                               .arg(moduleUnit, 0, 16)
                               .arg(clientUnit, 0, 16));
        // A connect that takes its time: a disconnect meanwhile cancels it.
        cancelled = false;
        // Runs the virtual clock from inside the call, so timers of the test or the manager fire
        // while the connect is still pending. It ends at the deadline or as soon as
        // disconnectFromServer() sets the flag. Without a scheduler or with a wait of 0 the result
        // is there at once.
        if (scheduler && waitMs > 0)
            scheduler->processUntil([this] { return cancelled; }, scheduler->now() + waitMs);
        // The flag has to be looked at again after the wait: a disconnect in the meantime has
        // already set connected to false, and taking succeed alone would bring the cancelled
        // session back.
        connected = succeed && !cancelled;
        return connected;
    }
    bool sessionConnected() const override { return connected; }
    void disconnectFromServer() override {
        ++disconnects;
        cancelled = true;
        connected = false;
    }
    // There is no channel behind the fake session, so nothing can reach the module in IP mode.
    // Tests that need an identified module over the relay must fill in the view themselves.
    Transport* transport() override { return nullptr; }
    void setOnSessionLost(std::function<void()> lost) override { onLost = std::move(lost); }

    std::function<void()> onLost;
    Scheduler* scheduler = nullptr;
    Millis waitMs = 0;
    bool cancelled = false;
    bool succeed = true;
    bool connected = false;
    QStringList connects;
    int disconnects = 0;
};

// Options for the emulated module. An empty identity leaves the one FirmwareOptions already has,
// and that default has to produce kIdentityShown, because connect() and several tests compare
// against it.
sim::FirmwareOptions quietModule(QByteArray identity = {}) {
    sim::FirmwareOptions options;
    options.password = QByteArrayLiteral("4711");
    options.shortStatusPeriod = 0;
    options.fullStatusPeriod = 0;
    options.eventCount = 5;
    if (!identity.isEmpty())
        options.identity = std::move(identity);
    return options;
}

// The text shown for the identity "GPRS;Zalvo3;KEBO;GPRS Zalvo3 v2.04" with 110 as its data
// version: the first, second and fourth fields are joined by two spaces, KEBO is left out and the
// data version is appended.
const QString kIdentityShown = QStringLiteral("GPRS  Zalvo3  GPRS Zalvo3 v2.04  DataVersion:110");

// The whole set-up for one test. The members are declared in the order they depend on each other,
// since C++ constructs them in that order and not in that of the initialiser list: the scheduler
// comes before the link and driver that run on it, and the manager after everything it is given.
// The frame observer captures this, so a Bench must stay where it was built.
struct Bench {
    explicit Bench(sim::FirmwareOptions firmware = quietModule())
        : link(scheduler, liveKey()),
          driver(scheduler, liveKey(), std::move(firmware), sim::LineOptions::instant()),
          decrypt(liveKey(), LinkCipher::Direction::Decrypt),
          manager(link, scheduler, driver, view, repeat, &relay, nullptr) {
        DecoderSinks sinks;
        // Makes the manager the receiver of decoded blocks. The identity answer takes this path
        // from the link to the manager.
        sinks.blocks = &manager;
        link.decoder.setSinks(sinks);
        link.sender.setFrameObserver([this](const LinkFrame& frame) {
            SentBlock sent{scheduler.now(), {}};
            // The observer gets the frame as it is sent, still encrypted. The block starts after
            // the first byte of the frame, and a decrypting cipher with the same live key makes
            // its command code readable for identityRequests().
            decrypt.transform(frame.data() + 1, sent.bytes.data());
            sentBlocks.push_back(sent);
        });
    }

    // The times of the identity requests the module was sent.
    std::vector<Millis> identityRequests() const {
        std::vector<Millis> times;
        for (const SentBlock& b : sentBlocks) {
            if (b.code() == cmd::ReadBlock) {
                // Every block read counts as an identity request, so its address and length bytes
                // are checked here as well. A read of any other block makes the calling test fail
                // instead of passing as one more request.
                EXPECT_EQ(hexOf(b.bytes.data() + 10, 5), "00 00 00 fe 40");
                times.push_back(b.at);
            }
        }
        return times;
    }

    // Takes an absolute time on the virtual clock, not a duration: at 1000, advanceTo(5049) runs
    // 4049 ms. The time must not lie before the present one.
    void advanceTo(Millis t) { scheduler.advance(t - scheduler.now()); }

    // From the start click to a module shown as ready (identity at 5 s + 50 ms).
    void connect() {
        // Needs a fresh Bench, because 5100 is an absolute time counted from a click at 0. A
        // failing ASSERT leaves only this helper, not the test that called it, so later failures
        // in that test may just be its consequences.
        manager.btnUSBConnectClick();
        advanceTo(5100);
        ASSERT_EQ(view.version, kIdentityShown);
        ASSERT_EQ(view.usbIcon, ConnectionView::IconOk);
    }

    VirtualScheduler scheduler;
    LinkCore link;
    sim::SimulatedFtdiDriver driver;
    LinkCipher decrypt;
    RecordingView view;
    RecordingRepeat repeat;
    FakeRelaySession relay;
    ConnectionManager manager;
    std::vector<SentBlock> sentBlocks;
};

// The normal course in full: click at 0, device taken and password repeat started at 1000,
// identity request at 5000, answer evaluated at 5050. The other tests rely on these distances.
TEST(ConnectionManagerTest, StartSearchesThenLogsInAndShowsTheIdentity) {
    Bench b;
    b.manager.btnUSBConnectClick();
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_EQ(b.view.linkModeIcon, ConnectionView::ModeUsb);
    EXPECT_EQ(b.manager.linkMode(), ConnectionManager::LinkMode::Usb);
    EXPECT_TRUE(b.view.version.isEmpty());
    // Kept to show at the end that the same link object served the whole connection. The object
    // exists right after the click, but it is not connected until the first tick.
    TCommunicator* const usb = b.manager.usbLink();
    ASSERT_NE(usb, nullptr);
    EXPECT_FALSE(usb->isConnected());
    EXPECT_TRUE(b.manager.connectStatusActive());
    EXPECT_FALSE(b.manager.getVersionActive());
    EXPECT_EQ(b.repeat.starts, 0);

    // The link takes the device a second after it was created; the same tick sees it.
    b.advanceTo(1000);
    EXPECT_TRUE(usb->isConnected());
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    EXPECT_EQ(b.repeat.starts, 1);
    EXPECT_TRUE(b.manager.getVersionActive());
    // The two timers hand over to each other: the status tick ends once it has seen the connected
    // link, and the identity request runs from then on.
    EXPECT_FALSE(b.manager.connectStatusActive());
    EXPECT_EQ(b.view.entryShown, 0);

    // The first identity request goes out one interval later; the answer is checked 50 ms
    // after its block is complete, and until then the picture stays at searching.
    b.advanceTo(5049);
    EXPECT_EQ(b.identityRequests(), std::vector<Millis>({5000}));
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    EXPECT_TRUE(b.view.version.isEmpty());
    EXPECT_NE(b.view.buttonsEnabled, true);
    b.advanceTo(5050);
    EXPECT_EQ(b.view.version, kIdentityShown);
    EXPECT_EQ(b.view.buttonsEnabled, true);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);

    // The next tick of the request confirms and stops; nothing is asked again.
    b.advanceTo(30000);
    // The tick that stops the request falls at 9000, 4 s after the request of 5000. Advancing to
    // 30000 leaves room for several more, so a request that went on would show up in the list
    // below.
    EXPECT_FALSE(b.manager.getVersionActive());
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
    EXPECT_EQ(b.identityRequests(), std::vector<Millis>({5000}));
    EXPECT_EQ(b.manager.usbLink(), usb) << "the link object was created once";
    EXPECT_EQ(b.repeat.starts, 1);
    EXPECT_TRUE(b.view.incompatible.isEmpty());
}

TEST(ConnectionManagerTest, ModuleThatNeverAnswersIsAskedEveryFourSeconds) {
    Bench b;
    // The driver still opens and the link counts as connected; only the answers are missing. That
    // is why the picture stays at searching and does not go back to none.
    b.driver.line().setSilent(true);
    b.manager.btnUSBConnectClick();
    b.advanceTo(20000);
    EXPECT_EQ(b.identityRequests(), std::vector<Millis>({5000, 9000, 13000, 17000}));
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    EXPECT_TRUE(b.view.version.isEmpty());
    EXPECT_TRUE(b.manager.getVersionActive());
    EXPECT_NE(b.view.buttonsEnabled, true);

    // It speaks up after all: the next request brings it in.
    b.driver.line().setSilent(false);
    // After 17000 the next request is due at 21000 and its answer is evaluated at 21050, just
    // before this point. The module is found by the running request, without a new click.
    b.advanceTo(21100);
    EXPECT_EQ(b.view.version, kIdentityShown);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
}

// With no password known, the status tick opens the entry window instead of starting the password
// repeat. The tick must keep running meanwhile, since it is what notices the password later:
// entered after 6000, it is picked up at 7000, and the first request follows 4 s later at 11000.
TEST(ConnectionManagerTest, EmptyPasswordAsksForItOnceInsteadOfStarting) {
    Bench b;
    b.repeat.empty = true;
    b.manager.btnUSBConnectClick();
    b.advanceTo(1000);
    EXPECT_EQ(b.view.entryShown, 1);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_EQ(b.repeat.starts, 0);
    EXPECT_FALSE(b.manager.getVersionActive());
    EXPECT_TRUE(b.manager.connectStatusActive()) << "the tick goes on while the entry is open";

    b.advanceTo(6000);
    EXPECT_EQ(b.view.entryShown, 1) << "not shown again while it is visible";
    EXPECT_TRUE(b.identityRequests().empty()) << "nothing is sent until the password is known";

    // "OK" of the entry window.
    b.repeat.empty = false;
    // Both values have to change: the password is no longer empty, and the window is closed. The
    // fake does not close it by itself.
    b.view.entryVisible = false;
    b.advanceTo(7000);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    EXPECT_EQ(b.repeat.starts, 1);
    b.advanceTo(11100);
    EXPECT_EQ(b.identityRequests(), std::vector<Millis>({11000}));
    EXPECT_EQ(b.view.version, kIdentityShown);
    EXPECT_EQ(b.view.entryShown, 1);
}

// The identity is what the emulated module reports; the type name is what the user is shown, which
// is not simply a field of it. "GSM;Zalvo2;..." becomes "GSM Zalvo", without the 2.
struct IncompatibleCase {
    const char* identity;
    const char* typeName;
};

class IncompatibleModuleTest : public ::testing::TestWithParam<IncompatibleCase> {};

// The answer to the request at 5000 names the wrong type, so at 5050 the manager reports it once,
// deletes its link object and disables the buttons. Version text and picture must stay empty, or
// the module would look usable.
TEST_P(IncompatibleModuleTest, IsNamedAndItsLinkDropped) {
    Bench b(quietModule(GetParam().identity));
    b.manager.btnUSBConnectClick();
    b.advanceTo(5100);
    EXPECT_EQ(b.view.incompatible, QStringList({QString::fromLatin1(GetParam().typeName)}));
    EXPECT_EQ(b.manager.usbLink(), nullptr);
    EXPECT_EQ(b.view.buttonsEnabled, false);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_TRUE(b.view.version.isEmpty());
    EXPECT_FALSE(b.manager.getVersionActive());

    // Nothing further happens until a device arrives or the user selects a mode again.
    b.advanceTo(30000);
    EXPECT_EQ(b.identityRequests(), std::vector<Millis>({5000}));
    EXPECT_EQ(b.view.incompatible.size(), 1);
    // No link object may have come back by itself. A retry would find the same module and show the
    // message again and again.
    EXPECT_EQ(b.manager.usbLink(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Identities, IncompatibleModuleTest,
    ::testing::Values(IncompatibleCase{"GPRS;Velorin;KEBO;GPRS Velorin v1.0", "GPRS Velorin"},
                      IncompatibleCase{"GSM;Zalvo2;KEBO;GSM Zalvo2 v3.1", "GSM Zalvo"},
                      IncompatibleCase{"GSM;DUOCOM;KEBO;GSM DUOCOM v1.2", "GSM Duocom"},
                      IncompatibleCase{"GPRS;LOCKR;KEBO;GPRS LOCKR v2", "GPRS Lockr"}));

TEST(ConnectionManagerTest, AnArrivalAfterAnIncompatibleModuleIdentifiesAfresh) {
    Bench b(quietModule("GSM;Zalvo2;KEBO;GSM Zalvo2 v3.1"));
    b.manager.btnUSBConnectClick();
    b.advanceTo(5100);
    ASSERT_EQ(b.view.incompatible.size(), 1);

    // The right module is plugged in: asked afresh, shown, its buttons usable.
    b.driver.firmware().setIdentity("GPRS;Zalvo3;KEBO;GPRS Zalvo3 v2.04", 110);
    b.manager.deviceArrived();
    const Millis arrived = b.scheduler.now();
    b.advanceTo(arrived + 1000);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching) << "not OK before the identity";
    b.advanceTo(arrived + 5100);
    EXPECT_EQ(b.view.version, kIdentityShown);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
    EXPECT_EQ(b.view.buttonsEnabled, true);

    // And the wrong one again after a compatible one: message, no OK picture.
    b.driver.firmware().setIdentity("GSM;Zalvo2;KEBO;GSM Zalvo2 v3.1", 110);
    // The removal has to come first, because it clears the version text. An arrival with a known
    // version sends no new request, and the changed module would then go unnoticed.
    b.manager.deviceRemoved(true);
    b.manager.deviceArrived();
    b.advanceTo(b.scheduler.now() + 5100);
    EXPECT_EQ(b.view.incompatible.size(), 2);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_EQ(b.view.buttonsEnabled, false);
    EXPECT_TRUE(b.view.version.isEmpty());
}

// A parameter block may hold a double quote where an identity block has one.
TEST(ConnectionManagerTest, OnlyTheIdentityBlockIsReadAsAnIdentity) {
    Bench b;
    b.connect();
    b.view.version.clear();
    // The quotes stand five bytes apart, at 0 and 5 or at 18 and 23. Each position is tried twice
    // with the same bytes, first under another block's address and then under that of the identity
    // block, so the address alone decides the outcome.
    for (const int quoteAt : {0, 18}) {
        auto& block = b.link.state.lastReadBlock;
        block.fill('x');
        block[static_cast<std::size_t>(quoteAt)] = '"';
        block[static_cast<std::size_t>(quoteAt + 5)] = '"';
        // Block 5 is merely some block other than the identity block. Addresses are byte
        // positions, hence the multiplication by the block size.
        b.link.state.lastReadBlockAddress = 5 * cmd::BlockSize;
        b.manager.versionCheck();
        EXPECT_TRUE(b.view.incompatible.isEmpty()) << quoteAt;
        EXPECT_NE(b.manager.usbLink(), nullptr) << "the link stays";
        b.link.state.lastReadBlockAddress = cmd::IdentityBlock * cmd::BlockSize;
        b.manager.versionCheck();
        EXPECT_EQ(b.view.incompatible.size(), 1) << "the same bytes as the identity answer";
        b.view.incompatible.clear();
        // The incompatible answer has just dropped the link. The next round needs one again, since
        // it checks that a foreign block leaves the link in place.
        b.manager.startUsbLink();
    }
}

// The flag of deviceRemoved() says whether the device that left is the one the link uses. With
// false nothing may change; with true the link object, version, buttons and picture all go. The
// arrival then repeats the whole course, again with 1 s to the connection and 4 s to the request.
TEST(ConnectionManagerTest, PortRemovalDropsTheLinkAndArrivalStartsANewOne) {
    Bench b;
    b.connect();
    TCommunicator* const first = b.manager.usbLink();

    // Another device leaving is no concern of the link.
    b.manager.deviceRemoved(false);
    EXPECT_EQ(b.manager.usbLink(), first);
    EXPECT_EQ(b.view.version, kIdentityShown);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
    EXPECT_EQ(b.view.buttonsEnabled, true);

    b.manager.deviceRemoved(true);
    EXPECT_EQ(b.manager.usbLink(), nullptr);
    EXPECT_TRUE(b.view.version.isEmpty());
    EXPECT_EQ(b.view.buttonsEnabled, false);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);

    b.manager.deviceArrived();
    ASSERT_NE(b.manager.usbLink(), nullptr);
    EXPECT_TRUE(b.manager.connectStatusActive());
    const Millis arrived = b.scheduler.now();
    b.advanceTo(arrived + 1000);
    EXPECT_TRUE(b.manager.usbLink()->isConnected()) << "the closed device is opened again";
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    // One start from connect() and one for the new link. The login belongs to a connection and
    // does not carry over to the next one.
    EXPECT_EQ(b.repeat.starts, 2);
    b.advanceTo(arrived + 5100);
    EXPECT_EQ(b.view.version, kIdentityShown);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
    EXPECT_EQ(b.view.buttonsEnabled, true);
}

TEST(ConnectionManagerTest, ArrivalWhileConnectedReplacesTheLinkObject) {
    Bench b;
    b.connect();
    b.manager.deviceArrived(); // any device: the link object is made anew
    ASSERT_NE(b.manager.usbLink(), nullptr);
    // One status tick is enough here. A new object may be given the address of the old one, so the
    // test looks at its connection and does not compare pointers.
    b.advanceTo(b.scheduler.now() + 1000);
    EXPECT_TRUE(b.manager.usbLink()->isConnected()) << "the open handle is taken over";
    // The version is known: no new request, and the picture goes back to OK.
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
    EXPECT_FALSE(b.manager.getVersionActive());
    EXPECT_FALSE(b.manager.connectStatusActive());
}

TEST(ConnectionManagerTest, DeviceEventsAreIgnoredInIpMode) {
    Bench b;
    b.connect();
    b.manager.rbIPmodeClick();
    ASSERT_EQ(b.manager.usbLink(), nullptr);

    b.manager.deviceArrived();
    EXPECT_EQ(b.manager.usbLink(), nullptr);
    EXPECT_FALSE(b.manager.connectStatusActive());
    b.manager.deviceRemoved(true);
    // Long enough for many status ticks and several request intervals, so that a timer started by
    // mistake would leave a trace. The one request in the list below is that of connect().
    b.advanceTo(b.scheduler.now() + 20000);
    EXPECT_EQ(b.manager.usbLink(), nullptr);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_EQ(b.view.linkModeIcon, ConnectionView::ModeIp);
    EXPECT_EQ(b.identityRequests(), std::vector<Millis>({5000}));
}

// The connection tab after each of the three ways into a mode.
struct ModeCase {
    const char* name;
    // A pointer to the click handler, so that one test body can run all three ways into a mode
    // against the same checks.
    void (ConnectionManager::*click)();
    ConnectionManager::LinkMode mode;
    int modeIcon;
    bool serverFields;
    bool connectButton;
    std::optional<bool> savePassword; // nullopt: left as it was
    bool linkObject;
    bool statusTick;
    bool clearsStatus;
    std::optional<bool> versionRequest; // nullopt: not this click's concern
};

class ModeSwitchTest : public ::testing::TestWithParam<ModeCase> {};

// Starts from an identified USB module, so that there is something to clear: version text,
// buttons, accepted password and link object. Without that, many of the checks would hold even if
// the click did nothing.
TEST_P(ModeSwitchTest, FieldsButtonsAndLink) {
    const ModeCase& c = GetParam();
    Bench b;
    b.connect();
    // Set by hand, because the fake password repeat never logs in. The click must take it back, as
    // a new connection has to log in afresh.
    b.link.state.passwordAccepted = true;
    const int clearsBefore = b.view.statusClears;
    const int stopsBefore = b.repeat.stops;
    // Emptied so that nullopt afterwards means this click did not touch the field, whatever
    // earlier clicks had set.
    b.view.savePassword.reset();

    (b.manager.*c.click)();
    EXPECT_EQ(b.manager.linkMode(), c.mode);
    EXPECT_EQ(b.view.linkModeIcon, c.modeIcon);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_EQ(b.view.serverFields, c.serverFields);
    EXPECT_EQ(b.view.connectButton, c.connectButton);
    EXPECT_EQ(b.view.disconnectButton, false);
    EXPECT_EQ(b.view.savePassword, c.savePassword);
    EXPECT_TRUE(b.view.version.isEmpty());
    EXPECT_EQ(b.view.buttonsEnabled, false);
    EXPECT_FALSE(b.link.state.passwordAccepted);
    EXPECT_EQ(b.manager.usbLink() != nullptr, c.linkObject);
    EXPECT_EQ(b.manager.connectStatusActive(), c.statusTick);
    if (c.versionRequest) {
        EXPECT_EQ(b.manager.getVersionActive(), *c.versionRequest);
    }
    EXPECT_EQ(b.view.statusClears > clearsBefore, c.clearsStatus);
    if (c.mode == ConnectionManager::LinkMode::Ip) {
        EXPECT_GT(b.repeat.stops, stopsBefore) << "the password repeat ends with the USB link";
    }
}

// The connect button and the USB radio button end in the same mode but are not the same: only the
// radio button also switches off saving the password, and the table requires a stopped identity
// request only for the two radio buttons.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ModeSwitchTest,
    ::testing::Values(ModeCase{"UsbConnect", &ConnectionManager::btnUSBConnectClick,
                               ConnectionManager::LinkMode::Usb, ConnectionView::ModeUsb, false,
                               false, std::nullopt, true, true, true, std::nullopt},
                      ModeCase{"UsbRadio", &ConnectionManager::rbUSBClick,
                               ConnectionManager::LinkMode::Usb, ConnectionView::ModeUsb, false,
                               false, false, true, true, true, false},
                      ModeCase{"IpRadio", &ConnectionManager::rbIPmodeClick,
                               ConnectionManager::LinkMode::Ip, ConnectionView::ModeIp, true, true,
                               true, false, false, true, false}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

// Going through IP mode drops the link and the version, so the module is identified a second time.
// With the click at 5100, the link connects at 6100 and the second request goes out at 10100,
// which makes two with that of connect().
TEST(ConnectionManagerTest, BackToUsbFromIpFindsTheModuleAgain) {
    Bench b;
    b.connect();
    b.manager.rbIPmodeClick();
    b.manager.rbUSBClick();
    const Millis clicked = b.scheduler.now();
    b.advanceTo(clicked + 1000);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    EXPECT_TRUE(b.repeat.running);
    b.advanceTo(clicked + 5100);
    EXPECT_EQ(b.view.version, kIdentityShown);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
    EXPECT_EQ(b.identityRequests().size(), 2u);
}

TEST(ConnectionManagerTest, CommandsGoOnlyOverTheLinkOfTheSelectedMode) {
    Bench b;
    b.connect();
    EXPECT_EQ(b.manager.activeTransport(), b.manager.usbLink());
    b.manager.rbIPmodeClick();
    EXPECT_EQ(b.manager.activeTransport(), nullptr) << "no relay session";
    const std::size_t before = b.sentBlocks.size();
    // A command without a transport must not be kept for later either, or it would reach whatever
    // link comes next. The observer sees the frames that are sent, so an unchanged count shows the
    // drop.
    b.link.sender.sendCommand(cmd::Control, {cmd::FnStopAlarm, 1, 0, 0, 0});
    EXPECT_EQ(b.sentBlocks.size(), before) << "dropped without a link";
}

// The server login: password and serial number checks, the confirmation of a changed password,
// and what a failed or a successful connection leaves behind.
TEST(ConnectionManagerTest, ServerLoginChecksThePasswordAndTheSerialNumber) {
    // Twenty hex digits, the length the login accepts. The table cuts one off and adds one to test
    // both sides of that limit; separators such as the hyphens in the last row do not count.
    const QString good = QStringLiteral("00112233445566778899");
    struct Case {
        QString password;
        QString serial;
        QString line;      // the catalogue text posted, or empty
        Millis pause;      // how long the window waited before it
        QString connected; // "account unit", or empty
    };
    // The account comes from the first two digits of the password. The rows fit this pattern: a 1,
    // then the second digit unless it is F, then the first digit. So 00 gives 100, F0 gives 10f,
    // FF gives 1f and 0F gives 10. The module unit is the last three hex digits of the serial
    // number: "A1-B2-C3" gives 2c3 and "SN 0A7" gives a7, while a single digit or 000 is refused.
    const Case cases[] = {
        {QString(), QStringLiteral("001"), QStringLiteral("lbTXT_GIVE_PASSWORD_FIRST"), 0, {}},
        {QStringLiteral("x1"),
         QStringLiteral("001"),
         QStringLiteral("lbTXT_GIVE_PASSWORD_FIRST"),
         0,
         {}},
        {good.left(19), QStringLiteral("001"), QStringLiteral("lbTXT_INVALID_PWD"), 1000, {}},
        {good + u'0', QStringLiteral("001"), QStringLiteral("lbTXT_INVALID_PWD"), 1000, {}},
        {good, QStringLiteral("7"), QStringLiteral("lbTXT_INVALID_SERIAL_NR"), 500, {}},
        {good, QStringLiteral("000"), QStringLiteral("lbTXT_INVALID_SERIAL_NR"), 500, {}},
        {good, QStringLiteral("SN 0A7"), {}, 0, QStringLiteral("100 a7")},
        {good, QStringLiteral("A1-B2-C3"), {}, 0, QStringLiteral("100 2c3")},
        {QStringLiteral("F0112233445566778899"),
         QStringLiteral("001"),
         {},
         0,
         QStringLiteral("10f 1")},
        {QStringLiteral("FF112233445566778899"),
         QStringLiteral("001"),
         {},
         0,
         QStringLiteral("1f 1")},
        {QStringLiteral("0F-11-22-33-44-55-66-77-88-99"),
         QStringLiteral("001"),
         {},
         0,
         QStringLiteral("10 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.password + u'/' + c.serial).toStdString());
        Bench b;
        b.manager.rbIPmodeClick();
        // The same as the typed password, so the question about a changed password does not come
        // in between.
        b.view.confirmed = c.password;
        b.view.typedPassword = c.password;
        b.view.serial = c.serial;
        const Millis start = b.scheduler.now();
        b.manager.btGPRS_ConnectClick();
        // The click itself lets the virtual clock run during its pause, so the time that has
        // passed is exactly how long the user waited for the message.
        EXPECT_EQ(b.scheduler.now() - start, c.pause);
        EXPECT_EQ(b.view.serverLines, c.line.isEmpty() ? QStringList() : QStringList{c.line});
        if (c.connected.isEmpty()) {
            EXPECT_TRUE(b.relay.connects.isEmpty());
            EXPECT_EQ(b.view.connectButton, true) << "the connect button stays usable";
        } else {
            EXPECT_EQ(b.relay.connects, QStringList{QStringLiteral("relay.example ") + c.connected +
                                                    QStringLiteral(" fee")});
            EXPECT_EQ(b.view.connectButton, false);
            EXPECT_EQ(b.view.disconnectButton, true);
            EXPECT_TRUE(b.manager.connectStatusActive());
        }
    }
}

// With yes, the typed password is turned to upper case, stored and written back to the field, and
// its F0 leads to account 10f. With no, the login still goes ahead, but with the old confirmed
// password and account 100, and the field keeps what was typed.
TEST(ConnectionManagerTest, AChangedServerPasswordIsConfirmedFirst) {
    const QString old = QStringLiteral("00112233445566778899");
    const QString typed = QStringLiteral("f0-11-22-33-44-55-66-77-88-99");
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        Bench b;
        b.manager.rbIPmodeClick();
        b.view.confirmed = old;
        b.view.typedPassword = typed;
        b.view.serial = QStringLiteral("001");
        b.view.confirmAnswer = yes;
        b.manager.btGPRS_ConnectClick();
        EXPECT_EQ(b.view.confirmations, 1);
        EXPECT_EQ(b.view.confirmed, yes ? typed.toUpper() : old);
        EXPECT_EQ(b.view.typedPassword, yes ? typed.toUpper() : typed);
        EXPECT_EQ(b.view.settingsSaved, yes ? 1 : 0);
        EXPECT_EQ(b.relay.connects, QStringList{yes ? QStringLiteral("relay.example 10f 1 fee")
                                                    : QStringLiteral("relay.example 100 1 fee")});
    }
}

TEST(ConnectionManagerTest, AFailedServerConnectionIsUndoneAndASessionIsIdentified) {
    Bench b;
    b.manager.rbIPmodeClick();
    b.view.confirmed = b.view.typedPassword = QStringLiteral("00112233445566778899");
    b.view.serial = QStringLiteral("001");
    b.relay.succeed = false;
    b.manager.btGPRS_ConnectClick();
    // The session is closed even though it never came up, so the next attempt starts from a clean
    // state.
    EXPECT_EQ(b.relay.disconnects, 1);
    EXPECT_EQ(b.view.connectButton, true);
    EXPECT_EQ(b.view.disconnectButton, false);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_EQ(b.view.serverLines, QStringList{QStringLiteral("lbTXT_UNABLE_TO_CONNECT")});
    EXPECT_FALSE(b.manager.connectStatusActive());

    b.relay.succeed = true;
    b.manager.btGPRS_ConnectClick();
    // The first status tick after the connect finds the session connected and goes on as over USB:
    // searching picture, password repeat and identity request. The failed attempt before it
    // started none of these.
    b.scheduler.advance(1000);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    EXPECT_TRUE(b.manager.getVersionActive());
    EXPECT_EQ(b.repeat.starts, 1);

    b.manager.btGPRS_DisconnectClick();
    EXPECT_FALSE(b.relay.connected);
    EXPECT_EQ(b.view.connectButton, true);
    EXPECT_EQ(b.view.buttonsEnabled, false);
}

// The user goes over to USB while the server connect waits: the connect ends as cancelled,
// and the USB mode keeps its buttons and its link picture.
TEST(ConnectionManagerTest, SwitchingToUsbDuringTheServerConnectCancelsIt) {
    Bench b;
    b.manager.rbIPmodeClick();
    b.view.confirmed = b.view.typedPassword = QStringLiteral("00112233445566778899");
    b.view.serial = QStringLiteral("0A7");
    b.relay.scheduler = &b.scheduler;
    b.relay.waitMs = 20000;
    // Fires inside the click below, while the fake relay is running the scheduler. The mode
    // therefore changes in the middle of btGPRS_ConnectClick(), which must not act on the IP mode
    // once the connect returns.
    auto toUsb = b.scheduler.createTimer(
        2000, [&] { b.manager.rbUSBClick(); }, true);
    toUsb->start();
    const Millis start = b.scheduler.now();
    b.manager.btGPRS_ConnectClick();
    // The relay would have waited 20000 ms. The disconnect made by the mode switch ends the wait
    // at 2000.
    EXPECT_EQ(b.scheduler.now() - start, 2000) << "ended by the switch";
    EXPECT_EQ(b.manager.linkMode(), ConnectionManager::LinkMode::Usb);
    EXPECT_TRUE(b.view.serverLines.isEmpty()) << "no failure line";
    EXPECT_EQ(b.view.connectButton, false) << "no Connect in USB mode";
    EXPECT_EQ(b.view.disconnectButton, false);
    EXPECT_FALSE(b.relay.connected) << "no relay session beside the USB link";
    EXPECT_EQ(b.manager.activeTransport(), b.manager.usbLink());
    // The USB link finds the module and identifies it; the picture follows the USB link.
    b.scheduler.advance(6000);
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconOk);
    EXPECT_EQ(b.view.version, kIdentityShown);
}

// A session that the relay or the network ends leaves the IP mode's disconnected state, from
// which the user can connect again; in USB mode such a report changes nothing.
TEST(ConnectionManagerTest, ALostRelaySessionLeavesTheDisconnectedState) {
    Bench b;
    b.manager.rbIPmodeClick();
    b.view.confirmed = b.view.typedPassword = QStringLiteral("00112233445566778899");
    b.view.serial = QStringLiteral("0A7");
    b.manager.btGPRS_ConnectClick();
    b.scheduler.advance(1000);
    ASSERT_EQ(b.view.usbIcon, ConnectionView::IconSearching);
    ASSERT_TRUE(b.manager.getVersionActive());
    // The fake relay has no transport and no identity can arrive, so an identified module is set
    // up by hand. The checks after the loss need something to clear.
    b.view.version = kIdentityShown;
    b.view.buttonsEnabled = true;

    ASSERT_TRUE(b.relay.onLost) << "the manager listens for a lost session";
    // The session is already down when the report arrives, so the manager finds it disconnected if
    // it asks during the callback.
    b.relay.connected = false;
    b.relay.onLost();
    EXPECT_EQ(b.view.connectButton, true);
    EXPECT_EQ(b.view.disconnectButton, false);
    EXPECT_EQ(b.view.buttonsEnabled, false);
    EXPECT_TRUE(b.view.version.isEmpty());
    EXPECT_EQ(b.view.usbIcon, ConnectionView::IconNone);
    EXPECT_FALSE(b.manager.getVersionActive());
    EXPECT_FALSE(b.repeat.running);

    Bench usb;
    usb.connect();
    // Called on a bench in USB mode, where the report concerns a link that is not in use. The
    // identified USB module must stay as it is.
    usb.relay.onLost();
    EXPECT_EQ(usb.view.usbIcon, ConnectionView::IconOk);
    EXPECT_EQ(usb.view.buttonsEnabled, true);
}

struct TypeNameCase {
    const char* identity;
    const char* name;
};

class ModuleTypeNameTest : public ::testing::TestWithParam<TypeNameCase> {};

// Tests the naming function by itself, without a bench, on full identities as well as on
// fragments.
TEST_P(ModuleTypeNameTest, Name) {
    EXPECT_EQ(moduleTypeName(QString::fromLatin1(GetParam().identity)),
              QString::fromLatin1(GetParam().name))
        << GetParam().identity;
}

// A match may stand anywhere in the text, so "GPRS LOCKR v2" needs no field separators. GSM is
// tried before GPRS for a Zalvo, which makes "GSM-GPRS Zalvo" a "GSM Zalvo". Text that matches no
// row, including an empty one, falls back to "GPRS Velorin".
INSTANTIATE_TEST_SUITE_P(
    Identities, ModuleTypeNameTest,
    ::testing::Values(TypeNameCase{"GSM;DUOCOM;KEBO;GSM DUOCOM v1.2", "GSM Duocom"},
                      TypeNameCase{"GPRS LOCKR v2", "GPRS Lockr"},
                      TypeNameCase{"LOCKR DUOCOM", "GSM Duocom"}, // the first row wins
                      TypeNameCase{"GSM Zalvo2", "GSM Zalvo"},
                      TypeNameCase{"GSM-GPRS Zalvo", "GSM Zalvo"},
                      TypeNameCase{"GPRS Zalvo3", "GPRS Zalvo"},
                      TypeNameCase{"GPRS Velorin", "GPRS Velorin"},
                      TypeNameCase{"zalvo gsm duocom", "GPRS Velorin"}, // case-sensitive
                      TypeNameCase{"", "GPRS Velorin"}));

} // namespace
