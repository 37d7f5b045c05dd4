// The COM's tuning knob at its band edges, at 25 and at 50 kHz spacing: one
// channel inside an edge stays in the band, a channel over it wraps to the
// other.
#include "tests/radio/knob_steps.h"

#include <gtest/gtest.h>

namespace {

using radio_test::KnobStep;
using radio_test::Point;

// The knob's left part steps down, its right part up; its centre switches
// the spacing.
constexpr Point down = {100, 110}, up = {140, 110}, centre = {120, 110};
// The active frequency's token and the event that sets it: four digits of
// (frequency - 100 MHz) down to 10 kHz, a low 2 or 7 carrying 5 kHz more.
constexpr uint32_t active = 23, set_active = 0x100AB;

TEST(ComKnob, WrapsOnlyAtTheBandEdgesAtEitherSpacing) {
    // clang-format off
    const KnobStep steps[] = {
        {.what = "25 kHz: 118.025 down", .tokens = {{active, 0x1802}},
         .at = down, .event_id = set_active, .arg = 0x1800},
        {.what = "25 kHz: 118.000 down", .tokens = {{active, 0x1800}},
         .at = down, .event_id = set_active, .arg = 0x3697},
        {.what = "25 kHz: 136.950 up", .tokens = {{active, 0x3695}},
         .at = up, .event_id = set_active, .arg = 0x3697},
        {.what = "25 kHz: 136.975 up", .tokens = {{active, 0x3697}},
         .at = up, .event_id = set_active, .arg = 0x1800},
        {.what = "to 50 kHz", .tokens = {},
         .at = centre, .event_id = 0, .arg = 0},
        {.what = "50 kHz: 118.05 down", .tokens = {{active, 0x1805}},
         .at = down, .event_id = set_active, .arg = 0x1800},
        {.what = "50 kHz: 118.00 down", .tokens = {{active, 0x1800}},
         .at = down, .event_id = set_active, .arg = 0x3695},
        {.what = "50 kHz: 136.90 up", .tokens = {{active, 0x3690}},
         .at = up, .event_id = set_active, .arg = 0x3695},
        {.what = "50 kHz: 136.95 up", .tokens = {{active, 0x3695}},
         .at = up, .event_id = set_active, .arg = 0x1800},
    };
    // clang-format on
    radio_test::check_knob_steps(COM_MODULE, "TOVRIN_CORVANE_COM", steps);
}

} // namespace
