// The brake heat model call by call: every band bound on both sides, the
// situations that pick the tables, following the target, the limits, the
// failure trial and the failure event.
#include "gauges/wren_br/brake_heat.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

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
constexpr double inf = std::numeric_limits<double>::infinity();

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

// One input at a value, and the change to the target it should make.
struct Probe {
    double value;
    int32_t change;
};

// Probes of one input in one situation, the other input held where no row
// of the tables under test matches it.
struct Sweep {
    Situation situation;
    bool by_speed; // else by outside air temperature
    double other;
    std::vector<Probe> probes;
};

// Each bound of every row on both sides: at the bound, and half a unit
// inside (all bounds are strict but 32 and -11 in the braking rows); an
// open side holds up to infinity. One line a row, in the rows' order.
// clang-format off
const Sweep sweeps[] = {
    {braking, true, 3, {
        {180, 0}, {180.5, 34}, {249.5, 34}, {250, 0},
        {160, 0}, {160.5, 28}, {178.5, 28}, {179, 0}, {179.5, 0},
        {140, 0}, {140.5, 23}, {158.5, 23}, {159, 0},
        {120, 0}, {120.5, 19}, {138.5, 19}, {139, 0},
        {100, 0}, {100.5, 16}, {118.5, 16}, {119, 0},
        {80, 0},  {80.5, 14},  {98.5, 14},  {99, 0},
        {60, 0},  {60.5, 11},  {78.5, 11},  {79, 0},
        {40, 0},  {40.5, 8},   {58.5, 8},   {59, 0},
        {20, 0},  {20.5, 5},   {38.5, 5},   {39, 0},
        {5, 0},   {5.5, 2},    {18.5, 2},   {19, 0}}},
    // At a standstill; the last row overlaps the two before it.
    {braking, false, 0, {
        {0, 0},     {0.5, -1},  {2.5, -1},  {3, 0},
        {4, 0},     {4.5, 1},   {5.5, 1},   {6, 0},
        {7, 0},     {7.5, 2},   {9.5, 2},   {10, 0},
        {11, 0},    {11.5, 3},  {19.5, 3},  {20, 0},
        {21, 0},    {21.5, 5},  {30.5, 5},  {31, 0},
        {31.9, 0},  {32, 8},    {45, 8},     {inf, 8},   {-inf, 0},
        {-5, -6},   {-4.5, -8}, {-1.5, -8}, {-1, 0}, {-0.5, 0},
        {-10, -6},  {-9.5, -9}, {-6.5, -9}, {-6, -6},
        {-11.1, 0}, {-11, -6},  {-10.5, -6}, {-5.5, -6}, {-12, 0}}},
    {rolling, true, 10, {
        {100, 0}, {100.5, -6}, {249.5, -6}, {250, 0},
        {50, 0},  {50.5, -3},  {98.5, -3},  {99, 0},
        {0, 0},   {0.5, -1},   {48.5, -1},  {49, 0}}},
    {rolling, false, 0, {
        {0, 0},  {0.5, -2},  {9.5, -2},  {10, 0},
        {11, 0}, {11.5, -1}, {19.5, -1}, {20, 0}}},
    {gear_down, true, 20, {
        {100, 0}, {100.5, -15}, {249.5, -15}, {250, 0},
        {250, 0}, {250.5, -20}, {299.5, -20}, {300, 0},
        {301, 0}, {301.5, -25}, {400, -25}, {inf, -25}}},
    {gear_down, false, 0, {
        {0, 0},    {0.5, -4},    {9.5, -4},    {10, 0},
        {11, 0},   {11.5, -2},   {19.5, -2},   {20, 0},
        {20, 0},   {20.5, -1},   {45, -1},     {inf, -1},   {-inf, 0},
        {-10, 0},  {-9.5, -8},   {-0.5, -8},   {0, 0},
        {-20, 0},  {-19.5, -12}, {-11.5, -12}, {-11, 0},
        {-30, 0},  {-29.5, -15}, {-21.5, -15}, {-21, 0},
        {-40, 0},  {-39.5, -20}, {-31.5, -20}, {-31, 0},
        {-60, 0},  {-59.5, -25}, {-41.5, -25}, {-41, 0}}},
    {gear_up, true, 0, {
        {100, 0}, {100.5, -2}, {298.5, -2}, {299, 0}, {300, 0},
        {301, 0}, {301.5, -3}, {400, -3}, {inf, -3}}},
    // 0 < t < 20 and 11 < t < 20 overlap.
    {gear_up, false, 0, {
        {0, 0},    {0.5, -1},    {11, -1},     {20, 0},
        {11, -1},  {11.5, -2},   {19.5, -2},   {20, 0},
        {-10, 0},  {-9.5, -4},   {-0.5, -4},   {0, 0},
        {-20, 0},  {-19.5, -6},  {-11.5, -6},  {-11, 0},
        {-30, 0},  {-29.5, -8},  {-21.5, -8},  {-21, 0},
        {-40, 0},  {-39.5, -10}, {-31.5, -10}, {-31, 0},
        {-60, 0},  {-59.5, -12}, {-41.5, -12}, {-41, 0}}},
    // Both braking tables at once; the parking brake cools even with the
    // brakes applied.
    {braking, true, 15, {{200, 37}}},
    {parked, true, 5, {{200, -8}}},
};
// clang-format on

TEST(BrakeHeat, EachBandAddsItsChangeToTheTarget) {
    for (const Sweep& sweep : sweeps) {
        for (const Probe& probe : sweep.probes) {
            const double speed = sweep.by_speed ? probe.value : sweep.other;
            const double temp = sweep.by_speed ? sweep.other : probe.value;
            BrakeHeatState state = resting_at(2000);
            run_brake_heat(state, inputs(sweep.situation, speed, temp));
            EXPECT_EQ(state.target_heat - 2000, probe.change)
                << sweep.situation.name << ", speed " << speed << ", " << temp << " deg";
        }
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

// Brakes released on the ground, or the parking brake set (here with the
// brakes applied too, so that only the parking brake picks the cooling).
TEST(BrakeHeat, GroundCoolingWaitsForTheNeedleToMeetTheTarget) {
    for (const Situation& s : {rolling, parked}) {
        BrakeHeatState state = {.target_heat = 100,
                                .shown_heat = 90,
                                .heat_rising = 1,
                                .brake_failed = 0,
                                .random_state = 1};
        for (int call = 1; call <= 10; ++call) {
            run_brake_heat(state, inputs(s, 0, 15));
            ASSERT_EQ(state.target_heat, 100) << s.name << ", call " << call;
            ASSERT_EQ(state.shown_heat, 90 + call) << s.name;
        }
        EXPECT_EQ(state.heat_rising, 0u) << s.name;
        run_brake_heat(state, inputs(s, 0, 15));
        EXPECT_EQ(state.target_heat, 99) << s.name;
        EXPECT_EQ(state.shown_heat, 99) << s.name;
    }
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
