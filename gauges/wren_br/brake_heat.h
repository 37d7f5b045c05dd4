// The brake heat model behind the "BRK" needle: a target temperature moved by
// banded tables of speed and outside air temperature, a shown temperature
// that follows it one unit per call, and a random brake failure from 400
// degrees up. Temperatures count in tenths of a degree Celsius, 0 to 5000.
// The rates are per call (one call per gauge update), not per unit of time.
#pragma once

#include <cstdint>
#include <span>

namespace brake {

// The model's state: one static object of the module, taken at load and
// never reset (install and kill leave it alone).
struct BrakeHeatState {
    int32_t target_heat;   // where the brakes are heading; 0..5000 between calls
    int32_t shown_heat;    // on the needle; one unit per call towards the target
    uint32_t heat_rising;  // 1 while the shown heat steps up to the target
    uint32_t brake_failed; // the failure latch: set by the trial, never cleared
    uint32_t random_state; // the failure generator's state
};

// The state at load: cold brakes, no failure, the generator at 1.
constexpr BrakeHeatState brake_heat_at_load = {
    .target_heat = 0,
    .shown_heat = 0,
    .heat_rising = 0,
    .brake_failed = 0,
    .random_state = 1,
};

// The highest temperature, in tenths of a degree.
constexpr int32_t max_heat = 5000;

// The six host values one call reads, as 64-bit floats, compared as they are.
struct BrakeInputs {
    double brakes;         // token 322: > 0 brakes applied
    double on_ground;      // token 60: > 0 on the ground, 0 airborne
    double outside_temp_c; // token 341
    double speed;          // token 61
    double gear;           // token 331: > 0 extended, 0 retracted
    double parking_brake;  // token 323: > 0 set
};

// Which input a band row tests.
enum class BandInput { speed, outside_temp };

// Whether a band's bound belongs to it.
enum class Bound : uint8_t { strict, included };

// One row of a band table: when low < value < high (<= where a bound is
// included), `change` is added to the target. An open side (infinity) has
// no bound.
struct Band {
    BandInput input;
    double low;
    Bound low_bound;
    double high;
    Bound high_bound;
    int32_t change;
};

// The five tables: braking by speed and by outside air, ground cooling, and
// airborne cooling with the gear extended and retracted. Every row is tested
// in order and every row that holds applies, so overlapping rows add up.
extern const std::span<const Band> braking_by_speed;
extern const std::span<const Band> braking_by_outside_temp;
extern const std::span<const Band> ground_cooling;
extern const std::span<const Band> airborne_gear_down;
extern const std::span<const Band> airborne_gear_up;

// The sum of the changes of every row of `table` that holds for `inputs`.
int32_t band_change(std::span<const Band> table, const BrakeInputs& inputs);

// The failure generator's next draw, 0 to 32767: a linear congruential
// generator, state x 214013 + 2531011 modulo 2^32, bits 16 to 30. From the
// load state 1 the draws are 41, 18467, 6334, 26500.
int32_t failure_draw(uint32_t& random_state);

// What one call gives: the needle's value and whether the host's brake
// failure event is due.
struct BrakeHeatResult {
    double degrees;     // shown heat / 10, whole degrees 0..500
    bool failure_event; // failure latched and token 60 exactly 1.0
};

// One call of the model after the host values were read: the tables that
// apply, one step towards the target, the limits, the failure trial.
BrakeHeatResult run_brake_heat(BrakeHeatState& state, const BrakeInputs& inputs);

} // namespace brake
