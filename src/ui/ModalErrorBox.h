#pragma once

#include <DeviceErrors.h>
#include <Scheduler.h>

#include <QMessageBox>

namespace zalvo {

class Texts;

// Device errors in a modal box with an OK button; the caller waits (through the program's one
// wait) until it is closed, so a failing search shows one box at a time.
class ModalErrorBox final : public DeviceErrorReporter {
public:
    ModalErrorBox(Scheduler& scheduler, const Texts& texts)
        : scheduler_(scheduler), texts_(texts) {}
    void showDeviceError(const QString& text) override;
    // What to do about a module adapter this user may not open, in the active language.
    void showAccessDenied(const QString& devicePath) override;

private:
    void show(QMessageBox::Icon icon, const QString& text);

    Scheduler& scheduler_;
    const Texts& texts_;
};

} // namespace zalvo
