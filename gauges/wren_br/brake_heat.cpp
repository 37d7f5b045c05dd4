#include "brake_heat.h"

#include <limits>

namespace brake {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// A row low < value < high: both bounds strict.
constexpr Band between(BandInput input, double low, double high, int32_t change) {
    return {.input = input,
            .low = low,
            .low_included = false,
            .high = high,
            .high_included = false,
            .change = change};
}

constexpr BandInput speed = BandInput::speed;
constexpr BandInput temp = BandInput::outside_temp;

// Braking, by speed. The closed gaps 19..20, 39..40, ... 179..180, speeds of
// 5 or less and of 250 or more add nothing.
constexpr Band braking_speed_rows[] = {
    between(speed, 180, 250, +34), between(speed, 160, 179, +28), between(speed, 140, 159, +23),
    between(speed, 120, 139, +19), between(speed, 100, 119, +16), between(speed, 80, 99, +14),
    between(speed, 60, 79, +11),   between(speed, 40, 59, +8),    between(speed, 20, 39, +5),
    between(speed, 5, 19, +2),
};

// Braking, by outside air temperature, whatever the speed. The last row
// overlaps the two before it: -5 < t < -1 gives -8 in all, -10 < t < -6
// gives -9, the rest of -11..-1 gives -6; -1 itself and below -11 nothing.
constexpr Band braking_temp_rows[] = {
    between(temp, 0, 3, -1),
    between(temp, 4, 6, +1),
    between(temp, 7, 10, +2),
    between(temp, 11, 20, +3),
    between(temp, 21, 31, +5),
    {.input = temp,
     .low = 32,
     .low_included = true,
     .high = unbounded,
     .high_included = false,
     .change = +8},
    between(temp, -5, -1, -2),
    between(temp, -10, -6, -3),
    {.input = temp,
     .low = -11,
     .low_included = true,
     .high = -1,
     .high_included = false,
     .change = -6},
};

// Ground cooling: brakes released on the ground, or the parking brake set.
constexpr Band ground_cooling_rows[] = {
    between(speed, 100, 250, -6), between(speed, 50, 99, -3), between(speed, 0, 49, -1),
    between(temp, 0, 10, -2),     between(temp, 11, 20, -1),
};

// Airborne with the gear extended.
constexpr Band gear_down_rows[] = {
    between(speed, 100, 250, -15),       between(speed, 250, 300, -20),
    between(speed, 301, unbounded, -25), between(temp, 0, 10, -4),
    between(temp, 11, 20, -2),           between(temp, 20, unbounded, -1),
    between(temp, -10, 0, -8),           between(temp, -20, -11, -12),
    between(temp, -30, -21, -15),        between(temp, -40, -31, -20),
    between(temp, -60, -41, -25),
};

// Airborne with the gear retracted. The first temperature row reaches up to
// 20, so 11 < t < 20 gives -2 in all and 0 < t <= 11 gives -1.
constexpr Band gear_up_rows[] = {
    between(speed, 100, 299, -2), between(speed, 301, unbounded, -3), between(temp, 0, 20, -1),
    between(temp, 11, 20, -1),    between(temp, -10, 0, -4),          between(temp, -20, -11, -6),
    between(temp, -30, -21, -8),  between(temp, -40, -31, -10),       between(temp, -60, -41, -12),
};

// The failure trial's bands and thresholds: a draw below the threshold
// latches the failure. Exactly 4500 makes no draw.
constexpr int32_t lower_trial_first = 4000, lower_trial_last = 4499, lower_trial_below = 350;
constexpr int32_t upper_trial_first = 4501, upper_trial_below = 1600;

// The host event sent on every call with the failure latched on the ground.
constexpr double failure_event_on_ground = 1.0;

bool holds(const Band& band, double value) {
    const bool above = band.low_included ? value >= band.low : value > band.low;
    const bool below = band.high_included ? value <= band.high : value < band.high;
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
