#include "AdapterAddress.h"

#include <QNetworkInterface>

namespace zalvo {

QString readAdapterAddress() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString address = interface.hardwareAddress();
        const QStringList bytes = address.split(u':');
        if (bytes.size() != 6 || address == QStringLiteral("00:00:00:00:00:00"))
            continue;
        return bytes.join(u'-').toLower();
    }
    return {};
}

} // namespace zalvo
