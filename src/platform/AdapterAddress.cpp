#include "AdapterAddress.h"

#include <QFileInfo>
#include <QNetworkInterface>

#include <algorithm>
#include <optional>

namespace zalvo {
namespace {

// The six bytes of a hardware address, or nothing when it is not one.
std::optional<QList<int>> addressBytes(const QString& address) {
    const QStringList parts = address.split(u':');
    if (parts.size() != 6)
        return std::nullopt;
    QList<int> bytes;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 16);
        if (!ok || part.size() != 2)
            return std::nullopt;
        bytes.append(value);
    }
    return bytes;
}

bool physicalInterface(const QNetworkInterface& interface) {
#ifdef Q_OS_LINUX
    // Interfaces backed by hardware (also a virtual machine's) have a device link in sysfs.
    return QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(interface.name()));
#else
    return interface.type() == QNetworkInterface::Ethernet ||
           interface.type() == QNetworkInterface::Wifi;
#endif
}

} // namespace

QString chooseAdapterAddress(QList<AdapterInfo> interfaces) {
    std::sort(interfaces.begin(), interfaces.end(),
              [](const AdapterInfo& a, const AdapterInfo& b) { return a.name < b.name; });
    QString locallyAdministered;
    for (const AdapterInfo& interface : interfaces) {
        if (interface.loopback || !interface.physical)
            continue;
        const auto bytes = addressBytes(interface.hardwareAddress);
        if (!bytes || std::all_of(bytes->begin(), bytes->end(), [](int b) { return b == 0; }) ||
            (bytes->front() & 0x01) != 0) // multicast: not an adapter's own address
            continue;
        const QString text = interface.hardwareAddress.toLower().replace(u':', u'-');
        if ((bytes->front() & 0x02) == 0)
            return text;
        if (locallyAdministered.isEmpty())
            locallyAdministered = text;
    }
    // A virtual machine's adapter often has nothing but a locally administered address; it is
    // still stable, and better than binding the password to no computer at all.
    return locallyAdministered;
}

QString readAdapterAddress() {
    QList<AdapterInfo> interfaces;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        interfaces.append({interface.name(), interface.hardwareAddress(),
                           interface.flags().testFlag(QNetworkInterface::IsLoopBack),
                           physicalInterface(interface)});
    return chooseAdapterAddress(std::move(interfaces));
}

} // namespace zalvo
