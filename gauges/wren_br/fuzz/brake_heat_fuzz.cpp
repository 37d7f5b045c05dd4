// The brake heat model over a fuzzer-chosen run of calls from its load
// state: each call takes six doubles (brakes, on ground, outside air, speed,
// gear, parking brake) and a count of 1 to 256 repeats. Whatever the inputs
// (NaN, infinities, negatives included), both temperatures stay in 0..5000,
// the needle moves at most one tenth of a degree a call and shows whole
// degrees, the failure latch never opens again, the generator advances only
// from 4000 up, and the failure event comes exactly when the latch is set on
// the ground at 1.0.
#include "fuzz/support.h"
#include "gauges/wren_br/brake_heat.h"

namespace {

// One call and its checks.
void checked_call(brake::BrakeHeatState& state, const brake::BrakeInputs& in) {
    const brake::BrakeHeatState before = state;
    const brake::BrakeHeatResult result = brake::run_brake_heat(state, in);
    FUZZ_CHECK(state.target_heat >= 0 && state.target_heat <= brake::max_heat);
    FUZZ_CHECK(state.shown_heat >= 0 && state.shown_heat <= brake::max_heat);
    FUZZ_CHECK(state.shown_heat - before.shown_heat <= 1 &&
               before.shown_heat - state.shown_heat <= 1);
    FUZZ_CHECK(result.degrees == state.shown_heat / 10);
    FUZZ_CHECK(state.heat_rising <= 1 && state.brake_failed <= 1);
    FUZZ_CHECK(state.brake_failed >= before.brake_failed);
    FUZZ_CHECK(state.random_state == before.random_state || state.shown_heat >= 4000);
    FUZZ_CHECK(state.shown_heat != 4500 || state.random_state == before.random_state);
    FUZZ_CHECK(result.failure_event == (state.brake_failed == 1 && in.on_ground == 1.0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brake::BrakeHeatState state = brake::brake_heat_at_load;
    for (fuzz::Input in{data, size}; in.size > 0;) {
        const brake::BrakeInputs inputs = {
            .brakes = fuzz::take<double>(in),
            .on_ground = fuzz::take<double>(in),
            .outside_temp_c = fuzz::take<double>(in),
            .speed = fuzz::take<double>(in),
            .gear = fuzz::take<double>(in),
            .parking_brake = fuzz::take<double>(in),
        };
        const int repeats = 1 + fuzz::take<uint8_t>(in);
        for (int i = 0; i < repeats; ++i) {
            checked_call(state, inputs);
        }
    }
    return 0;
}
