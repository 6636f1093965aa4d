#pragma once

#include <QByteArray>

namespace zalvo::test {

// Offset of the named record's data in a parameter image, -1 when it has none: the tests
// follow the file's record chain with their own code, not the program's.
inline int recordData(const QByteArray& image, const char* name) {
    const QByteArray key = QByteArray(name).leftJustified(15, ' ', true);
    int pos = 64;
    while (pos + 19 <= image.size() && image[pos] != 0) {
        const auto u = [&](int i) { return static_cast<unsigned char>(image[pos + i]); };
        if (image.mid(pos, 15) == key)
            return pos + 19;
        pos += 19 + u(16) * (u(17) * 256 + u(18));
    }
    return -1;
}

} // namespace zalvo::test
