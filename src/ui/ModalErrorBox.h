#pragma once

#include <DeviceErrors.h>
#include <Scheduler.h>

namespace zalvo {

// Device errors in a modal box with an OK button; the caller waits (through the program's one
// wait) until it is closed, so a failing search shows one box at a time.
class ModalErrorBox final : public DeviceErrorReporter {
public:
    explicit ModalErrorBox(Scheduler& scheduler) : scheduler_(scheduler) {}
    void showDeviceError(const QString& text) override;

private:
    Scheduler& scheduler_;
};

} // namespace zalvo
