// The framework's maths routines for modules against <cmath>'s: floor and
// fmod exact for every input, sin and cos within the stated error.
#include "framework/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The same double as <cmath> gives, NaN for NaN, the sign of a zero kept.
void expect_same(double ours, double expected, const char* what, double x, double y = 0) {
    // NaN compares unequal even to itself, so the equality check below would fail on a correct
    // NaN.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(ours)) << what << "(" << x << ", " << y << ") = " << ours;
        return;
    }
    EXPECT_EQ(ours, expected) << what << "(" << x << ", " << y << ")";
    // -0.0 == 0.0 holds, so only the sign bit tells the two zeros apart.
    EXPECT_EQ(std::signbit(ours), std::signbit(expected)) << what << "(" << x << ", " << y << ")";
}

TEST(ModuleMath, FloorIsExact) {
    // The values straddle the 32-bit integer limits, where a cast to int would overflow, and reach
    // 4503599627370495.5, the largest double with a fractional part. -1e-300 must give -1, and
    // -0.0 must stay -0.0.
    const double cases[] = {0.0,
                            -0.0,
                            2.5,
                            -2.5,
                            0.999999999,
                            -1e-300,
                            1e-300,
                            2147483647.5,
                            -2147483648.5,
                            2147483648.0,
                            3e9 + 0.25,
                            -3e9 - 0.75,
                            4503599627370495.5,
                            -4503599627370495.5,
                            1e300,
                            -1e300,
                            inf,
                            -inf,
                            nan};
    for (const double x : cases) {
        expect_same(gauge::floor(x), std::floor(x), "floor", x);
    }
}

TEST(ModuleMath, FmodIsExact) {
    // The result takes the sign of x, whatever the sign of y: -370 by 360 gives -10, 370 by -360
    // gives 10, and -720 by 360 gives -0.0. For 1e300 by 7 the quotient has far more digits than a
    // double holds, so dividing, truncating and subtracting would not be exact. An infinite x or a
    // zero y gives NaN, while 1 by infinity stays 1.
    const struct {
        double x, y;
    } cases[] = {
        {370, 360},
        {-370, 360},
        {370, -360},
        {5.5, 2},
        {-0.0, 3},
        {1, 3},
        {720, 360},
        {-720, 360},
        {1e300, 7},
        {1e-300, 1e-310},
        {5e-324, 1},
        {0.1, 1e-300},
        {123.456, 0.1},
        {1, inf},
        {inf, 1},
        {1, 0},
        {nan, 1},
        {1, nan},
        {1.7976931348623157e308, 1.5},
    };
    for (const auto& c : cases) {
        expect_same(gauge::fmod(c.x, c.y), std::fmod(c.x, c.y), "fmod", c.x, c.y);
    }
}

TEST(ModuleMath, SineAndCosineWithinTheirError) {
    const struct {
        double reach, error;
    } ranges[] = {{2 * 3.141592653589793, 1e-15}, {1048575.0, 1e-12}};
    for (const auto& range : ranges) {
        for (int i = -5000; i <= 5000; ++i) {
            // Covers -reach to +reach in 10001 evenly spaced points; i = 2500 in the first range
            // is about pi.
            const double x = range.reach * i / 5000.0;
            EXPECT_NEAR(gauge::sin(x), std::sin(x), range.error) << "sin(" << x << ")";
            EXPECT_NEAR(gauge::cos(x), std::cos(x), range.error) << "cos(" << x << ")";
        }
    }
    // 1048575 above must still give a result; from 1048576 on, these inputs must give NaN rather
    // than an inaccurate value.
    for (const double x : {1048576.0, -1e9, inf, -inf, nan}) {
        EXPECT_TRUE(std::isnan(gauge::sin(x))) << x;
        EXPECT_TRUE(std::isnan(gauge::cos(x))) << x;
    }
    // The loop above reaches zero only as +0.0, and a tolerance check would miss a lost sign.
    expect_same(gauge::sin(-0.0), -0.0, "sin", -0.0);
}

} // namespace
