/*
 * Runs the USB link against a fake driver, a recording reporter and a virtual clock. The link
 * searches the driver's device list once a second, takes the first device whose description
 * matches, then either opens it or takes over a handle that is already open. After that the search
 * stops, and received bytes flow from the driver's ready handler through the link to the receiver.
 * The fake keeps its records per handle, so the tests can follow one handle through opening,
 * closing, reopening and takeover.
 */
#include <TCommunicator.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace zalvo;

namespace {

// A programmable D2XX library: a device list, open failures, list statuses and bytes to read;
// it records every call that matters to the link.
class FakeFtdiDriver final : public FtdiDriver {
public:
    struct Device {
        std::uint32_t locationId;
        QByteArray description;
    };
    // The fields from wordLength on start at -1 because 0 is a real setting for some of them: a
    // call that was left out stays different from one that set 0.
    struct Settings {
        std::uint32_t readTimeout = 0, writeTimeout = 0, baud = 0;
        int wordLength = -1, stopBits = -1, parity = -1, flow = -1, xon = -1, xoff = -1;
        bool operator==(const Settings&) const = default;
    };

    std::vector<Device> devices;
    FtStatus createStatus = ft::Ok;
    FtStatus getStatus = ft::Ok;
    int openFailures = 0; // the next this many opens fail; negative: all fail
    QString deniedPath;   // what a failed open reports as the node it may not open
    FtStatus writeStatus = ft::Ok;
    // One read hands out at most this many bytes, so a longer burst arrives whole only if the link
    // keeps reading.
    std::size_t readChunk = 7;

    int createCalls = 0;
    // Failed opens are recorded too, which lets the tests count retries.
    std::vector<std::uint32_t> openAttempts;
    std::vector<FtHandle> closed;
    // Closing removes a handle from this map only; its settings, handlers and written bytes stay
    // for later comparison.
    std::map<FtHandle, std::uint32_t> open; // handle -> location
    std::map<FtHandle, Settings> settings;
    std::map<FtHandle, std::deque<std::uint8_t>> incoming;
    std::map<FtHandle, std::vector<std::uint8_t>> written;
    std::map<FtHandle, std::function<void()>> ready;
    std::map<FtHandle, std::function<void()>> lost;

    FtStatus createDeviceInfoList(std::uint32_t& count) override {
        ++createCalls;
        count = createStatus == ft::Ok ? static_cast<std::uint32_t>(devices.size()) : 0;
        return createStatus;
    }
    // On failure neither the list nor the count is touched.
    FtStatus getDeviceInfoList(std::vector<FtdiDeviceInfo>& list, std::uint32_t& count) override {
        if (getStatus != ft::Ok)
            return getStatus;
        list.clear();
        for (const Device& d : devices) {
            FtdiDeviceInfo info{d.locationId, d.description, 0};
            // A device that is open is listed with its handle, any other with 0. This is how a new
            // link can find a handle that an earlier one left open.
            for (const auto& [handle, location] : open) {
                if (location == d.locationId)
                    info.handle = handle;
            }
            list.push_back(info);
        }
        count = static_cast<std::uint32_t>(list.size());
        return ft::Ok;
    }
    // A failed open leaves the handle at 0. The denied path is cleared on entry, so it only ever
    // describes the latest attempt.
    FtStatus openByLocation(std::uint32_t locationId, FtHandle& handle) override {
        openAttempts.push_back(locationId);
        handle = 0;
        lastDenied_.clear();
        if (openFailures != 0) {
            // Only a positive count runs down: with 2 the third open succeeds, while -1 stays as
            // it is and fails for good.
            if (openFailures > 0)
                --openFailures;
            lastDenied_ = deniedPath;
            return ft::DeviceNotOpened;
        }
        // Numbers are not reused within one driver, so a reopened device can be told from its
        // first opening by the handle.
        handle = nextHandle_++;
        open[handle] = locationId;
        settings[handle] = {};
        return ft::Ok;
    }
    // This and the setters below take any handle and create its record on first use, so an empty
    // settings map proves that none of them was called.
    FtStatus setTimeouts(FtHandle h, std::uint32_t readMs, std::uint32_t writeMs) override {
        settings[h].readTimeout = readMs;
        settings[h].writeTimeout = writeMs;
        return ft::Ok;
    }
    FtStatus setBaudRate(FtHandle h, std::uint32_t baud) override {
        settings[h].baud = baud;
        return ft::Ok;
    }
    FtStatus setDataCharacteristics(FtHandle h, std::uint8_t wordLength, std::uint8_t stopBits,
                                    std::uint8_t parity) override {
        settings[h].wordLength = wordLength;
        settings[h].stopBits = stopBits;
        settings[h].parity = parity;
        return ft::Ok;
    }
    FtStatus setFlowControl(FtHandle h, std::uint16_t flow, std::uint8_t xon,
                            std::uint8_t xoff) override {
        settings[h].flow = flow;
        settings[h].xon = xon;
        settings[h].xoff = xoff;
        return ft::Ok;
    }
    // An empty queue is no error: the call returns Ok with got at 0, which tells the reader that
    // everything has been fetched.
    FtStatus read(FtHandle h, std::uint8_t* buffer, std::uint32_t size,
                  std::uint32_t& got) override {
        got = 0;
        if (!open.count(h))
            return ft::InvalidHandle;
        auto& queue = incoming[h];
        while (got < size && got < readChunk && !queue.empty()) {
            buffer[got++] = queue.front();
            queue.pop_front();
        }
        return ft::Ok;
    }
    // A write takes either the whole buffer or nothing. An unknown handle is reported ahead of the
    // status the test has set.
    FtStatus write(FtHandle h, const std::uint8_t* buffer, std::uint32_t size,
                   std::uint32_t& done) override {
        done = 0;
        if (!open.count(h) || writeStatus != ft::Ok)
            return open.count(h) ? writeStatus : ft::InvalidHandle;
        written[h].insert(written[h].end(), buffer, buffer + size);
        done = size;
        return ft::Ok;
    }
    // The call is recorded even for a handle that isn't open, so a needless close would show up in
    // the list.
    FtStatus close(FtHandle h) override {
        closed.push_back(h);
        return open.erase(h) ? ft::Ok : ft::InvalidHandle;
    }
    // An empty function takes the handler away again, and arrive() then leaves the bytes queued.
    void setReadyReadHandler(FtHandle h, std::function<void()> handler) override {
        ready[h] = std::move(handler);
    }
    void setLostHandler(FtHandle h, std::function<void()> handler) override {
        lost[h] = std::move(handler);
    }

    // Bytes arrive on the line of `h` and the driver says so.
    void arrive(FtHandle h, const std::vector<std::uint8_t>& bytes) {
        // The bytes must be queued before the handler runs, because the link reads them from
        // inside that call.
        incoming[h].insert(incoming[h].end(), bytes.begin(), bytes.end());
        if (ready[h])
            ready[h]();
    }

    // What a correctly configured handle must look like. The zeros for xon and xoff count as well,
    // since an unset field would be -1.
    static Settings linkSettings() {
        Settings s;
        s.readTimeout = 2;
        s.writeTimeout = 50;
        s.baud = 19200;
        s.wordLength = 8;
        s.stopBits = ft::StopBits1;
        s.parity = ft::ParityNone;
        s.flow = ft::FlowNone;
        s.xon = 0;
        s.xoff = 0;
        return s;
    }

    QString deniedDevicePath() const override { return lastDenied_; }

private:
    FtHandle nextHandle_ = 100;
    QString lastDenied_;
};

// The two kinds of report are kept apart, so a test can see that a denied access is not also shown
// as a device error.
class RecordingReporter final : public DeviceErrorReporter {
public:
    void showDeviceError(const QString& text) override { texts.push_back(text); }
    void showAccessDenied(const QString& devicePath) override { denied.push_back(devicePath); }
    std::vector<QString> texts;
    std::vector<QString> denied;
};

const QByteArray kModule = QByteArrayLiteral("KEBO USB DEVICE");

// Links are locals of the tests and hold references to these members, so they are gone before the
// fixture is. Tests that loop over rows assign a new driver in place, once the previous row's link
// has been destroyed.
class TCommunicatorTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    FakeFtdiDriver driver;
    FtdiDeviceList deviceList;
    RecordingReporter reporter;
    std::vector<std::uint8_t> received;

    // Without a description the link looks for kModule.
    std::unique_ptr<TCommunicator> create(QByteArray description = {}) {
        auto link = std::make_unique<TCommunicator>(driver, deviceList, scheduler, &reporter,
                                                    TCommunicator::kBaudRate, description);
        // Bytes from successive links in one test add up in the same vector unless the test clears
        // it.
        link->setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
            received.insert(received.end(), bytes, bytes + count);
        });
        return link;
    }
};

TEST_F(TCommunicatorTest, NoDeviceSearchesEverySecondQuietly) {
    auto link = create();
    EXPECT_EQ(link->deviceDescription(), kModule);
    scheduler.advance(999);
    EXPECT_EQ(driver.createCalls, 0) << "the first search runs a second after creation";
    for (int second = 1; second <= 5; ++second) {
        // The clock stands at 1999 ms after the first step and has passed the search at 1000 once;
        // each further step adds one more.
        scheduler.advance(1000);
        EXPECT_EQ(driver.createCalls, second + 0);
    }
    EXPECT_FALSE(link->isConnected());
    EXPECT_TRUE(link->refreshTimerActive());
    EXPECT_EQ(link->locationId(), -1);
    // Before a device is found the handle is -1, whereas 0 stands for a device that was taken but
    // isn't open.
    EXPECT_EQ(link->deviceHandle(), -1);
    EXPECT_TRUE(reporter.texts.empty());
    EXPECT_TRUE(driver.openAttempts.empty());
    const std::uint8_t frame[18] = {'{'};
    EXPECT_EQ(link->write(frame, 18), 0);
}

TEST_F(TCommunicatorTest, FirstMatchingDeviceInListOrderIsTaken) {
    driver.devices = {
        {0x01100000, "FT232R USB UART"}, {0x01200000, kModule}, {0x01300000, kModule}};
    auto link = create();
    scheduler.advance(1000);
    ASSERT_TRUE(link->isConnected());
    EXPECT_EQ(driver.openAttempts, std::vector<std::uint32_t>{0x01200000});
    // The location reads 0 while the link is open; closeLink() puts the real one there.
    EXPECT_EQ(link->locationId(), 0);
    EXPECT_EQ(link->deviceHandle(), 100);
    EXPECT_FALSE(link->refreshTimerActive());
    EXPECT_EQ(driver.settings[100], FakeFtdiDriver::linkSettings());
    scheduler.advance(10'000);
    EXPECT_EQ(driver.createCalls, 1) << "no search once connected";
    EXPECT_EQ(driver.openAttempts.size(), 1u);
}

TEST_F(TCommunicatorTest, DescriptionMustMatchExactly) {
    struct Row {
        QByteArray description;
        bool taken;
    };
    const Row rows[] = {
        {"Kebo USB Device", false},
        {"kebo usb device", false},
        {"KEBO USB DEVICE ", false},
        {"KEBO USB", false},
        {QByteArray("KEBO USB DEVICE\0junk", 20), true}, // read up to the first zero byte
        {kModule, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description.toStdString());
        driver = FakeFtdiDriver{};
        driver.devices = {{0x01200000, row.description}};
        auto link = create();
        // Three searches run in this time, so a description that doesn't match is passed over
        // repeatedly without an open.
        scheduler.advance(3000);
        EXPECT_EQ(link->isConnected(), row.taken);
        EXPECT_EQ(driver.openAttempts.size(), row.taken ? 1u : 0u);
        EXPECT_EQ(link->refreshTimerActive(), !row.taken);
    }
}

TEST_F(TCommunicatorTest, OtherDescriptionCanBeAskedFor) {
    driver.devices = {{0x01200000, kModule}, {0x01300000, "DEMO MODULE"}};
    auto link = create("DEMO MODULE");
    scheduler.advance(1000);
    EXPECT_TRUE(link->isConnected());
    // The usual module comes first in the list and must still be skipped.
    EXPECT_EQ(driver.openAttempts, std::vector<std::uint32_t>{0x01300000});
}

TEST_F(TCommunicatorTest, OpenRetriesUpToSixTimes) {
    struct Row {
        int failures;
        std::size_t attempts;
        bool opened;
    };
    // One search makes up to six attempts: five failures still leave the sixth to succeed, while
    // six use them up.
    const Row rows[] = {{0, 1, true}, {1, 2, true}, {5, 6, true}, {6, 6, false}, {-1, 6, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failures);
        driver = FakeFtdiDriver{};
        driver.devices = {{0x01200000, kModule}};
        driver.openFailures = row.failures;
        auto link = create();
        scheduler.advance(1000);
        EXPECT_EQ(driver.openAttempts.size(), row.attempts);
        for (std::uint32_t location : driver.openAttempts)
            EXPECT_EQ(location, 0x01200000u);
        EXPECT_TRUE(link->isConnected()) << "taken, whether or not it opened";
        EXPECT_FALSE(link->refreshTimerActive());
        const std::uint8_t frame[18] = {'{', 1, 2, 3};
        if (row.opened) {
            EXPECT_EQ(link->write(frame, 18), 18);
            // The driver is new for this row and only one open succeeded, so the first entry is
            // the link's handle.
            EXPECT_EQ(driver.settings.begin()->second, FakeFtdiDriver::linkSettings());
        } else {
            // The link counts as connected although nothing was opened, so callers see the failure
            // only in the handle of 0 and in writes that return 0.
            EXPECT_EQ(link->deviceHandle(), 0);
            EXPECT_EQ(link->write(frame, 18), 0);
            EXPECT_EQ(link->writeFrame(LinkFrame{}), 0);
            EXPECT_TRUE(driver.settings.empty()) << "nothing configured on a failed open";
            scheduler.advance(5000);
            EXPECT_EQ(driver.openAttempts.size(), row.attempts) << "no retry later";
        }
    }
}

TEST_F(TCommunicatorTest, AdapterThisUserMayNotOpenIsNamedOnce) {
    // The module is plugged in, but its node is not open to this user (no udev rule, not in
    // dialout): the user is told once per link, instead of a silent "no module".
    struct Row {
        const char* name;
        int failures;
        QString deniedPath;
        std::vector<QString> reported;
    };
    const QString node = QStringLiteral("/dev/ttyUSB3");
    // The denial is reported only after the attempts are used up. In the second row two attempts
    // are denied and the third opens, so nothing is shown.
    const Row rows[] = {
        {"denied at every attempt", -1, node, {node}},
        {"denied, then opened at a later attempt", 2, node, {}},
        {"failed for another reason", -1, QString(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        driver = FakeFtdiDriver{};
        reporter = RecordingReporter{};
        driver.devices = {{0x01200000, kModule}};
        driver.openFailures = row.failures;
        driver.deniedPath = row.deniedPath;
        auto link = create();
        scheduler.advance(1000);
        EXPECT_EQ(reporter.denied, row.reported);
        EXPECT_TRUE(reporter.texts.empty()) << "not reported as a device error as well";
        link->openLink(); // the connection manager's later tries on the same link
        scheduler.advance(5000);
        EXPECT_EQ(reporter.denied, row.reported) << "once per link object";
    }
    // A new link object (the device plugged in again) tells it again.
    driver = FakeFtdiDriver{};
    reporter = RecordingReporter{};
    driver.devices = {{0x01200000, kModule}};
    // No open ever succeeds here, so the second link finds no handle to take over and goes through
    // the denied attempts itself.
    driver.openFailures = -1;
    driver.deniedPath = node;
    for (int links = 1; links <= 2; ++links) {
        // Each pass destroys its link at the end while the reporter lives on, so the count goes 1,
        // 2.
        auto link = create();
        scheduler.advance(1000);
        EXPECT_EQ(reporter.denied.size(), static_cast<std::size_t>(links));
    }
}

TEST(DeviceErrorsTest, AccessDeniedTextSaysWhatToDo) {
    const QString text = accessDeniedText(QStringLiteral("/dev/ttyUSB0"));
    for (const char* part :
         {"/dev/ttyUSB0", "KEBO USB DEVICE", "permission denied", "dialout", "70-zalvo3.rules",
          "/etc/udev/rules.d/", "udevadm control --reload", "udevadm trigger", "gprs-zalvo3"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
    EXPECT_FALSE(text.contains(u'\n')) << "one line on stderr";

    // A reporter without a text of its own shows it as a device error.
    struct PlainReporter final : DeviceErrorReporter {
        void showDeviceError(const QString& shown) override { texts.push_back(shown); }
        std::vector<QString> texts;
    } plain;
    plain.showAccessDenied(QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(plain.texts, std::vector<QString>{text});
}

TEST_F(TCommunicatorTest, CloseThenOpenReopensTheSameDevice) {
    driver.devices = {{0x01100000, "OTHER"}, {0x01200000, kModule}};
    auto link = create();
    scheduler.advance(1000);
    ASSERT_TRUE(link->isConnected());
    const FtHandle first = link->deviceHandle();

    EXPECT_EQ(link->closeLink(), 0);
    EXPECT_EQ(driver.closed, std::vector<FtHandle>{first});
    EXPECT_FALSE(link->isConnected());
    EXPECT_EQ(link->deviceHandle(), 0);
    // The location is kept on closing because openLink() needs it to find the same device again.
    EXPECT_EQ(link->locationId(), 0x01200000);
    const std::uint8_t frame[18] = {'{'};
    EXPECT_EQ(link->write(frame, 18), 0);

    // Reopening happens within the call: the clock isn't advanced, so no search takes part.
    link->openLink();
    ASSERT_TRUE(link->isConnected());
    EXPECT_EQ(driver.openAttempts, (std::vector<std::uint32_t>{0x01200000, 0x01200000}));
    const FtHandle second = link->deviceHandle();
    EXPECT_NE(second, first);
    // The new handle starts with blank settings, so equality shows that the link configured it
    // again.
    EXPECT_EQ(driver.settings[second], driver.settings[first]);
    EXPECT_EQ(driver.settings[second], FakeFtdiDriver::linkSettings());
    EXPECT_EQ(link->locationId(), 0);
    EXPECT_EQ(link->write(frame, 18), 18);
    // Reading goes on over the new handle.
    driver.arrive(second, {1, 2, 3});
    EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 2, 3}));
    // Opening again while open does nothing.
    link->openLink();
    EXPECT_EQ(driver.openAttempts.size(), 2u);
}

TEST_F(TCommunicatorTest, NewObjectTakesOverTheOpenHandle) {
    driver.devices = {{0x01200000, kModule}};
    auto link = create();
    scheduler.advance(1000);
    ASSERT_TRUE(link->isConnected());
    const FtHandle handle = link->deviceHandle();
    // The driver still lists the device with its open handle, which the next link relies on.
    link.reset(); // destroyed without CloseLink
    EXPECT_TRUE(driver.closed.empty()) << "destroying does not close the device";
    // A handler left behind would call into a destroyed object at the next arrival.
    EXPECT_FALSE(driver.ready[handle]) << "the old object no longer reads";

    // Filled directly instead of through arrive(), so no ready call announces these bytes; the new
    // link has to fetch them itself when it takes the handle over.
    driver.incoming[handle] = {9, 8, 7}; // arrived while nobody was reading
    received.clear();
    auto next = create();
    scheduler.advance(1000);
    EXPECT_TRUE(next->isConnected());
    EXPECT_EQ(next->deviceHandle(), handle);
    EXPECT_EQ(driver.openAttempts.size(), 1u) << "taken over, not opened again";
    EXPECT_FALSE(next->refreshTimerActive());
    EXPECT_EQ(received, (std::vector<std::uint8_t>{9, 8, 7}));
    driver.arrive(handle, {6});
    EXPECT_EQ(received, (std::vector<std::uint8_t>{9, 8, 7, 6}));
    const std::uint8_t frame[18] = {'{'};
    EXPECT_EQ(next->write(frame, 18), 18);

    // Closing the taken-over handle remembers its location for a reopen.
    next->closeLink();
    EXPECT_EQ(driver.closed, std::vector<FtHandle>{handle});
    // This link never opened the device itself, so the location can't come from an open of its
    // own.
    EXPECT_EQ(next->locationId(), 0x01200000);
    next->openLink();
    EXPECT_TRUE(next->isConnected());
    EXPECT_EQ(driver.openAttempts.size(), 2u);
}

TEST_F(TCommunicatorTest, ListErrorsAreShownAndTheSearchGoesOn) {
    struct Row {
        FtStatus createStatus, getStatus;
        const char* text;
    };
    // Errors of either list call are named after that call. Status 18 has no text, yet an empty
    // one is still reported.
    const Row rows[] = {
        {ft::Ok, ft::DeviceNotFound, "FT_GetDeviceInfoList - Device not found..."},
        {ft::IoError, ft::Ok, "FT_CreateDeviceInfoList - General IO error..."},
        {ft::Ok, 18, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        driver = FakeFtdiDriver{};
        reporter.texts.clear();
        driver.devices = {{0x01200000, kModule}};
        driver.createStatus = row.createStatus;
        driver.getStatus = row.getStatus;
        auto link = create();
        scheduler.advance(1000);
        ASSERT_EQ(reporter.texts.size(), 1u);
        EXPECT_EQ(reporter.texts[0], QString::fromLatin1(row.text));
        EXPECT_FALSE(link->isConnected());
        EXPECT_TRUE(link->refreshTimerActive());
        // A failed search leaves the timer running, so the same error is reported again a second
        // later.
        scheduler.advance(1000);
        EXPECT_EQ(reporter.texts.size(), 2u) << "one box a second";
        EXPECT_EQ(driver.createCalls, 2);
        // The driver recovers: the next search takes the device.
        driver.createStatus = ft::Ok;
        driver.getStatus = ft::Ok;
        scheduler.advance(1000);
        EXPECT_TRUE(link->isConnected());
        EXPECT_EQ(reporter.texts.size(), 2u);
    }
}

TEST_F(TCommunicatorTest, DeviceAttachedLaterIsFoundAtTheNextSearch) {
    auto link = create();
    scheduler.advance(1000);
    EXPECT_FALSE(link->isConnected());
    driver.devices = {{0x01200000, kModule}};
    scheduler.advance(1000);
    EXPECT_TRUE(link->isConnected());
}

TEST_F(TCommunicatorTest, ReceivedBytesReachTheReceiverInOrder) {
    driver.devices = {{0x01200000, kModule}};
    auto link = create();
    scheduler.advance(1000);
    ASSERT_TRUE(link->isConnected());
    const FtHandle h = link->deviceHandle();
    std::vector<std::uint8_t> expected;
    // Bursts grow from 1 to 58 bytes, and at 7 bytes a read the last one takes nine reads. The
    // values count on across bursts, wrapping at 256, so a lost or swapped byte shows.
    for (int burst = 0; burst < 20; ++burst) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < burst * 3 + 1; ++i)
            bytes.push_back(static_cast<std::uint8_t>(expected.size() + bytes.size()));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        driver.arrive(h, bytes);
    }
    EXPECT_EQ(received, expected);
    // A large burst is drained completely, in reads of the buffer's size.
    driver.readChunk = 100000;
    std::vector<std::uint8_t> big(10000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    received.clear();
    driver.arrive(h, big);
    EXPECT_EQ(received, big);
}

TEST_F(TCommunicatorTest, WritesGoOutWholeAndFailuresReturnZero) {
    driver.devices = {{0x01200000, kModule}};
    auto link = create();
    scheduler.advance(1000);
    LinkFrame frame{};
    // Bytes 1 to 18 all differ, so a changed order or a missing byte would be noticed.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(link->writeFrame(frame), 18);
    EXPECT_EQ(driver.written[link->deviceHandle()],
              std::vector<std::uint8_t>(frame.begin(), frame.end()));
    driver.writeStatus = ft::IoError;
    EXPECT_EQ(link->writeFrame(frame), 0);
    EXPECT_EQ(link->write(frame.data(), 0), 0);
    EXPECT_EQ(link->write(frame.data(), -5), 0);
}

TEST_F(TCommunicatorTest, LostDeviceIsReported) {
    driver.devices = {{0x01200000, kModule}};
    auto link = create();
    int lost = 0;
    // The callback is set before any device is found and must still be reached through the handler
    // the link registers later.
    link->setOnLost([&] { ++lost; });
    scheduler.advance(1000);
    // Calling an empty function would throw, so the test stops here if no handler was registered.
    ASSERT_TRUE(driver.lost[link->deviceHandle()]);
    driver.lost[link->deviceHandle()]();
    EXPECT_EQ(lost, 1);
}

} // namespace
