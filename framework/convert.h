// Conversions that C++ leaves undefined, defined as 32-bit x86 gives them, so
// that native and Windows builds agree on every input.
#pragma once

#include <cstdint>
#include <limits>

namespace gauge {

// Float to 32-bit integer as the x86 truncating conversion does: toward zero;
// NaN and values outside the int32 range give INT32_MIN (the "integer
// indefinite" value). 2.9 -> 2, -2.9 -> -2, 3e9 -> INT32_MIN, NaN -> INT32_MIN.
constexpr int32_t float_to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// 32-bit signed addition and multiplication that wrap instead of overflowing.
constexpr int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace gauge
