#pragma once

#include "FtdiDriver.h"

#include <QString>

#include <map>
#include <memory>

class QSerialPort;

namespace zalvo {

// A serial port the driver can offer as an FTDI device.
struct SerialPortCandidate {
    std::uint32_t locationId = 0;
    QByteArray description;
    QByteArray serialNumber; // the USB serial number string, empty when none
    QString path;            // the tty device node
    QString latencyFile;     // sysfs latency_timer attribute, empty when none
};

// FtdiDriver over serial ports opened with QtSerialPort. Subclasses say which ports exist.
class SerialPortDriverBase : public FtdiDriver {
public:
    SerialPortDriverBase();
    ~SerialPortDriverBase() override;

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
    QString deniedDevicePath() const override { return deniedPath_; }
    QString lastOpenError() const override { return openError_; }

protected:
    virtual std::vector<SerialPortCandidate> scanPorts() const = 0;

private:
    struct OpenPort;
    OpenPort* find(FtHandle handle) const;

    std::vector<SerialPortCandidate> lastScan_;
    QString deniedPath_;
    QString openError_;
    std::map<FtHandle, std::unique_ptr<OpenPort>> open_;
    FtHandle nextHandle_ = 1;
};

// The FTDI adapters the kernel's ftdi_sio driver has bound, found through sysfs: description
// from the USB product string, location id from the USB bus and port path.
class SerialPortFtdiDriver final : public SerialPortDriverBase {
public:
    explicit SerialPortFtdiDriver(QString sysfsRoot = QStringLiteral("/sys"));
    // Bus 1, ports 2.3 -> 0x01230000: bus in the top byte, then one nibble a port level.
    static std::uint32_t locationFromUsbPath(const QString& usbInterfaceName);

protected:
    std::vector<SerialPortCandidate> scanPorts() const override;

private:
    QString sysfsRoot_;
};

} // namespace zalvo
