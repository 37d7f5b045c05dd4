#include "brake_heat.h"

#include <limits>

namespace brake {

namespace {

constexpr double open = std::numeric_limits<double>::infinity();
constexpr BandInput speed = BandInput::speed;
constexpr BandInput temp = BandInput::outside_temp;
constexpr Bound strict = Bound::strict;
constexpr Bound included = Bound::included;

// The tables one row a line, in the order the rows are tested.
// clang-format off

// Braking, by speed. The closed gaps 19..20, 39..40, ... 179..180, speeds of
// 5 or less and of 250 or more add nothing.
constexpr Band braking_speed_rows[] = {
    // input low  bound     high  bound   change
    {speed, 180,  strict,   250,  strict, +34},
    {speed, 160,  strict,   179,  strict, +28},
    {speed, 140,  strict,   159,  strict, +23},
    {speed, 120,  strict,   139,  strict, +19},
    {speed, 100,  strict,   119,  strict, +16},
    {speed, 80,   strict,   99,   strict, +14},
    {speed, 60,   strict,   79,   strict, +11},
    {speed, 40,   strict,   59,   strict, +8},
    {speed, 20,   strict,   39,   strict, +5},
    {speed, 5,    strict,   19,   strict, +2},
};

// Braking, by outside air temperature, whatever the speed. The last row
// overlaps the two before it: -5 < t < -1 gives -8 in all, -10 < t < -6
// gives -9, the rest of -11..-1 gives -6; -1 itself and below -11 nothing.
constexpr Band braking_temp_rows[] = {
    {temp,  0,    strict,   3,    strict, -1},
    {temp,  4,    strict,   6,    strict, +1},
    {temp,  7,    strict,   10,   strict, +2},
    {temp,  11,   strict,   20,   strict, +3},
    {temp,  21,   strict,   31,   strict, +5},
    {temp,  32,   included, open, strict, +8},
    {temp,  -5,   strict,   -1,   strict, -2},
    {temp,  -10,  strict,   -6,   strict, -3},
    {temp,  -11,  included, -1,   strict, -6},
};

// Ground cooling: brakes released on the ground, or the parking brake set.
constexpr Band ground_cooling_rows[] = {
    {speed, 100,  strict,   250,  strict, -6},
    {speed, 50,   strict,   99,   strict, -3},
    {speed, 0,    strict,   49,   strict, -1},
    {temp,  0,    strict,   10,   strict, -2},
    {temp,  11,   strict,   20,   strict, -1},
};

// Airborne with the gear extended.
constexpr Band gear_down_rows[] = {
    {speed, 100,  strict,   250,  strict, -15},
    {speed, 250,  strict,   300,  strict, -20},
    {speed, 301,  strict,   open, strict, -25},
    {temp,  0,    strict,   10,   strict, -4},
    {temp,  11,   strict,   20,   strict, -2},
    {temp,  20,   strict,   open, strict, -1},
    {temp,  -10,  strict,   0,    strict, -8},
    {temp,  -20,  strict,   -11,  strict, -12},
    {temp,  -30,  strict,   -21,  strict, -15},
    {temp,  -40,  strict,   -31,  strict, -20},
    {temp,  -60,  strict,   -41,  strict, -25},
};

// Airborne with the gear retracted. The first temperature row reaches up to
// 20, so 11 < t < 20 gives -2 in all and 0 < t <= 11 gives -1.
constexpr Band gear_up_rows[] = {
    {speed, 100,  strict,   299,  strict, -2},
    {speed, 301,  strict,   open, strict, -3},
    {temp,  0,    strict,   20,   strict, -1},
    {temp,  11,   strict,   20,   strict, -1},
    {temp,  -10,  strict,   0,    strict, -4},
    {temp,  -20,  strict,   -11,  strict, -6},
    {temp,  -30,  strict,   -21,  strict, -8},
    {temp,  -40,  strict,   -31,  strict, -10},
    {temp,  -60,  strict,   -41,  strict, -12},
};

// clang-format on

// The failure trial's bands and thresholds: a draw below the threshold
// latches the failure. Exactly 4500 makes no draw.
constexpr int32_t lower_trial_first = 4000, lower_trial_last = 4499, lower_trial_below = 350;
constexpr int32_t upper_trial_first = 4501, upper_trial_below = 1600;

// The host event sent on every call with the failure latched on the ground.
constexpr double failure_event_on_ground = 1.0;

// An open side has no bound at all, so "more than 301" holds for an
// infinite speed too; NaN fails the other side.
bool holds(const Band& band, double value) {
    const bool above =
        band.low == -open || (band.low_bound == included ? value >= band.low : value > band.low);
    const bool below =
        band.high == open || (band.high_bound == included ? value <= band.high : value < band.high);
    return above && below;
}

int32_t limited(int32_t heat) {
    return heat < 0 ? 0 : (heat >= max_heat ? max_heat : heat);
}

} // namespace

const std::span<const Band> braking_by_speed = braking_speed_rows;
const std::span<const Band> braking_by_outside_temp = braking_temp_rows;
const std::span<const Band> ground_cooling = ground_cooling_rows;
const std::span<const Band> airborne_gear_down = gear_down_rows;
const std::span<const Band> airborne_gear_up = gear_up_rows;

int32_t band_change(std::span<const Band> table, const BrakeInputs& inputs) {
    int32_t change = 0;
    for (const Band& band : table) {
        const double value = band.input == BandInput::speed ? inputs.speed : inputs.outside_temp_c;
        if (holds(band, value)) {
            change += band.change;
        }
    }
    return change;
}

int32_t failure_draw(uint32_t& random_state) {
    random_state = random_state * 214013u + 2531011u;
    return static_cast<int32_t>((random_state >> 16) & 0x7FFF);
}

BrakeHeatResult run_brake_heat(BrakeHeatState& state, const BrakeInputs& in) {
    // Braking, or else ground cooling once the needle has met its target.
    if (in.on_ground > 0 && in.brakes > 0 && in.parking_brake == 0) {
        state.target_heat += band_change(braking_by_speed, in);
        state.target_heat += band_change(braking_by_outside_temp, in);
    } else if ((in.on_ground > 0 && state.heat_rising == 0 && in.brakes == 0) ||
               (in.parking_brake > 0 && state.heat_rising == 0)) {
        state.target_heat += band_change(ground_cooling, in);
    }
    // Airborne cooling, with the gear extended or retracted.
    if (in.on_ground == 0 && in.gear > 0) {
        state.target_heat += band_change(airborne_gear_down, in);
    }
    if (in.on_ground == 0 && in.gear == 0) {
        state.target_heat += band_change(airborne_gear_up, in);
    }

    // One unit towards the target as the tables left it, then the limits.
    if (state.target_heat < state.shown_heat) {
        state.shown_heat -= 1;
    } else if (state.target_heat > state.shown_heat) {
        state.shown_heat += 1;
        state.heat_rising = 1;
    }
    if (state.shown_heat == state.target_heat) {
        state.heat_rising = 0;
    }
    state.shown_heat = limited(state.shown_heat);
    state.target_heat = limited(state.target_heat);

    // The failure trial: a draw only in a band that holds.
    if (state.shown_heat >= lower_trial_first && state.shown_heat <= lower_trial_last &&
        failure_draw(state.random_state) < lower_trial_below) {
        state.brake_failed = 1;
    }
    if (state.shown_heat >= upper_trial_first &&
        failure_draw(state.random_state) < upper_trial_below) {
        state.brake_failed = 1;
    }

    return {.degrees = static_cast<double>(state.shown_heat / 10),
            .failure_event = state.brake_failed != 0 && in.on_ground == failure_event_on_ground};
}

} // namespace brake
