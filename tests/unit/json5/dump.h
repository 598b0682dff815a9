// A canonical one-line text of a decoded JSON5 value, so the tests can state
// expected trees compactly: null, true, false, numbers in their shortest
// round-trip form, whole numbers below 1e21 in plain digits (Infinity, -Infinity, NaN, -0), strings in double quotes
// with '"', '\' and control characters escaped (\u00XX) and everything else
// raw UTF-8, arrays [a,b], objects {"k":v} in member order.
#pragma once

#include <string>

#include "internal/json5/json5.h"

namespace vantrel::json5 {

enum class NumberText {
    Shortest,  // 0.5, 1e+21, -0
    Bits,      // the IEEE bit pattern in hex (NaN always "NaN")
};

std::string dumpValue(const Value& v, NumberText numbers = NumberText::Shortest);

}  // namespace vantrel::json5
