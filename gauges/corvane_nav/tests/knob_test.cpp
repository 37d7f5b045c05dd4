// The NAV radios' tuning knob at the band edges, 108.00 and 117.95 MHz: one
// 50 kHz step inside an edge stays in the band, a step over it wraps to the
// other.
#include "tests/radio/knob_steps.h"

#include <gtest/gtest.h>

namespace {

using radio_test::KnobStep;
using radio_test::Point;

// The knob's left part steps down, its right part up.
constexpr Point down = {100, 110}, up = {140, 110};

// Each receiver's active frequency token and the event that sets it: four
// digits of (frequency - 100 MHz) down to 10 kHz.
struct Receiver {
    const char* module;
    const char* gauge;
    uint32_t active;
    uint32_t set_active;
};

TEST(NavKnob, WrapsOnlyAtTheBandEdges) {
    const Receiver receivers[] = {
        {.module = NAV1_MODULE,
         .gauge = "TOVRIN_CORVANE_NAV1",
         .active = 24,
         .set_active = 0x100AC},
        {.module = NAV2_MODULE,
         .gauge = "TOVRIN_CORVANE_NAV2",
         .active = 27,
         .set_active = 0x100AD},
    };
    for (const Receiver& r : receivers) {
        // clang-format off
        const KnobStep steps[] = {
            {.what = "108.05 down", .tokens = {{r.active, 0x0805}},
             .at = down, .event_id = r.set_active, .arg = 0x0800},
            {.what = "108.00 down", .tokens = {{r.active, 0x0800}},
             .at = down, .event_id = r.set_active, .arg = 0x1795},
            {.what = "117.90 up", .tokens = {{r.active, 0x1790}},
             .at = up, .event_id = r.set_active, .arg = 0x1795},
            {.what = "117.95 up", .tokens = {{r.active, 0x1795}},
             .at = up, .event_id = r.set_active, .arg = 0x0800},
        };
        // clang-format on
        radio_test::check_knob_steps(r.module, r.gauge, steps);
    }
}

} // namespace
