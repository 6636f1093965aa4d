/*
 * Tests the simulated USB driver from two sides: through the program's own communicator and link,
 * and by calling the driver directly as the communicator would. Everything runs on a virtual
 * clock, so what the driver puts off happens only when a test advances the scheduler or runs what
 * is due. That lets the tests look at the state before and after such an event. They cover reading
 * blocks, the life of a handle, the moment at which data is announced, unplugging and replugging,
 * and building the driver from a configuration.
 */
#include "SimBench.h"

#include <SimulatedFtdiDriver.h>

#include <DefaultModuleImage.h>
#include <ModuleIdentity.h>
#include <TCommunicator.h>

namespace zalvo::sim::test {
namespace {

// The program's USB link on the demo-mode driver, all on a virtual clock.
struct DemoLink {
    DemoLink()
        : driver(scheduler, testLinkKey(), SimBench::quietFirmware(), LineOptions::instant()),
          link(scheduler, testLinkKey()) {
        // Asks for the communicator at each call, so the link follows when comm is replaced and
        // gets null while there is none.
        link.sender.setTransportSelector([this]() -> Transport* { return comm.get(); });
    }
    void startUsbLink() {
        // The new communicator is built before the assignment frees an old one, so reset comm
        // before calling this a second time.
        comm = std::make_unique<TCommunicator>(driver, devices, scheduler, nullptr);
        comm->setReceiver(
            [this](const std::uint8_t* b, std::size_t n) { link.decoder.receive(b, n); });
        comm->setOnLost([this] { ++lost; });
        // Goes just past one refresh period, so that the communicator has looked for the device
        // and opened it.
        scheduler.advance(TCommunicator::kRefreshMs + 10);
    }

    VirtualScheduler scheduler;
    SimulatedFtdiDriver driver;
    LinkCore link;
    FtdiDeviceList devices;
    // Declared after the driver, the scheduler and the device list, so it is destroyed while they
    // still exist.
    std::unique_ptr<TCommunicator> comm;
    int lost = 0;
};

TEST(SimulatedFtdiDriver, TheProgramsUsbLinkFindsAndReadsTheModule) {
    DemoLink demo;
    demo.startUsbLink();
    ASSERT_TRUE(demo.comm->isConnected());
    ASSERT_GT(demo.comm->deviceHandle(), 0);

    const auto identity = readModuleBlock(demo.link, cmd::IdentityBlock, 15, 3);
    ASSERT_TRUE(identity);
    const auto text = composeModuleIdentity(*identity);
    ASSERT_TRUE(text);
    EXPECT_TRUE(isCompatibleModule(*text));

    // The identity was read without a login; for the ordinary block below the login is switched
    // off instead of being carried out.
    demo.driver.firmware().setLoginRequired(false);
    // The read returns an optional, so a failed read compares unequal and fails here too.
    EXPECT_EQ(readModuleBlock(demo.link, 0, 15, 3), imageBlock(buildDefaultModuleImage(), 0));
}

TEST(SimulatedFtdiDriver, KeepsHandlesAsD2xxDoes) {
    VirtualScheduler scheduler;
    SimulatedFtdiDriver driver(scheduler, testLinkKey(), SimBench::quietFirmware(),
                               LineOptions::instant());
    std::uint32_t count = 0;
    std::vector<FtdiDeviceInfo> list;
    ASSERT_EQ(driver.createDeviceInfoList(count), ft::Ok);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(driver.getDeviceInfoList(list, count), ft::Ok);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].description, QByteArray("KEBO USB DEVICE"));
    EXPECT_EQ(list[0].locationId, SimulatedFtdiDriver::kLocationId);
    // A device that is not open is listed with handle 0.
    EXPECT_EQ(list[0].handle, 0);

    FtHandle handle = 0, second = 0;
    EXPECT_EQ(driver.openByLocation(SimulatedFtdiDriver::kLocationId + 1, second),
              ft::DeviceNotFound);
    ASSERT_EQ(driver.openByLocation(SimulatedFtdiDriver::kLocationId, handle), ft::Ok);
    EXPECT_NE(handle, 0);
    // The device can be open only once. The refused call must leave its handle at 0, so nobody can
    // take it for a valid one.
    EXPECT_EQ(driver.openByLocation(SimulatedFtdiDriver::kLocationId, second), ft::DeviceNotOpened);
    EXPECT_EQ(second, 0);
    // The list is a snapshot, so it has to be fetched again to show the change.
    driver.getDeviceInfoList(list, count);
    EXPECT_EQ(list[0].handle, handle);

    EXPECT_EQ(driver.close(handle), ft::Ok);
    // The first close ends the handle for good: closing it again, reading and writing must all be
    // refused.
    EXPECT_EQ(driver.close(handle), ft::InvalidHandle);
    driver.getDeviceInfoList(list, count);
    EXPECT_EQ(list[0].handle, 0);
    std::uint32_t got = 0, written = 0;
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(driver.read(handle, buffer, 4, got), ft::InvalidHandle);
    EXPECT_EQ(driver.write(handle, buffer, 4, written), ft::InvalidHandle);
}

TEST(SimulatedFtdiDriver, ReadyReadComesFromTheSchedulerNotFromInsideWrite) {
    VirtualScheduler scheduler;
    SimulatedFtdiDriver driver(scheduler, testLinkKey(), SimBench::quietFirmware(),
                               LineOptions::instant());
    LinkCore link(scheduler, testLinkKey());
    FtHandle handle = 0;
    ASSERT_EQ(driver.openByLocation(SimulatedFtdiDriver::kLocationId, handle), ft::Ok);
    // True only while write() runs, so the handler can tell whether it was called from inside it.
    bool writing = false;
    int readyCalls = 0, readyDuringWrite = 0;
    std::vector<std::uint8_t> received;
    driver.setReadyReadHandler(handle, [&] {
        ++readyCalls;
        readyDuringWrite += writing ? 1 : 0;
        std::uint8_t buffer[256];
        std::uint32_t got = 0;
        // Reads until nothing is left, because one call of the handler may stand for more bytes
        // than the buffer holds.
        while (driver.read(handle, buffer, sizeof buffer, got) == ft::Ok && got > 0)
            received.insert(received.end(), buffer, buffer + got);
    });
    // The request is built by hand and LinkCore lends only its cipher, so neither its sender nor
    // its decoder affects the timing.
    const LinkFrame frame =
        frameBlock(link.encrypt,
                   CommandBlock::shortForm(cmd::ReadBlock, 0, {0, 0, 0, cmd::IdentityBlock, 0x40}));
    std::uint32_t written = 0;
    writing = true;
    ASSERT_EQ(driver.write(handle, frame.data(), frame.size(), written), ft::Ok);
    writing = false;
    EXPECT_EQ(written, 18u);
    // The data may not be announced before the clock has moved, even though the line itself is
    // instant.
    EXPECT_EQ(readyCalls, 0);
    scheduler.advance(10);
    EXPECT_GT(readyCalls, 0);
    EXPECT_EQ(readyDuringWrite, 0);
    // The answer is counted in whole frames, 7 x 18 = 126 bytes, and is not decoded.
    EXPECT_EQ(received.size(), 7u * 18);
}

TEST(SimulatedFtdiDriver, UnplugAndReplug) {
    DemoLink demo;
    demo.startUsbLink();
    const FtHandle handle = demo.comm->deviceHandle();
    ASSERT_GT(handle, 0);

    demo.driver.unplug();
    EXPECT_EQ(demo.lost, 0); // reported from the scheduler, not inside unplug()
    demo.scheduler.runDue();
    EXPECT_EQ(demo.lost, 1);
    // Starts at 7 so that the 0 expected below can only come from the driver.
    std::uint32_t count = 7, got = 0, written = 0;
    std::uint8_t buffer[18] = {};
    std::vector<FtdiDeviceInfo> list;
    demo.driver.createDeviceInfoList(count);
    demo.driver.getDeviceInfoList(list, count);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(list.empty());
    // The handle was never closed, so the error is that of a lost device and not InvalidHandle as
    // after close().
    EXPECT_EQ(demo.driver.read(handle, buffer, 18, got), ft::IoError);
    EXPECT_EQ(demo.driver.write(handle, buffer, 18, written), ft::IoError);
    FtHandle other = 0;
    EXPECT_EQ(demo.driver.openByLocation(SimulatedFtdiDriver::kLocationId, other),
              ft::DeviceNotFound);
    EXPECT_FALSE(readModuleBlock(demo.link, cmd::IdentityBlock, 15, 1));

    // The connection manager drops the old link and makes a new one after the arrival.
    demo.comm->closeLink();
    // The old communicator goes before the device returns, so it cannot pick up the new one.
    demo.comm.reset();
    demo.driver.replug();
    demo.driver.createDeviceInfoList(count);
    demo.driver.getDeviceInfoList(list, count);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].handle, 0);
    demo.startUsbLink();
    ASSERT_TRUE(demo.comm->isConnected());
    // The device returns under a new handle, so the old number cannot reach it by mistake.
    EXPECT_NE(demo.comm->deviceHandle(), handle);
    // The same LinkCore reads again without being set up anew, since its selector now finds the
    // new communicator.
    EXPECT_TRUE(readModuleBlock(demo.link, cmd::IdentityBlock, 15, 3));
}

TEST(SimulatedFtdiDriver, ComesFromTheConfiguration) {
    VirtualScheduler scheduler;
    Configuration config;
    // Without a link key no driver is made, and the caller gets null.
    EXPECT_EQ(SimulatedFtdiDriver::fromConfiguration(scheduler, config), nullptr);
    config.setValue(QStringLiteral("Link/LinkKey"), QString::fromLatin1(testLinkKey().toHex()));
    const auto open = SimulatedFtdiDriver::fromConfiguration(scheduler, config);
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->firmware().loginRequired()); // no password: nothing to log in with
    // The driver made above keeps running without a login; the password counts for the one built
    // next.
    config.setValue(QStringLiteral("Module/DefaultPassword"), QStringLiteral("2468"));
    const auto driver = SimulatedFtdiDriver::fromConfiguration(scheduler, config);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->firmware().password(), QByteArray("2468"));
    EXPECT_TRUE(driver->firmware().loginRequired());
}

} // namespace
} // namespace zalvo::sim::test
