// The brake heat model call by call: every band bound on both sides, the
// situations that pick the tables, following the target, the limits, the
// failure trial and the failure event.
#include "gauges/wren_br/brake_heat.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using brake::BrakeHeatState;
using brake::BrakeInputs;
using brake::run_brake_heat;

// Which tables a call uses: tokens 60, 322, 323 and 331.
struct Situation {
    const char* name;
    double on_ground;
    double brakes;
    double parking_brake;
    double gear;
};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

constexpr Situation braking = {"braking", 1.0, 16384, 0, 16384};
constexpr Situation rolling = {"rolling, brakes off", 1.0, 0, 0, 16384};
constexpr Situation parked = {"parking brake set", 1.0, 16384, 32768, 16384};
constexpr Situation gear_down = {"airborne, gear down", 0.0, 0, 0, 16384};
constexpr Situation gear_up = {"airborne, gear up", 0.0, 0, 0, 0};

BrakeInputs inputs(const Situation& s, double speed, double outside_temp_c) {
    return {.brakes = s.brakes,
            .on_ground = s.on_ground,
            .outside_temp_c = outside_temp_c,
            .speed = speed,
            .gear = s.gear,
            .parking_brake = s.parking_brake};
}

// A state with the needle resting on `heat`.
BrakeHeatState resting_at(int32_t heat, uint32_t random_state = 1) {
    return {.target_heat = heat,
            .shown_heat = heat,
            .heat_rising = 0,
            .brake_failed = 0,
            .random_state = random_state};
}

struct BandCase {
    Situation situation;
    double speed;
    double outside_temp_c;
    int32_t change;
};

// Temperatures and speeds that no row of the table under test matches are
// chosen for the other input: braking 3 degrees, cooling 10, gear down 20,
// gear up 0; speed 0 everywhere.
constexpr BandCase band_cases[] = {
    // Braking by speed: the bounds of each row and its gaps, all strict.
    {braking, 5, 3, 0},
    {braking, 5.5, 3, +2},
    {braking, 18.9, 3, +2},
    {braking, 19, 3, 0},
    {braking, 20, 3, 0},
    {braking, 20.5, 3, +5},
    {braking, 39, 3, 0},
    {braking, 40, 3, 0},
    {braking, 50, 3, +8},
    {braking, 59, 3, 0},
    {braking, 60, 3, 0},
    {braking, 70, 3, +11},
    {braking, 80, 3, 0},
    {braking, 90, 3, +14},
    {braking, 99, 3, 0},
    {braking, 100, 3, 0},
    {braking, 110, 3, +16},
    {braking, 120, 3, 0},
    {braking, 130, 3, +19},
    {braking, 140, 3, 0},
    {braking, 158.9, 3, +23},
    {braking, 159, 3, 0},
    {braking, 160, 3, 0},
    {braking, 160.1, 3, +28},
    {braking, 179, 3, 0},
    {braking, 179.5, 3, 0},
    {braking, 180, 3, 0},
    {braking, 180.5, 3, +34},
    {braking, 249.9, 3, +34},
    {braking, 250, 3, 0},
    // Braking by outside air, at a standstill.
    {braking, 0, 0, 0},
    {braking, 0, 0.5, -1},
    {braking, 0, 3, 0},
    {braking, 0, 4, 0},
    {braking, 0, 4.5, +1},
    {braking, 0, 6, 0},
    {braking, 0, 7, 0},
    {braking, 0, 8, +2},
    {braking, 0, 10, 0},
    {braking, 0, 11, 0},
    {braking, 0, 15, +3},
    {braking, 0, 20, 0},
    {braking, 0, 21, 0},
    {braking, 0, 25, +5},
    {braking, 0, 31, 0},
    {braking, 0, 31.9, 0},
    {braking, 0, 32, +8},
    {braking, 0, 45, +8},
    {braking, 0, -1, 0},
    {braking, 0, -1.5, -8},
    {braking, 0, -3, -8},
    {braking, 0, -5, -6},
    {braking, 0, -6, -6},
    {braking, 0, -7, -9},
    {braking, 0, -10, -6},
    {braking, 0, -11, -6},
    {braking, 0, -11.1, 0},
    {braking, 0, -12, 0},
    // Both braking tables at once.
    {braking, 200, 15, +37},
    // Ground cooling by speed and by outside air.
    {rolling, 0, 10, 0},
    {rolling, 1, 10, -1},
    {rolling, 48, 10, -1},
    {rolling, 49, 10, 0},
    {rolling, 50, 10, 0},
    {rolling, 51, 10, -3},
    {rolling, 99, 10, 0},
    {rolling, 100, 10, 0},
    {rolling, 101, 10, -6},
    {rolling, 250, 10, 0},
    {rolling, 0, 0, 0},
    {rolling, 0, 5, -2},
    {rolling, 0, 11, 0},
    {rolling, 0, 15, -1},
    {rolling, 0, 20, 0},
    // The parking brake cools even with the brakes applied.
    {parked, 200, 5, -8},
    // Airborne, gear extended.
    {gear_down, 100, 20, 0},
    {gear_down, 101, 20, -15},
    {gear_down, 250, 20, 0},
    {gear_down, 251, 20, -20},
    {gear_down, 300, 20, 0},
    {gear_down, 301, 20, 0},
    {gear_down, 302, 20, -25},
    {gear_down, 0, 0, 0},
    {gear_down, 0, 5, -4},
    {gear_down, 0, 10, 0},
    {gear_down, 0, 11, 0},
    {gear_down, 0, 15, -2},
    {gear_down, 0, 20.5, -1},
    {gear_down, 0, -5, -8},
    {gear_down, 0, -10, 0},
    {gear_down, 0, -11, 0},
    {gear_down, 0, -15, -12},
    {gear_down, 0, -21, 0},
    {gear_down, 0, -25, -15},
    {gear_down, 0, -31, 0},
    {gear_down, 0, -35, -20},
    {gear_down, 0, -41, 0},
    {gear_down, 0, -50, -25},
    {gear_down, 0, -60, 0},
    // Airborne, gear retracted: 0 < t < 20 and 11 < t < 20 overlap.
    {gear_up, 100, 0, 0},
    {gear_up, 101, 0, -2},
    {gear_up, 299, 0, 0},
    {gear_up, 301, 0, 0},
    {gear_up, 302, 0, -3},
    {gear_up, 0, 5, -1},
    {gear_up, 0, 11, -1},
    {gear_up, 0, 11.5, -2},
    {gear_up, 0, 15, -2},
    {gear_up, 0, 20, 0},
    {gear_up, 0, -5, -4},
    {gear_up, 0, -10, 0},
    {gear_up, 0, -15, -6},
    {gear_up, 0, -25, -8},
    {gear_up, 0, -35, -10},
    {gear_up, 0, -50, -12},
    {gear_up, 0, -60, 0},
};

TEST(BrakeHeat, EachBandAddsItsChangeToTheTarget) {
    for (const BandCase& c : band_cases) {
        BrakeHeatState state = resting_at(2000);
        run_brake_heat(state, inputs(c.situation, c.speed, c.outside_temp_c));
        EXPECT_EQ(state.target_heat - 2000, c.change)
            << c.situation.name << ", speed " << c.speed << ", " << c.outside_temp_c << " deg";
    }
}

TEST(BrakeHeat, InputsOutsideTheSituationsChangeNothing) {
    // A negative token 60 is neither on the ground nor airborne; a negative
    // token 331 neither extended nor retracted; NaN is in no band.
    const BrakeInputs odd[] = {
        {.brakes = 16384,
         .on_ground = -1,
         .outside_temp_c = 40,
         .speed = 200,
         .gear = 0,
         .parking_brake = 0},
        {.brakes = 0,
         .on_ground = 0,
         .outside_temp_c = 5,
         .speed = 200,
         .gear = -1,
         .parking_brake = 0},
        {.brakes = 16384,
         .on_ground = 1,
         .outside_temp_c = nan,
         .speed = nan,
         .gear = 0,
         .parking_brake = 0},
    };
    for (const BrakeInputs& in : odd) {
        BrakeHeatState state = resting_at(2000);
        run_brake_heat(state, in);
        EXPECT_EQ(state.target_heat, 2000) << in.on_ground << " " << in.gear;
    }
}

TEST(BrakeHeat, FirstCallAfterLoadWithEverythingAtZeroChangesNothing) {
    BrakeHeatState state = brake::brake_heat_at_load;
    const brake::BrakeHeatResult result = run_brake_heat(state, inputs(gear_up, 0, 0));
    EXPECT_EQ(result.degrees, 0.0);
    EXPECT_FALSE(result.failure_event);
    EXPECT_EQ(state.target_heat, 0);
    EXPECT_EQ(state.shown_heat, 0);
    EXPECT_EQ(state.heat_rising, 0u);
    EXPECT_EQ(state.random_state, 1u);
}

TEST(BrakeHeat, BrakingAt200KnotsGrowsTheTargetBy37AndTheNeedleByATenthPerCall) {
    BrakeHeatState state = brake::brake_heat_at_load;
    for (int call = 1; call <= 30; ++call) {
        const brake::BrakeHeatResult result = run_brake_heat(state, inputs(braking, 200, 15));
        ASSERT_EQ(state.target_heat, 37 * call);
        ASSERT_EQ(state.shown_heat, call);
        ASSERT_EQ(result.degrees, call / 10) << call;
        ASSERT_EQ(state.heat_rising, 1u);
    }
}

TEST(BrakeHeat, GroundCoolingWaitsForTheNeedleToMeetTheTarget) {
    BrakeHeatState state = {.target_heat = 100,
                            .shown_heat = 90,
                            .heat_rising = 1,
                            .brake_failed = 0,
                            .random_state = 1};
    for (int call = 1; call <= 10; ++call) {
        run_brake_heat(state, inputs(rolling, 0, 15));
        ASSERT_EQ(state.target_heat, 100) << call;
        ASSERT_EQ(state.shown_heat, 90 + call);
    }
    EXPECT_EQ(state.heat_rising, 0u);
    run_brake_heat(state, inputs(rolling, 0, 15));
    EXPECT_EQ(state.target_heat, 99);
    EXPECT_EQ(state.shown_heat, 99);
}

TEST(BrakeHeat, AirborneCoolingDoesNotWait) {
    for (const Situation& s : {gear_down, gear_up}) {
        BrakeHeatState state = {.target_heat = 100,
                                .shown_heat = 90,
                                .heat_rising = 1,
                                .brake_failed = 0,
                                .random_state = 1};
        run_brake_heat(state, inputs(s, 0, 15));
        EXPECT_EQ(state.target_heat, 98) << s.name;
        EXPECT_EQ(state.shown_heat, 91) << s.name;
    }
}

TEST(BrakeHeat, TheLimitsCutBothValuesAfterTheStep) {
    // At the top, braking on: the needle steps to 5001 and is cut back, and
    // heat_rising stays set because it never met the target.
    BrakeHeatState hot = resting_at(5000);
    hot.brake_failed = 1; // keeps the trial's draws out of the picture
    const brake::BrakeHeatResult result = run_brake_heat(hot, inputs(braking, 200, 15));
    EXPECT_EQ(hot.shown_heat, 5000);
    EXPECT_EQ(hot.target_heat, 5000);
    EXPECT_EQ(hot.heat_rising, 1u);
    EXPECT_EQ(result.degrees, 500.0);
    // At the bottom, cooling: nothing goes below 0.
    BrakeHeatState cold = resting_at(0);
    run_brake_heat(cold, inputs(gear_down, 302, -50));
    EXPECT_EQ(cold.shown_heat, 0);
    EXPECT_EQ(cold.target_heat, 0);
}

TEST(BrakeHeat, FailureGeneratorStartsTheSameOnEveryPlatform) {
    uint32_t random_state = brake::brake_heat_at_load.random_state;
    for (int32_t expected : {41, 18467, 6334, 26500}) {
        EXPECT_EQ(brake::failure_draw(random_state), expected);
    }
}

TEST(BrakeHeat, FailureTrialDrawsOnlyInItsBands) {
    // A generator state whose next draw is 1000: below 1600, not below 350.
    constexpr uint32_t next_draw_1000 = 0x5578F641;
    struct TrialCase {
        int32_t heat;
        uint32_t random_state;
        bool draws;
        bool fails;
    };
    const TrialCase cases[] = {
        {3999, 1, false, false},
        {4000, 1, true, true},
        {4499, 1, true, true},
        {4500, 1, false, false},
        {4501, 1, true, true},
        {5000, 1, true, true},
        {4000, next_draw_1000, true, false},
        {4499, next_draw_1000, true, false},
        {4501, next_draw_1000, true, true},
    };
    for (const TrialCase& c : cases) {
        // Airborne, gear up, at a standstill in 0 degrees: nothing moves.
        BrakeHeatState state = resting_at(c.heat, c.random_state);
        run_brake_heat(state, inputs(gear_up, 0, 0));
        ASSERT_EQ(state.shown_heat, c.heat);
        EXPECT_EQ(state.random_state != c.random_state, c.draws) << c.heat;
        EXPECT_EQ(state.brake_failed, c.fails ? 1u : 0u) << c.heat << " " << c.random_state;
    }
}

TEST(BrakeHeat, FirstCallFrom4000LatchesTheFailureAfterLoad) {
    BrakeHeatState state = brake::brake_heat_at_load;
    while (state.shown_heat < 3999) {
        run_brake_heat(state, inputs(braking, 200, 15));
    }
    EXPECT_EQ(state.brake_failed, 0u);
    EXPECT_EQ(state.random_state, 1u) << "no draw below 4000";
    const brake::BrakeHeatResult result = run_brake_heat(state, inputs(braking, 200, 15));
    EXPECT_EQ(state.shown_heat, 4000);
    EXPECT_EQ(state.brake_failed, 1u);
    EXPECT_TRUE(result.failure_event);
    EXPECT_EQ(result.degrees, 400.0);
}

TEST(BrakeHeat, FailureEventOnEveryCallOnTheGroundAtExactlyOne) {
    BrakeHeatState state = resting_at(1000);
    state.brake_failed = 1;
    for (int call = 0; call < 3; ++call) {
        EXPECT_TRUE(run_brake_heat(state, inputs(braking, 200, 15)).failure_event) << call;
    }
    // Half on the ground: still braking heat, but no event; airborne none.
    Situation half = braking;
    half.on_ground = 0.5;
    const int32_t before = state.target_heat;
    EXPECT_FALSE(run_brake_heat(state, inputs(half, 200, 15)).failure_event);
    EXPECT_EQ(state.target_heat, before + 37);
    EXPECT_FALSE(run_brake_heat(state, inputs(gear_down, 200, 15)).failure_event);
    EXPECT_EQ(state.brake_failed, 1u) << "the latch holds";
}

} // namespace
