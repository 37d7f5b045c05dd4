// The COM and NAV standby step: a stored word is taken as it is, and a step
// stops only at the band edge it moves towards.
#include "radio/face.h"

#include <gtest/gtest.h>

using namespace radio;

namespace {

TEST(StepClamped, StopsOnlyAtTheEdgeItMovesTowards) {
    struct Case {
        FrequencyBcd word;
        int32_t step;
        int32_t low;
        int32_t high;
        FrequencyBcd result;
    };
    constexpr int32_t com_low = 18000, com_high = 37000, nav_low = 800, nav_high = 1795;
    const Case cases[] = {
        // In the band, at and over its edges.
        {.word = 0x36975, .step = 1000, .low = com_low, .high = com_high, .result = 0x37000},
        {.word = 0x37000, .step = 25, .low = com_low, .high = com_high, .result = 0x37000},
        {.word = 0x18500, .step = -1000, .low = com_low, .high = com_high, .result = 0x18000},
        {.word = 0x18025, .step = -50, .low = com_low, .high = com_high, .result = 0x18000},
        {.word = 0x1750, .step = 100, .low = nav_low, .high = nav_high, .result = 0x1795},
        {.word = 0x0850, .step = -100, .low = nav_low, .high = nav_high, .result = 0x0800},
        // The default COM word's hundreds digit is ignored: 118.000 + 25 kHz.
        {.word = 0x118000, .step = 25, .low = com_low, .high = com_high, .result = 0x18025},
        // Stored words outside the band: back to the edge going towards it,
        // left outside going away from it.
        {.word = 0x40000, .step = 1000, .low = com_low, .high = com_high, .result = 0x37000},
        {.word = 0x40000, .step = -25, .low = com_low, .high = com_high, .result = 0x39975},
        {.word = 0x10000, .step = -1000, .low = com_low, .high = com_high, .result = 0x18000},
        {.word = 0x10000, .step = 25, .low = com_low, .high = com_high, .result = 0x10025},
        {.word = 0x1900, .step = 5, .low = nav_low, .high = nav_high, .result = 0x1795},
        {.word = 0x1900, .step = -100, .low = nav_low, .high = nav_high, .result = 0x1800},
        {.word = 0x0500, .step = -5, .low = nav_low, .high = nav_high, .result = 0x0800},
        {.word = 0x0500, .step = 100, .low = nav_low, .high = nav_high, .result = 0x0600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step_clamped(c.word, c.step, c.low, c.high), c.result)
            << std::hex << "0x" << c.word << std::dec << " by " << c.step;
    }
}

} // namespace
