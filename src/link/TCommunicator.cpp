/*
 * Finds the module among the FTDI devices, opens it or takes over an open handle, and moves bytes
 * both ways. A timer runs scanDevices until a device is taken; attachReader then hooks the
 * driver's notifications to drain, which feeds the receiver. Two fields hold the state:
 * locationId_ and deviceHandle_ are both -1 while searching, and a handle above 0 is open, while 0
 * means a known device that is not open. The shared device list carries open handles from one link
 * object to the next, so openLink and closeLink keep it up to date.
 */
#include "TCommunicator.h"

namespace zalvo {

TCommunicator::TCommunicator(FtdiDriver& driver, FtdiDeviceList& devices, Scheduler& scheduler,
                             DeviceErrorReporter* errors, std::uint32_t baudRate,
                             QByteArray description)
    : driver_(driver), devices_(devices), errors_(errors), baudRate_(baudRate),
      description_(description.isEmpty() ? QByteArrayLiteral("KEBO USB DEVICE") : description),
      refreshTimer_(scheduler.createTimer(kRefreshMs, [this] { scanDevices(); })) {
    refreshTimer_->start(); // the first search runs a second after creation
}

TCommunicator::~TCommunicator() {
    // The driver's handlers capture this object, so they must be gone before it is.
    detachReader();
}

void TCommunicator::scanDevices() {
    // Each search is a single shot; the timer starts again below only if nothing was taken.
    refreshTimer_->stop();
    std::uint32_t count = 0;
    FtStatus status = driver_.createDeviceInfoList(count);
    if (status != ft::Ok) {
        showDeviceError(errors_, QStringLiteral("FT_CreateDeviceInfoList"), status);
    } else {
        devices_.count = count;
        status = driver_.getDeviceInfoList(devices_.records, devices_.count);
        if (status != ft::Ok) {
            showDeviceError(errors_, QStringLiteral("FT_GetDeviceInfoList"), status);
        } else if (devices_.count == 0) {
            locationId_ = -1;
            deviceHandle_ = -1;
        } else {
            for (const FtdiDeviceInfo& record : devices_.records) {
                // Cuts the description at its first zero byte, as padding after it would make the
                // comparison fail.
                const QByteArray description = record.description.left(
                    record.description.indexOf('\0') < 0 ? record.description.size()
                                                         : record.description.indexOf('\0'));
                // Both fields must still be -1, so the first matching device is taken and later
                // ones are passed over, even when opening the first one failed.
                if (description == description_ && deviceHandle_ == -1 && locationId_ == -1) {
                    locationId_ = static_cast<std::int32_t>(record.locationId);
                    deviceHandle_ = record.handle; // non-zero: this process has it open
                    // Does nothing for a handle taken over, because openLink acts only on handle
                    // 0. Such a handle also keeps the line settings it already has.
                    openLink();
                }
            }
        }
    }
    if (deviceHandle_ == -1 && locationId_ == -1) {
        refreshTimer_->start();
        return;
    }
    // Taken, whether or not it could be opened: a failed open shows up as silent reads and
    // writes until the connection manager recreates the link.
    connected_ = true;
    // After a fresh open the reader is already attached and this call returns at once; it is
    // needed for a handle taken over.
    attachReader();
}

FtHandle TCommunicator::openByLocation(std::uint32_t locationId) {
    FtHandle handle = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Success needs both an Ok status and a non-zero handle. The attempts follow each other
        // without a pause.
        if (driver_.openByLocation(locationId, handle) == ft::Ok && handle != 0)
            break;
        handle = 0;
    }
    if (handle == 0) {
        const QString denied = driver_.deniedDevicePath();
        if (!denied.isEmpty() && !accessDeniedShown_ && errors_) {
            accessDeniedShown_ = true;
            errors_->showAccessDenied(denied);
        }
        return 0;
    }
    driver_.setTimeouts(handle, kReadTimeoutMs, kWriteTimeoutMs);
    driver_.setBaudRate(handle, baudRate_);
    driver_.setDataCharacteristics(handle, ft::Bits8, ft::StopBits1, ft::ParityNone);
    driver_.setFlowControl(handle, ft::FlowNone, 0, 0);
    return handle;
}

void TCommunicator::openLink() {
    // Needs a known location and no handle, the state that a match in scanDevices or a closeLink
    // after an open leaves behind.
    if (locationId_ == -1 || locationId_ == 0 || deviceHandle_ != 0)
        return;
    const auto location = static_cast<std::uint32_t>(locationId_);
    deviceHandle_ = openByLocation(location);
    if (deviceHandle_ != 0) {
        // The list was taken before the open; note the handle as the next search would, so
        // that CloseLink finds the device again and OpenLink can reopen it.
        for (FtdiDeviceInfo& record : devices_.records) {
            if (record.locationId == location)
                record.handle = deviceHandle_;
        }
        connected_ = true;
        locationId_ = 0;
        attachReader();
    }
}

int TCommunicator::closeLink() {
    refreshTimer_->stop();
    for (FtdiDeviceInfo& record : devices_.records) {
        // The test for zero keeps a link without an open device from matching a record that is not
        // open either.
        if (record.handle != 0 && record.handle == deviceHandle_) {
            locationId_ = static_cast<std::int32_t>(record.locationId);
            // Cleared so that a later link object does not take over a handle that is closed.
            record.handle = 0;
            break;
        }
    }
    // Handlers come off while the handle is still open, since detachReader passes it to the
    // driver.
    detachReader();
    if (deviceHandle_ > 0)
        driver_.close(deviceHandle_);
    deviceHandle_ = 0;
    connected_ = false;
    return 0;
}

int TCommunicator::write(const std::uint8_t* bytes, int count) {
    if (deviceHandle_ <= 0 || count <= 0)
        return 0;
    std::uint32_t written = 0;
    // A failed write counts as 0 bytes, and a partial one returns fewer than asked; nothing is
    // sent again here.
    if (driver_.write(deviceHandle_, bytes, static_cast<std::uint32_t>(count), written) != ft::Ok)
        return 0;
    return static_cast<int>(written);
}

int TCommunicator::writeFrame(const LinkFrame& frame) {
    return write(frame.data(), static_cast<int>(frame.size()));
}

void TCommunicator::attachReader() {
    if (deviceHandle_ <= 0 || readerHandle_ == deviceHandle_)
        return;
    // Removes the handlers from an earlier handle first, so that one reader at most is attached.
    detachReader();
    readerHandle_ = deviceHandle_;
    driver_.setReadyReadHandler(readerHandle_, [this] { drain(); });
    driver_.setLostHandler(readerHandle_, [this] {
        if (onLost_)
            onLost_();
    });
    drain(); // bytes that arrived while nobody was reading (a taken-over handle)
}

void TCommunicator::detachReader() {
    if (readerHandle_ == 0)
        return;
    driver_.setReadyReadHandler(readerHandle_, {});
    driver_.setLostHandler(readerHandle_, {});
    readerHandle_ = 0;
}

void TCommunicator::drain() {
    // Reads until the driver has nothing left, since one notification may stand for more than a
    // buffer holds. The handle is tested on each pass because the receiver may close the link.
    // Without a receiver the bytes are read and dropped.
    for (;;) {
        std::uint32_t got = 0;
        if (deviceHandle_ <= 0 ||
            driver_.read(deviceHandle_, buffer_.data(), buffer_.size(), got) != ft::Ok || got == 0)
            return;
        if (onReceive_)
            onReceive_(buffer_.data(), got);
    }
}

} // namespace zalvo
