#pragma once

#include "DeviceErrors.h"
#include "Transport.h"

#include <FtdiDriver.h>
#include <Scheduler.h>

#include <QByteArray>

#include <array>
#include <memory>

namespace zalvo {

// The device list of the last search. One for the whole program: a new link object reads it
// to take over a device that this process already has open.
struct FtdiDeviceList {
    std::uint32_t count = 0;
    std::vector<FtdiDeviceInfo> records;
};

// The USB link: searches the FTDI devices for the module's description every second until it
// finds one, opens it (or takes over this process's open handle) and passes every received
// byte on. Reading is driven by the device's ready-read notification on the user-interface
// thread rather than by a polling thread: bytes arrive in order and the program sleeps idle.
class TCommunicator final : public Transport {
public:
    static constexpr std::uint32_t kBaudRate = 19200;
    static constexpr Millis kRefreshMs = 1000;
    static constexpr std::uint32_t kReadTimeoutMs = 2;
    static constexpr std::uint32_t kWriteTimeoutMs = 50;
    static constexpr int kOpenAttempts = 6;

    TCommunicator(FtdiDriver& driver, FtdiDeviceList& devices, Scheduler& scheduler,
                  DeviceErrorReporter* errors, std::uint32_t baudRate = kBaudRate,
                  QByteArray description = {});
    // Stops reading; does not close the device (only closeLink does).
    ~TCommunicator() override;

    void scanDevices(); // handler of RefreshTimer
    void openLink();
    int closeLink();
    int write(const std::uint8_t* bytes, int count);

    // Transport
    int writeFrame(const LinkFrame& frame) override;
    bool isConnected() const override { return connected_; }
    void setReceiver(Receiver receiver) override { onReceive_ = std::move(receiver); }

    // The device went away under an open handle (the driver noticed; no search is started).
    void setOnLost(std::function<void()> lost) { onLost_ = std::move(lost); }

    std::int32_t locationId() const { return locationId_; }
    std::int32_t deviceHandle() const { return deviceHandle_; }
    bool refreshTimerActive() const { return refreshTimer_->isActive(); }
    const QByteArray& deviceDescription() const { return description_; }

private:
    FtHandle openByLocation(std::uint32_t locationId);
    void attachReader();
    void detachReader();
    void drain();

    FtdiDriver& driver_;
    FtdiDeviceList& devices_;
    DeviceErrorReporter* errors_;
    std::uint32_t baudRate_;
    QByteArray description_;
    bool accessDeniedShown_ = false; // once per link object, not at every attempt
    std::int32_t locationId_ = -1;
    std::int32_t deviceHandle_ = -1;
    FtHandle readerHandle_ = 0;
    bool connected_ = false;
    Receiver onReceive_;
    std::function<void()> onLost_;
    std::unique_ptr<Timer> refreshTimer_;
    std::array<std::uint8_t, 4096> buffer_{};
};

} // namespace zalvo
