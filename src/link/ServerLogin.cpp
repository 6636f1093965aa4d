/*
 * Derives the two numbers of a relay login, account and module unit, from typed text, ignoring
 * characters that are not hexadecimal digits.
 */
#include "ServerLogin.h"

namespace zalvo {
namespace {

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

} // namespace

QString hexDigitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (isHexDigit(c))
            digits += c;
    }
    return digits;
}

int parseServerPassword(const QString& text) {
    const QString digits = hexDigitsOf(text.toUpper());
    if (digits.size() != 20)
        return -1;
    const int p0 = digits.left(2).toInt(nullptr, 16);
    // A first byte of 0x3A gives 3 + (16 - 10) * 16 = 99.
    return (p0 >> 4) + (16 - (p0 & 0x0F)) * 16;
}

int parseSerialNumber(const QString& text) {
    const QString upper = text.toUpper();
    QString found;
    // Walks back from the end and prepends, which keeps the digits in reading order: "12-3F" gives
    // "23F", which is 575.
    for (qsizetype i = upper.size() - 1; i >= 0 && found.size() < 3; --i) {
        if (isHexDigit(upper[i]))
            found.prepend(upper[i]);
    }
    return found.size() == 3 ? found.toInt(nullptr, 16) : -1;
}

} // namespace zalvo
