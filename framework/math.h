// The few maths routines a gauge may need, for modules, which link no C
// runtime: <cmath>'s floor, fmod, sin and cos link natively but not into a
// 32-bit .gau. Written with + - * / and comparisons only, so that the
// compiler makes them of plain x87 instructions for the P5 (no library call,
// nothing of the Pentium Pro or later), and every build computes them alike.
#pragma once

#include "framework/convert.h"

#include <limits>

namespace gauge {

namespace math_detail {

// 2^31, 2^52 and pi / 2 in two parts: the first exact in 33 bits, so that
// k * pio2_high is exact for the quadrant counts k the reduction meets.
constexpr double two_31 = 2147483648.0;
constexpr double two_52 = 4503599627370496.0;
constexpr double pio2_high = 1.5707963267341256;
constexpr double pio2_low = 6.077100506506192e-11;
constexpr double two_over_pi = 0.6366197723675814;

// x below 2^31 in size, rounded down to a whole number.
constexpr double floor_small(double x) {
    const double t = float_to_int32(x);
    return t > x ? t - 1.0 : t;
}

// sin and cos of r, |r| <= pi / 4, by their Taylor series to r^15 and r^16
// (error below 1e-16 there).
constexpr double sin_kernel(double r) {
    const double s = r * r;
    return r * (1.0 + s * (-1.0 / 6 +
                           s * (1.0 / 120 +
                                s * (-1.0 / 5040 + s * (1.0 / 362880 +
                                                        s * (-1.0 / 39916800 +
                                                             s * (1.0 / 6227020800 +
                                                                  s * (-1.0 / 1307674368000))))))));
}
constexpr double cos_kernel(double r) {
    const double s = r * r;
    return 1.0 + s * (-1.0 / 2 +
                      s * (1.0 / 24 +
                           s * (-1.0 / 720 +
                                s * (1.0 / 40320 + s * (-1.0 / 3628800 +
                                                        s * (1.0 / 479001600 +
                                                             s * (-1.0 / 87178291200 +
                                                                  s * (1.0 / 20922789888000))))))));
}

// sin(x) for quadrant 0, cos(x) for quadrant 1: x reduced by the nearest
// multiple k of pi / 2, then the kernel that quadrant k + quadrant needs.
// Past 2^20 in size the reduction loses digits and the result is NaN.
constexpr double sin_quadrant(double x, int32_t quadrant) {
    if (!(x > -1048576.0 && x < 1048576.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double k = floor_small(x * two_over_pi + 0.5);
    const double r = (x - k * pio2_high) - k * pio2_low;
    switch ((float_to_int32(k) + quadrant) & 3) {
    case 0:
        return sin_kernel(r);
    case 1:
        return cos_kernel(r);
    case 2:
        return -sin_kernel(r);
    default:
        return -cos_kernel(r);
    }
}

} // namespace math_detail

// The largest whole number not above x; x itself when it is whole (2^52 or
// more in size), infinite or NaN. 2.5 -> 2, -2.5 -> -3, -0.0 -> -0.0.
constexpr double floor(double x) {
    using namespace math_detail;
    if (!(x > -two_52 && x < two_52) || x == 0.0) {
        return x;
    }
    if (x > -two_31 && x < two_31) {
        return floor_small(x);
    }
    // The multiple of 2^31 toward zero, exact, and the whole rest below it.
    const double high = static_cast<double>(float_to_int32(x / two_31)) * two_31;
    return high + floor_small(x - high);
}

// x - n * y for the whole n that leaves a remainder of x's sign smaller than
// y in size, exactly (as <cmath>'s fmod): fmod(370, 360) -> 10,
// fmod(-370, 360) -> -10, fmod(5.5, 2) -> 1.5. NaN when x is infinite or y
// is 0; x when y is infinite.
constexpr double fmod(double x, double y) {
    const double size = x < 0 ? -x : x;
    const double divisor = y < 0 ? -y : y;
    if (!(size <= 1.7976931348623157e308) || !(divisor > 0.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (size < divisor) {
        return x;
    }
    // Subtract the divisor's doublings from the largest down: each step is
    // exact, as the rest is then between the doubling and twice it.
    double step = divisor;
    while (step <= size - step) {
        step += step;
    }
    double rest = size;
    for (; step >= divisor; step *= 0.5) {
        if (rest >= step) {
            rest -= step;
        }
    }
    return x < 0 ? -rest : rest;
}

// Sine and cosine of x radians, within 1e-15 of the true value for |x| up
// to 2 pi and 1e-12 up to 2^20 (NaN beyond, and for infinity and NaN).
constexpr double sin(double x) {
    return math_detail::sin_quadrant(x, 0);
}
constexpr double cos(double x) {
    return math_detail::sin_quadrant(x, 1);
}

} // namespace gauge
