#pragma once

#include <QList>
#include <QString>

namespace zalvo {

// One network interface as far as the choice of the adapter address goes.
struct AdapterInfo {
    QString name;
    QString hardwareAddress; // "xx:xx:xx:xx:xx:xx" as the system reports it
    bool loopback = false;
    bool physical = false; // backed by a device, not a bridge, tunnel or other virtual link
};

// The adapter address that binds the stored server password to this computer. It must come out
// the same on every start, whatever order the system lists its interfaces in, so: physical
// interfaces only, in name order, a globally unique address before a locally administered one
// (randomised Wi-Fi addresses are locally administered and change). Formatted
// "xx-xx-xx-xx-xx-xx" in lower case; empty when no interface qualifies.
QString chooseAdapterAddress(QList<AdapterInfo> interfaces);

// chooseAdapterAddress over the interfaces of this computer.
QString readAdapterAddress();

} // namespace zalvo
