#pragma once

#include <FtdiDriver.h>

#include <QString>

namespace zalvo {

// The text of the device error box: the function name and the status's suffix; empty for a
// status beyond the known ones.
QString deviceErrorText(const QString& function, FtStatus status);

// Shows device errors to the user (a modal box in the program, stderr in the command line).
class DeviceErrorReporter {
public:
    virtual ~DeviceErrorReporter() = default;
    virtual void showDeviceError(const QString& text) = 0;
};

// Status 0 does nothing; any other status reaches the reporter.
void showDeviceError(DeviceErrorReporter* reporter, const QString& function, FtStatus status);

} // namespace zalvo
