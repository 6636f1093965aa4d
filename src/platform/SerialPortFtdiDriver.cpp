/*
 * Offers serial ports through D2XX-style calls. createDeviceInfoList stores a scan for
 * getDeviceInfoList to report, while openByLocation scans afresh and needs neither. A successful
 * open puts an OpenPort into open_ under a new handle, by which the later calls find it. Qt's
 * signals run the ready and lost handlers, which are set after the open. A lost port keeps its
 * entry, with read and write failing on it, until close removes it.
 */
#include "SerialPortFtdiDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>

#include <cerrno>
#include <unistd.h>

namespace zalvo {

// Stays at one heap address until its entry is erased; the signal lambdas in openByLocation hold a
// raw pointer to it.
struct SerialPortDriverBase::OpenPort {
    SerialPortCandidate candidate;
    std::unique_ptr<QSerialPort> port;
    std::function<void()> ready;
    std::function<void()> lost;
    // Set once the port is lost: it no longer counts as open in the device list or for a new open,
    // but its handle can still be closed.
    bool gone = false;
};

SerialPortDriverBase::SerialPortDriverBase() = default;
SerialPortDriverBase::~SerialPortDriverBase() = default;

FtStatus SerialPortDriverBase::createDeviceInfoList(std::uint32_t& count) {
    lastScan_ = scanPorts();
    count = static_cast<std::uint32_t>(lastScan_.size());
    return ft::Ok;
}

// Reports the stored scan, so the list is empty before the first createDeviceInfoList. The handles
// are looked up at the time of the call.
FtStatus SerialPortDriverBase::getDeviceInfoList(std::vector<FtdiDeviceInfo>& list,
                                                 std::uint32_t& count) {
    list.clear();
    for (const SerialPortCandidate& candidate : lastScan_) {
        FtdiDeviceInfo info;
        info.locationId = candidate.locationId;
        // D2XX keeps these texts in fields of 64 and 16 bytes including the closing NUL, hence at
        // most 63 and 15 bytes.
        info.description = candidate.description.left(63);
        info.serialNumber = candidate.serialNumber.left(15);
        for (const auto& [handle, open] : open_) {
            if (!open->gone && open->candidate.locationId == candidate.locationId)
                info.handle = handle;
        }
        list.push_back(info);
    }
    count = static_cast<std::uint32_t>(list.size());
    return ft::Ok;
}

namespace {

// QtSerialPort reports a port locked by another program as a permission error too; only the
// file's own permissions are what the udev rule or the dialout group would change.
bool userMayNotOpen(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // errno means something only after access has failed, so it is tested second. A missing node
    // gives ENOENT and does not count as denied.
    return ::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

} // namespace

// The handle stays 0 on failure; real ones start at 1. Both error texts are cleared first, so they
// never describe an earlier attempt.
FtStatus SerialPortDriverBase::openByLocation(std::uint32_t locationId, FtHandle& handle) {
    handle = 0;
    deniedPath_.clear();
    openError_.clear();
    std::vector<SerialPortCandidate> ports = scanPorts();
    auto it = std::find_if(ports.begin(), ports.end(),
                           [&](const auto& c) { return c.locationId == locationId; });
    if (it == ports.end())
        return ft::DeviceNotFound;
    // Lost entries are passed over, so a replugged adapter can be opened again before its old
    // handle is closed.
    for (const auto& [h, open] : open_) {
        if (!open->gone && open->candidate.locationId == locationId)
            return ft::DeviceNotOpened; // D2XX refuses a second open of the same device
    }
    auto open = std::make_unique<OpenPort>();
    open->candidate = *it;
    open->port = std::make_unique<QSerialPort>(it->path);
    if (!open->port->open(QIODevice::ReadWrite)) {
        openError_ = open->port->errorString();
        if (open->port->error() == QSerialPort::PermissionError && userMayNotOpen(it->path))
            deniedPath_ = it->path;
        return ft::DeviceNotOpened;
    }
    if (!it->latencyFile.isEmpty()) {
        // Lowering the latency timer halves a block read's time; a driver that does not let
        // us (permissions, older kernels) simply keeps its 16 ms.
        QFile latency(it->latencyFile);
        if (latency.open(QIODevice::WriteOnly))
            latency.write("1");
    }
    // The lambdas look the handlers up when a signal comes, so these may be set or replaced later.
    // Connecting after the open keeps a failed open from reaching lost.
    OpenPort* raw = open.get();
    QObject::connect(raw->port.get(), &QSerialPort::readyRead, [raw] {
        if (raw->ready)
            raw->ready();
    });
    QObject::connect(
        raw->port.get(), &QSerialPort::errorOccurred, [raw](QSerialPort::SerialPortError error) {
            // An unplugged adapter reports a resource error; a pseudo-terminal
            // whose other end closed, a read error (Qt closes the port then).
            if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) ||
                raw->gone)
                return;
            // Set before close and lost run, so that a further error raised by either does not
            // call lost a second time.
            raw->gone = true;
            // Close now: a vanished tty would otherwise wake us forever.
            raw->port->close();
            if (raw->lost)
                raw->lost();
        });
    // Handles count up and are not given out again after close, so a stale one does not reach a
    // newer port.
    handle = nextHandle_++;
    open_.emplace(handle, std::move(open));
    return ft::Ok;
}

// Null for an unknown or closed handle. A lost port is still found, so read and write check gone
// as well.
SerialPortDriverBase::OpenPort* SerialPortDriverBase::find(FtHandle handle) const {
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
}

FtStatus SerialPortDriverBase::setTimeouts(FtHandle handle, std::uint32_t, std::uint32_t) {
    // Reads never block here (they return what is waiting); writes go to the kernel at once.
    return find(handle) ? ft::Ok : ft::InvalidHandle;
}

FtStatus SerialPortDriverBase::setBaudRate(FtHandle handle, std::uint32_t baud) {
    OpenPort* open = find(handle);
    if (!open)
        return ft::InvalidHandle;
    return open->port->setBaudRate(static_cast<qint32>(baud)) ? ft::Ok : ft::IoError;
}

FtStatus SerialPortDriverBase::setDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                                      std::uint8_t stopBits, std::uint8_t parity) {
    OpenPort* open = find(handle);
    if (!open)
        return ft::InvalidHandle;
    // Each setter stands before "&& ok" so that it runs even when an earlier one failed; one
    // failure is enough for IoError. A word length other than 7 selects 8 data bits.
    bool ok = open->port->setDataBits(wordLength == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    ok = open->port->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) && ok;
    ok = open->port->setParity(parity == 0 ? QSerialPort::NoParity : QSerialPort::EvenParity) && ok;
    return ok ? ft::Ok : ft::IoError;
}

FtStatus SerialPortDriverBase::setFlowControl(FtHandle handle, std::uint16_t, std::uint8_t,
                                              std::uint8_t) {
    OpenPort* open = find(handle);
    if (!open)
        return ft::InvalidHandle;
    return open->port->setFlowControl(QSerialPort::NoFlowControl) ? ft::Ok : ft::IoError;
}

// Ok with got at 0 means that nothing is waiting, not that the port has ended.
FtStatus SerialPortDriverBase::read(FtHandle handle, std::uint8_t* buffer, std::uint32_t size,
                                    std::uint32_t& got) {
    got = 0;
    OpenPort* open = find(handle);
    if (!open || open->gone)
        return open ? ft::IoError : ft::InvalidHandle;
    const qint64 n = open->port->read(reinterpret_cast<char*>(buffer), size);
    if (n < 0)
        return ft::IoError;
    got = static_cast<std::uint32_t>(n);
    return ft::Ok;
}

FtStatus SerialPortDriverBase::write(FtHandle handle, const std::uint8_t* buffer,
                                     std::uint32_t size, std::uint32_t& written) {
    written = 0;
    OpenPort* open = find(handle);
    if (!open || open->gone)
        return open ? ft::IoError : ft::InvalidHandle;
    const qint64 n = open->port->write(reinterpret_cast<const char*>(buffer), size);
    if (n < 0)
        return ft::IoError;
    open->port->flush(); // hand the frame to the kernel now, not at the next event-loop turn
    // Counts the bytes QSerialPort accepted, which need not have left the wire yet.
    written = static_cast<std::uint32_t>(n);
    return ft::Ok;
}

FtStatus SerialPortDriverBase::close(FtHandle handle) {
    auto it = open_.find(handle);
    if (it == open_.end())
        return ft::InvalidHandle;
    it->second->port->close();
    open_.erase(it);
    return ft::Ok;
}

void SerialPortDriverBase::setReadyReadHandler(FtHandle handle, std::function<void()> ready) {
    if (OpenPort* open = find(handle))
        open->ready = std::move(ready);
}

void SerialPortDriverBase::setLostHandler(FtHandle handle, std::function<void()> lost) {
    if (OpenPort* open = find(handle))
        open->lost = std::move(lost);
}

// ---------------------------------------------------------------------------------------------

SerialPortFtdiDriver::SerialPortFtdiDriver(QString sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

// Gives 0 for a name that does not fit the pattern. The bus keeps seven bits and each port four:
// "2-1.4" becomes 0x02000000 + 0x00100000 + 0x00040000 = 0x02140000.
std::uint32_t SerialPortFtdiDriver::locationFromUsbPath(const QString& usbInterfaceName) {
    // "1-2.3:1.0": bus 1, port chain 2.3, configuration 1, interface 0.
    static const QRegularExpression re(QStringLiteral("^(\\d+)-([\\d.]+)(:.*)?$"));
    const auto match = re.match(usbInterfaceName);
    if (!match.hasMatch())
        return 0;
    std::uint32_t location = (match.captured(1).toUInt() & 0x7F) << 24;
    int shift = 20;
    for (const QString& port : match.captured(2).split(u'.')) {
        // Shifts 20, 16, 12, 8, 4 and 0 hold six port levels; deeper ones are dropped, as the
        // shift would turn negative.
        if (shift < 0)
            break;
        location |= (port.toUInt() & 0xF) << shift;
        shift -= 4;
    }
    return location;
}

// Empty when the attribute is missing or unreadable, which the vendor check in scanPorts then
// rejects. Trimming removes the newline sysfs puts after a value.
static QByteArray readAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

std::vector<SerialPortCandidate> SerialPortFtdiDriver::scanPorts() const {
    std::vector<SerialPortCandidate> found;
    const QDir ttyClass(sysfsRoot_ + QStringLiteral("/class/tty"));
    const QStringList names =
        ttyClass.entryList({QStringLiteral("ttyUSB*")}, QDir::Dirs | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // .../usbB/B-P.P/B-P.P:C.I/ttyUSBn/tty/ttyUSBn
        QString interfaceDir = QFileInfo(ttyClass.filePath(name)).canonicalFilePath();
        while (!interfaceDir.isEmpty() && !QFileInfo(interfaceDir).fileName().contains(u':'))
            interfaceDir = QFileInfo(interfaceDir).path();
        if (interfaceDir.isEmpty() || interfaceDir == QStringLiteral("/"))
            continue;
        const QString usbDevice = QFileInfo(interfaceDir).path();
        if (readAttribute(usbDevice + QStringLiteral("/idVendor")) != "0403")
            continue; // the D2XX list holds FTDI chips only
        SerialPortCandidate candidate;
        candidate.locationId = locationFromUsbPath(QFileInfo(interfaceDir).fileName());
        candidate.description = readAttribute(usbDevice + QStringLiteral("/product"));
        candidate.serialNumber = readAttribute(usbDevice + QStringLiteral("/serial"));
        candidate.path = QStringLiteral("/dev/") + name;
        // Built without checking that the file exists; openByLocation goes on when it cannot open
        // it.
        candidate.latencyFile =
            sysfsRoot_ + QStringLiteral("/bus/usb-serial/devices/") + name + "/latency_timer";
        // 0 marks a name that could not be parsed, so it cannot serve to identify a port.
        if (candidate.locationId != 0)
            found.push_back(candidate);
    }
    return found;
}

} // namespace zalvo
