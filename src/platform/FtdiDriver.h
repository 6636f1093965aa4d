#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zalvo {

// The operations of FTDI's D2XX library that the USB link uses, with its status codes.
// Implementations: the kernel's serial driver (SerialPortFtdiDriver), a named port
// (NamedPortFtdiDriver), the emulated module of demo mode, and test fakes.
using FtStatus = int;
using FtHandle = std::int32_t; // 0 = no handle

namespace ft {
inline constexpr FtStatus Ok = 0;
inline constexpr FtStatus InvalidHandle = 1;
inline constexpr FtStatus DeviceNotFound = 2;
inline constexpr FtStatus DeviceNotOpened = 3;
inline constexpr FtStatus IoError = 4;
inline constexpr FtStatus InsufficientResources = 5;
inline constexpr FtStatus InvalidParameter = 6;
inline constexpr FtStatus OtherError = 17;

inline constexpr std::uint8_t Bits8 = 8;
inline constexpr std::uint8_t StopBits1 = 0;
inline constexpr std::uint8_t ParityNone = 0;
inline constexpr std::uint16_t FlowNone = 0;
} // namespace ft

struct FtdiDeviceInfo {
    std::uint32_t locationId = 0;
    QByteArray description; // the USB product string, at most 63 characters
    // The chip's USB serial number string (programmed at the factory, so it names the module);
    // empty when the device has none or it is not known (a named port, the emulated device).
    QByteArray serialNumber;
    FtHandle handle = 0; // non-zero while this process has the device open
};

class FtdiDriver {
public:
    virtual ~FtdiDriver() = default;

    virtual FtStatus createDeviceInfoList(std::uint32_t& count) = 0;
    // Fills `list` with the devices found by the last createDeviceInfoList; may update count.
    virtual FtStatus getDeviceInfoList(std::vector<FtdiDeviceInfo>& list, std::uint32_t& count) = 0;
    virtual FtStatus openByLocation(std::uint32_t locationId, FtHandle& handle) = 0;
    virtual FtStatus setTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t writeMs) = 0;
    virtual FtStatus setBaudRate(FtHandle handle, std::uint32_t baud) = 0;
    virtual FtStatus setDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                            std::uint8_t stopBits, std::uint8_t parity) = 0;
    virtual FtStatus setFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                    std::uint8_t xoff) = 0;
    // Returns at once with what is waiting (the 2 ms read time-out of the link).
    virtual FtStatus read(FtHandle handle, std::uint8_t* buffer, std::uint32_t size,
                          std::uint32_t& got) = 0;
    virtual FtStatus write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t size,
                           std::uint32_t& written) = 0;
    virtual FtStatus close(FtHandle handle) = 0;

    // Event-driven reading instead of polling: `ready` runs on the thread that drives the
    // driver whenever bytes may be waiting on `handle`. An empty function removes it.
    virtual void setReadyReadHandler(FtHandle handle, std::function<void()> ready) = 0;
    // `lost` runs when the device behind `handle` went away (unplugged, pty closed).
    virtual void setLostHandler(FtHandle handle, std::function<void()> lost) = 0;

    // The device node of the last openByLocation when it failed because this user may not
    // open it (the adapter is plugged in, but the udev rule or the group membership is
    // missing); empty after a successful open or one that failed for another reason. D2XX has
    // no such status; drivers without device nodes keep the default.
    virtual QString deniedDevicePath() const { return {}; }
    // Why the last openByLocation of a device that was there failed, in the system's words
    // ("Device or resource busy"); empty after a successful open.
    virtual QString lastOpenError() const { return {}; }
};

} // namespace zalvo
