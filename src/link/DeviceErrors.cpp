/*
 * Turns FTDI driver status codes into text for the user and passes it to an optional reporter. One
 * function puts a suffix behind the name of the failed function, another words the permission
 * advice for one device path, and the last joins the mapping to the reporter, dropping success.
 */
#include "DeviceErrors.h"

#include <array>

namespace zalvo {

QString deviceErrorText(const QString& function, FtStatus status) {
    // The position is the status less one, so status 4 with function "Read" gives "Read - General
    // IO error..."; inserting or reordering entries shifts the texts after them.
    static const std::array<const char*, 17> kSuffixes{
        " - Invalid handle...",
        " - Device not found...",
        " - Device not opened...",
        " - General IO error...",
        " - Insufficient resources...",
        " - Invalid parameter...",
        " - Invalid baud rate...",
        " Device not opened for erase...",
        " Device not opened for write...",
        " - Failed to write...",
        " - EEPROM read failed...",
        " - EEPROM write failed...",
        " - EEPROM erase failed...",
        " - EEPROM not present...",
        " - EEPROM not programmed...",
        " - Invalid arguments...",
        " - Other error ...",
    };
    // The bound 17 repeats the table's size, so both must change together.
    if (status < 1 || status > 17)
        return {};
    return function + QString::fromLatin1(kSuffixes[static_cast<std::size_t>(status - 1)]);
}

QString accessDeniedText(const QString& devicePath) {
    return QStringLiteral(
               "the module's adapter (KEBO USB DEVICE) is plugged in, but %1 cannot be opened: "
               "permission denied. Join the dialout group (sudo usermod -aG dialout $USER, then "
               "log in again), or install the udev rule 70-zalvo3.rules from resources/udev/ "
               "of the sources (sudo cp 70-zalvo3.rules /etc/udev/rules.d/ && sudo udevadm "
               "control --reload && sudo udevadm trigger, then plug the module in again), or "
               "install the gprs-zalvo3 package")
        .arg(devicePath);
}

void showDeviceError(DeviceErrorReporter* reporter, const QString& function, FtStatus status) {
    if (status == 0 || !reporter)
        return;
    reporter->showDeviceError(deviceErrorText(function, status));
}

} // namespace zalvo
