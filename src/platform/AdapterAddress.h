#pragma once

#include <QString>

namespace zalvo {

// The address of the first network adapter that has one (loopback excluded), formatted
// "xx-xx-xx-xx-xx-xx" in lower case; empty when there is none.
QString readAdapterAddress();

} // namespace zalvo
