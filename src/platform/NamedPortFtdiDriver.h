#pragma once

#include "SerialPortFtdiDriver.h"

namespace zalvo {

// One serial port given by path (a real /dev/ttyUSB* or the pseudo-terminal of the module
// emulator), offered as the module's FTDI device for as long as the path exists.
class NamedPortFtdiDriver final : public SerialPortDriverBase {
public:
    explicit NamedPortFtdiDriver(QString path,
                                 QByteArray description = QByteArrayLiteral("KEBO USB DEVICE"));
    static constexpr std::uint32_t kLocationId = 0x00010000;

protected:
    std::vector<SerialPortCandidate> scanPorts() const override;

private:
    QString path_;
    QByteArray description_;
};

} // namespace zalvo
