/*
 * Turns bytes into lower-case hex pairs with single spaces between them: 0x5B, 0x24 gives "5b 24",
 * and a count of 0 gives an empty string.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zalvo::test {

// "5b 24 00 ..." for failure messages and expected-byte tables.
inline std::string hexText(const std::uint8_t* data, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

} // namespace zalvo::test
