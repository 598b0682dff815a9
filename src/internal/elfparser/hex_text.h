// "0x"-prefixed lower-case hexadecimal, for offsets and values in error texts.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::elfparser {

inline std::string hex(uint64_t v) {
    static constexpr char digits[] = "0123456789abcdef";
    char buf[18];
    char* p = buf + sizeof buf;
    do {
        *--p = digits[v & 0xf];
        v >>= 4;
    } while (v != 0);
    *--p = 'x';
    *--p = '0';
    return std::string(p, static_cast<size_t>(buf + sizeof buf - p));
}

}  // namespace vantrel::elfparser
