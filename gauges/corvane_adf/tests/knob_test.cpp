// The ADF's tuning knob at its band edges, in plain and extended mode: one
// step inside an edge stays in the band, a step over it wraps to the other.
#include "tests/radio/knob_steps.h"

#include <gtest/gtest.h>

namespace {

using radio_test::KnobStep;
using radio_test::Point;

// The knob's left part steps down, its right part up.
constexpr Point down = {95, 110}, up = {140, 110};
// Tokens: the active frequency's hundreds to units, the mode, the thousands
// and tenths.
constexpr uint32_t main_word = 16, mode = 17, extension = 18;
// Events: a plain frequency, and extended ones below and from 1000 kHz.
constexpr uint32_t set_plain = 0x100B2, set_low = 0x1024A, set_high = 0x1024B;

TEST(AdfKnob, WrapsOnlyAtTheBandEdges) {
    // clang-format off
    const KnobStep steps[] = {
        // Plain mode: 200 to 999 kHz.
        {.what = "plain 201 down", .tokens = {{main_word, 0x201}, {mode, 0}, {extension, 0}},
         .at = down, .event_id = set_plain, .arg = 0x200},
        {.what = "plain 200 down", .tokens = {{main_word, 0x200}},
         .at = down, .event_id = set_plain, .arg = 0x999},
        {.what = "plain 998 up", .tokens = {{main_word, 0x998}},
         .at = up, .event_id = set_plain, .arg = 0x999},
        {.what = "plain 999 up", .tokens = {{main_word, 0x999}},
         .at = up, .event_id = set_plain, .arg = 0x200},
        // Extended mode: 200.1 to 1699.9 kHz.
        {.what = "extended 200.2 down", .tokens = {{main_word, 0x200}, {mode, 1}, {extension, 0x2}},
         .at = down, .event_id = set_low, .arg = 0x2001},
        {.what = "extended 200.1 down", .tokens = {{main_word, 0x200}, {extension, 0x1}},
         .at = down, .event_id = set_high, .arg = 0x6999},
        {.what = "extended 1699.8 up", .tokens = {{main_word, 0x699}, {extension, 0x108}},
         .at = up, .event_id = set_high, .arg = 0x6999},
        {.what = "extended 1699.9 up", .tokens = {{main_word, 0x699}, {extension, 0x109}},
         .at = up, .event_id = set_low, .arg = 0x2001},
    };
    // clang-format on
    radio_test::check_knob_steps(ADF_MODULE, "TOVRIN_CORVANE_ADF", steps);
}

} // namespace
