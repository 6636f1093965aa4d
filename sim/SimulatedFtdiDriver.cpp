/*
 * Joins three parts in memory: the program's calls on a device handle, a simulated serial line and
 * the module firmware behind it. Bytes written to a handle go through the line to the firmware.
 * Its answers come back through the line into the buffer of the one handle that is open and not
 * gone, and that handle's ready handler is then called so the program can read them. Unplugging
 * marks handles as gone but leaves them in the map until they are closed, so a replugged device
 * must be opened again. Listing takes two calls in order, since the list relies on the count taken
 * before it.
 */
#include "SimulatedFtdiDriver.h"

#include <LinkCore.h>

namespace zalvo::sim {

// The firmware sends through line_, so the line has to exist first. It is also declared first and
// is therefore destroyed after the firmware. The two receivers are set last, when both ends are
// there.
SimulatedFtdiDriver::SimulatedFtdiDriver(Scheduler& scheduler, const QByteArray& linkKey,
                                         FirmwareOptions firmware, LineOptions line)
    : line_(std::make_unique<EmulatedLine>(scheduler, line)),
      lossTimer_(scheduler.createTimer(
          0, [this] { reportLoss(); }, true)) {
    firmware_ =
        std::make_unique<ModuleFirmware>(scheduler, linkKey, std::move(firmware),
                                         [this](const std::uint8_t* bytes, std::size_t count) {
                                             line_->sendFromModule(bytes, count);
                                         });
    line_->setModuleReceiver([this](const std::uint8_t* bytes, std::size_t count) {
        firmware_->receiveFromHost(bytes, count);
    });
    line_->setHostReceiver(
        [this](const std::uint8_t* bytes, std::size_t count) { deliver(bytes, count); });
}

SimulatedFtdiDriver::~SimulatedFtdiDriver() = default;

std::unique_ptr<SimulatedFtdiDriver>
SimulatedFtdiDriver::fromConfiguration(Scheduler& scheduler, const Configuration& config,
                                       LineOptions line) {
    const auto key = linkKeyFrom(config);
    // Without a key the result is a null pointer, which the caller must test for.
    if (!key)
        return nullptr;
    return std::make_unique<SimulatedFtdiDriver>(scheduler, *key,
                                                 FirmwareOptions::fromConfiguration(config), line);
}

SimulatedFtdiDriver::OpenDevice* SimulatedFtdiDriver::find(FtHandle handle) {
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

// At most one entry can qualify, because openByLocation refuses while one is live. Gone handles
// may stand beside it until they are closed.
SimulatedFtdiDriver::OpenDevice* SimulatedFtdiDriver::live() {
    for (auto& [handle, device] : open_) {
        if (!device.gone)
            return &device;
    }
    return nullptr;
}

void SimulatedFtdiDriver::deliver(const std::uint8_t* bytes, std::size_t count) {
    OpenDevice* device = live();
    if (!device)
        return; // nobody has the port open: the bytes are lost, as on a real cable
    // Stored before the handler runs, so that a read from inside it finds the bytes. Nothing uses
    // `device` after the call, so the handler may also close the handle and so erase the entry.
    device->received.insert(device->received.end(), bytes, bytes + count);
    if (device->ready) {
        auto ready = device->ready; // the handler may remove itself
        ready();
    }
}

void SimulatedFtdiDriver::unplug() {
    if (!plugged_)
        return;
    plugged_ = false;
    line_->clear();
    for (auto& [handle, device] : open_) {
        if (!device.gone) {
            device.gone = true;
            device.received.clear();
            // Handles lost in an earlier unplug are passed over, so each loss is noted once even
            // if the old handle was never closed.
            lostHandles_.push_back(handle);
        }
    }
    // Reported from the scheduler, as a driver notices it, not inside the caller.
    if (!lostHandles_.empty())
        lossTimer_->start();
}

void SimulatedFtdiDriver::replug() {
    plugged_ = true;
}

void SimulatedFtdiDriver::reportLoss() {
    // Moved out first, so that an unplug from inside a lost handler fills a new list and does not
    // change the one being walked.
    const std::vector<FtHandle> handles = std::move(lostHandles_);
    lostHandles_.clear();
    for (FtHandle handle : handles) {
        // Looked up anew each time: the handle may have been closed since the unplugging, or by a
        // handler called just before. The handler is copied because closing its own handle
        // destroys the stored one.
        OpenDevice* device = find(handle);
        if (device && device->lost) {
            auto lost = device->lost;
            lost();
        }
    }
}

FtStatus SimulatedFtdiDriver::createDeviceInfoList(std::uint32_t& count) {
    listed_ = plugged_ ? 1 : 0;
    count = listed_;
    return ft::Ok;
}

FtStatus SimulatedFtdiDriver::getDeviceInfoList(std::vector<FtdiDeviceInfo>& list,
                                                std::uint32_t& count) {
    list.clear();
    // A device replugged since the last count stays hidden until createDeviceInfoList is called
    // again; one unplugged since then disappears at once.
    if (listed_ > 0 && plugged_) {
        FtdiDeviceInfo info;
        info.locationId = kLocationId;
        info.description = QByteArray(kDescription);
        for (const auto& [handle, device] : open_) {
            if (!device.gone)
                info.handle = handle;
        }
        list.push_back(info);
    }
    count = static_cast<std::uint32_t>(list.size());
    return ft::Ok;
}

FtStatus SimulatedFtdiDriver::openByLocation(std::uint32_t locationId, FtHandle& handle) {
    handle = 0;
    if (!plugged_ || locationId != kLocationId)
        return ft::DeviceNotFound;
    if (live())
        return ft::DeviceNotOpened; // D2XX refuses a second open of the same device
    // Handles count up from 1 and are not given out again, so an old handle from before an unplug
    // cannot reach the newly opened device.
    handle = nextHandle_++;
    open_.emplace(handle, OpenDevice{});
    return ft::Ok;
}

// The times are not kept, as read never waits.
FtStatus SimulatedFtdiDriver::setTimeouts(FtHandle handle, std::uint32_t, std::uint32_t) {
    return find(handle) ? ft::Ok : ft::InvalidHandle;
}

FtStatus SimulatedFtdiDriver::setBaudRate(FtHandle handle, std::uint32_t baud) {
    OpenDevice* device = find(handle);
    if (!device)
        return ft::InvalidHandle;
    if (device->gone)
        return ft::IoError;
    // Copied, changed and set back, so that pacing, latency and error rates stay as they were. The
    // rate belongs to the line and outlasts the handle.
    LineOptions options = line_->options();
    options.baud = baud;
    line_->setOptions(options);
    return ft::Ok;
}

FtStatus SimulatedFtdiDriver::setDataCharacteristics(FtHandle handle, std::uint8_t, std::uint8_t,
                                                     std::uint8_t) {
    OpenDevice* device = find(handle);
    if (!device)
        return ft::InvalidHandle;
    return device->gone ? ft::IoError : ft::Ok;
}

FtStatus SimulatedFtdiDriver::setFlowControl(FtHandle handle, std::uint16_t, std::uint8_t,
                                             std::uint8_t) {
    OpenDevice* device = find(handle);
    if (!device)
        return ft::InvalidHandle;
    return device->gone ? ft::IoError : ft::Ok;
}

FtStatus SimulatedFtdiDriver::read(FtHandle handle, std::uint8_t* buffer, std::uint32_t size,
                                   std::uint32_t& got) {
    got = 0;
    OpenDevice* device = find(handle);
    if (!device)
        return ft::InvalidHandle;
    if (device->gone)
        return ft::IoError;
    // Gives what is there, up to `size`: with 3 bytes waiting, a request for 10 gets 3 and a
    // request for 2 leaves one for the next read. An empty buffer gives Ok with 0 bytes.
    got = static_cast<std::uint32_t>(std::min<std::size_t>(size, device->received.size()));
    std::copy_n(device->received.begin(), got, buffer);
    device->received.erase(device->received.begin(), device->received.begin() + got);
    return ft::Ok;
}

FtStatus SimulatedFtdiDriver::write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t size,
                                    std::uint32_t& written) {
    written = 0;
    OpenDevice* device = find(handle);
    if (!device)
        return ft::InvalidHandle;
    if (device->gone)
        return ft::IoError;
    line_->sendFromHost(buffer, size); // answers come later, from the line's timers
    written = size;
    return ft::Ok;
}

FtStatus SimulatedFtdiDriver::close(FtHandle handle) {
    // This also works on a gone handle and is the one way its entry leaves the map.
    return open_.erase(handle) > 0 ? ft::Ok : ft::InvalidHandle;
}

// An unknown handle is ignored. Bytes that are already waiting do not trigger the new handler; it
// is first called with the next delivery.
void SimulatedFtdiDriver::setReadyReadHandler(FtHandle handle, std::function<void()> ready) {
    if (OpenDevice* device = find(handle))
        device->ready = std::move(ready);
}

void SimulatedFtdiDriver::setLostHandler(FtHandle handle, std::function<void()> lost) {
    if (OpenDevice* device = find(handle))
        device->lost = std::move(lost);
}

} // namespace zalvo::sim
