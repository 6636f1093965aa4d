#pragma once

#include <QString>

namespace zalvo {

// The hexadecimal digits of `text` in order: 0-9 and upper-case A-F only.
QString hexDigitsOf(const QString& text);

// The relay account of a server password: of its 20 hexadecimal digits (upper-cased first) the
// first byte P0 gives (high nibble) + (16 − low nibble) × 16, from 16 to 271; -1 unless exactly
// 20 digits are there.
int parseServerPassword(const QString& text);

// The module's unit number: the last three hexadecimal digits of the serial number field, read
// in the order they stand ("A1-B2-C3" is 0x2C3); -1 with fewer than three.
int parseSerialNumber(const QString& text);

} // namespace zalvo
