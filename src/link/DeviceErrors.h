#pragma once

#include <FtdiDriver.h>

#include <QString>

namespace zalvo {

// The text of the device error box: the function name and the status's suffix; empty for a
// status beyond the known ones.
QString deviceErrorText(const QString& function, FtStatus status);

// What to do when the module's adapter is plugged in but `devicePath` may not be opened by
// this user: join the dialout group, install the udev rule, or install the package. One line,
// in English (the command line's text; the program has it in its language catalogue).
QString accessDeniedText(const QString& devicePath);

// Shows device errors to the user (a modal box in the program, stderr in the command line).
class DeviceErrorReporter {
public:
    virtual ~DeviceErrorReporter() = default;
    virtual void showDeviceError(const QString& text) = 0;
    // The module's adapter is there but this user may not open it. A reporter without a text
    // of its own shows accessDeniedText as a device error.
    virtual void showAccessDenied(const QString& devicePath) {
        showDeviceError(accessDeniedText(devicePath));
    }
};

// Status 0 does nothing; any other status reaches the reporter.
void showDeviceError(DeviceErrorReporter* reporter, const QString& function, FtStatus status);

} // namespace zalvo
