#pragma once

#include "EmulatedLine.h"
#include "ModuleFirmware.h"

#include <Configuration.h>
#include <FtdiDriver.h>
#include <Scheduler.h>

#include <map>
#include <memory>
#include <optional>

namespace zalvo::sim {

// Demo mode: one FTDI device, "KEBO USB DEVICE", behind which an emulated line and module run
// in this process on the program's own scheduler. Handles behave as D2XX's: the device list
// shows the handle while it is open here, and a second open of an open device fails.
class SimulatedFtdiDriver final : public FtdiDriver {
public:
    static constexpr std::uint32_t kLocationId = 0x00021000;
    static constexpr const char* kDescription = "KEBO USB DEVICE";

    SimulatedFtdiDriver(Scheduler& scheduler, const QByteArray& linkKey,
                        FirmwareOptions firmware = {}, LineOptions line = {});
    ~SimulatedFtdiDriver() override;

    // Link key and module password from the configuration; nullopt without a valid link key.
    static std::unique_ptr<SimulatedFtdiDriver>
    fromConfiguration(Scheduler& scheduler, const Configuration& config, LineOptions line = {});

    ModuleFirmware& firmware() { return *firmware_; }
    EmulatedLine& line() { return *line_; }

    // The cable: unplugging drops the device from the list, fails reads and writes on its
    // handle and reports the loss; replugging brings the device back (to be opened anew).
    void unplug();
    void replug();
    bool isPlugged() const { return plugged_; }

    FtStatus createDeviceInfoList(std::uint32_t& count) override;
    FtStatus getDeviceInfoList(std::vector<FtdiDeviceInfo>& list, std::uint32_t& count) override;
    FtStatus openByLocation(std::uint32_t locationId, FtHandle& handle) override;
    FtStatus setTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    FtStatus setBaudRate(FtHandle handle, std::uint32_t baud) override;
    FtStatus setDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                    std::uint8_t parity) override;
    FtStatus setFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                            std::uint8_t xoff) override;
    FtStatus read(FtHandle handle, std::uint8_t* buffer, std::uint32_t size,
                  std::uint32_t& got) override;
    FtStatus write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t size,
                   std::uint32_t& written) override;
    FtStatus close(FtHandle handle) override;
    void setReadyReadHandler(FtHandle handle, std::function<void()> ready) override;
    void setLostHandler(FtHandle handle, std::function<void()> lost) override;

private:
    struct OpenDevice {
        bool gone = false; // unplugged under this handle
        std::vector<std::uint8_t> received;
        std::function<void()> ready;
        std::function<void()> lost;
    };
    OpenDevice* find(FtHandle handle);
    OpenDevice* live(); // the open handle of the plugged device, if any
    void deliver(const std::uint8_t* bytes, std::size_t count);
    void reportLoss();

    std::unique_ptr<EmulatedLine> line_;
    std::unique_ptr<ModuleFirmware> firmware_;
    std::map<FtHandle, OpenDevice> open_;
    FtHandle nextHandle_ = 1;
    bool plugged_ = true;
    std::uint32_t listed_ = 0; // devices found by the last createDeviceInfoList
    std::unique_ptr<Timer> lossTimer_;
    std::vector<FtHandle> lostHandles_;
};

} // namespace zalvo::sim
