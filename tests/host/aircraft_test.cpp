// The aircraft model's COM and NAV rule: set events take four digits, step
// events move within the band's MHz and the channel grid.
#include "host/core/tokens.h"

#include <gtest/gtest.h>

namespace {

using host::AircraftModel;
using host::TokenStore;

TEST(AircraftModel, ComAndNavStepsStayInTheirBands) {
    struct Case {
        uint32_t token;
        uint32_t before;
        uint32_t event;
        uint32_t after;
    };
    const Case cases[] = {
        // COM whole MHz: 136 up wraps to 118, 118 down to 136, fraction kept.
        {.token = 23, .before = 0x3697, .event = 0x10065, .after = 0x1897},
        {.token = 23, .before = 0x1850, .event = 0x10064, .after = 0x3650},
        // COM fraction, 25 kHz: .x2/.x7 carry 5 kHz; .975 up wraps in the MHz.
        {.token = 23, .before = 0x1832, .event = 0x10067, .after = 0x1835},
        {.token = 23, .before = 0x1837, .event = 0x10066, .after = 0x1835},
        {.token = 23, .before = 0x1897, .event = 0x10067, .after = 0x1800},
        {.token = 23, .before = 0x1800, .event = 0x10066, .after = 0x1897},
        // Out of the band: step, then wrap. 137.00 (a transferred standby)
        // down is 136.00, up 118.00; 100.00 (token 0) up enters at 118.00.
        {.token = 23, .before = 0x3700, .event = 0x10064, .after = 0x3600},
        {.token = 23, .before = 0x3700, .event = 0x10065, .after = 0x1800},
        {.token = 23, .before = 0x0000, .event = 0x10065, .after = 0x1800},
        {.token = 23, .before = 0x0000, .event = 0x10064, .after = 0x3600},
        // A fraction step from out of the band wraps into it the same way:
        // 137.000 up is 118.025, down 136.975; NAV 107.95 up is 108.00, 118.00
        // down 117.95.
        {.token = 23, .before = 0x3700, .event = 0x10067, .after = 0x1802},
        {.token = 23, .before = 0x3700, .event = 0x10066, .after = 0x3697},
        {.token = 24, .before = 0x0795, .event = 0x1006B, .after = 0x0800},
        {.token = 27, .before = 0x1800, .event = 0x1006E, .after = 0x1795},
        // An off-grid fraction steps to the next channel each way: 118.31
        // down is 118.30, up 118.325.
        {.token = 23, .before = 0x1831, .event = 0x10066, .after = 0x1830},
        {.token = 23, .before = 0x1831, .event = 0x10067, .after = 0x1832},
        // NAV: 108-117 MHz, 50 kHz; 107.50 up is 108.50, 118.00 down 117.00.
        {.token = 24, .before = 0x0750, .event = 0x10069, .after = 0x0850},
        {.token = 24, .before = 0x1800, .event = 0x10068, .after = 0x1700},
        {.token = 24, .before = 0x1795, .event = 0x10069, .after = 0x0895},
        {.token = 24, .before = 0x1082, .event = 0x1006B, .after = 0x1085},
        {.token = 24, .before = 0x1082, .event = 0x1006A, .after = 0x1080},
        {.token = 24, .before = 0x0800, .event = 0x1006A, .after = 0x0895},
        {.token = 27, .before = 0x0850, .event = 0x1006C, .after = 0x1750},
        {.token = 27, .before = 0x1195, .event = 0x1006F, .after = 0x1100},
        // Set events: bits 16 and up dropped.
        {.token = 23, .before = 0x1830, .event = 0x100AB, .after = 0x1800},
        {.token = 24, .before = 0x1130, .event = 0x100AC, .after = 0x1800},
        {.token = 27, .before = 0x1130, .event = 0x100AD, .after = 0x1800},
    };
    for (const Case& c : cases) {
        TokenStore tokens;
        AircraftModel model(tokens);
        tokens.set_word(c.token, c.before);
        tokens.set_word(c.token == 24 ? 27 : 24, 0x1234); // the other NAV stays
        EXPECT_TRUE(model.apply(c.event, 0x11800)) << std::hex << c.event;
        EXPECT_EQ(tokens.word(c.token), c.after)
            << std::hex << "token " << std::dec << c.token << std::hex << " from 0x" << c.before
            << " on 0x" << c.event;
        EXPECT_EQ(tokens.word(c.token == 24 ? 27 : 24), 0x1234u);
    }
}

TEST(AircraftModel, NavKnobEventsAreKnownAndChangeNothing) {
    TokenStore tokens;
    AircraftModel model(tokens);
    tokens.set_word(24, 0x1130);
    EXPECT_TRUE(model.apply(0x10132, 0));
    EXPECT_TRUE(model.apply(0x10133, 0));
    EXPECT_EQ(tokens.word(24), 0x1130u);
}

// The starting aircraft's radios sit on stations a pilot would tune: the ADF
// on a broadcast station (whole kHz, 530-999), the COM on a 25 kHz channel
// of its band, NAV1 on a localizer (108.10-111.95, odd tenths), NAV2 on a
// VOR (even tenths below 112, any channel from 112 up).
TEST(StartingState, RadiosAreOnOrdinaryStations) {
    const TokenStore start = TokenStore::parked();
    const auto digits = [](uint32_t word) { // BCD digits as a number
        uint32_t n = 0;
        for (int shift = 12; shift >= 0; shift -= 4) {
            EXPECT_LE((word >> shift) & 0xF, 9u) << std::hex << word;
            n = n * 10 + ((word >> shift) & 0xF);
        }
        return n;
    };
    EXPECT_EQ(start.get(17), 0.0);
    EXPECT_EQ(start.word(18), 0u);
    EXPECT_GE(digits(start.word(16)), 530u);
    EXPECT_LE(digits(start.word(16)), 999u);
    const uint32_t com = digits(start.word(23)); // tens of kHz above 100 MHz
    EXPECT_GE(com, 1800u);
    EXPECT_LE(com, 3697u);
    EXPECT_TRUE(com % 10 == 0 || com % 10 == 2 || com % 10 == 5 || com % 10 == 7);
    const uint32_t nav1 = digits(start.word(24)), nav2 = digits(start.word(27));
    EXPECT_GE(nav1, 810u);
    EXPECT_LE(nav1, 1195u);
    EXPECT_EQ(nav1 / 10 % 2, 1u) << "a localizer has odd tenths";
    EXPECT_EQ(nav1 % 5, 0u);
    EXPECT_GE(nav2, 800u);
    EXPECT_LE(nav2, 1795u);
    EXPECT_TRUE(nav2 >= 1200 || nav2 / 10 % 2 == 0) << "a VOR below 112 has even tenths";
    EXPECT_EQ(nav2 % 5, 0u);
}

// Parked: on the ground, standing, parking brake set, gear down and locked,
// the engine's idle flow low on the fuel dial.
TEST(StartingState, AircraftIsParkedWithTheEngineIdling) {
    TokenStore tokens = TokenStore::parked();
    EXPECT_EQ(tokens.get(60), 1.0);
    EXPECT_EQ(tokens.get(61), 0.0);
    EXPECT_EQ(tokens.get(323), 32768.0);
    EXPECT_EQ(tokens.get(322), 0.0);
    EXPECT_EQ(tokens.get(329), 0.0);
    EXPECT_EQ(tokens.get(341), 15.0);
    EXPECT_GT(tokens.get(138), 0.0);
    EXPECT_LT(tokens.get(138), 2600.0 / 4);
    // The gear event raises the gear, and the next lowers it, each in exactly
    // the travel time.
    AircraftModel model(tokens);
    for (const double end : {0.0, 16384.0}) {
        model.apply(0x10022, 0);
        for (int i = 1; i < host::gear_travel_frames; ++i) {
            model.step();
        }
        EXPECT_NE(tokens.get(331), end);
        model.step();
        EXPECT_EQ(tokens.get(331), end);
    }
    // Every token of the host's table starts at its row's value.
    for (const host::TokenInfo& t : host::host_variables()) {
        EXPECT_EQ(tokens.get(t.id), t.start) << t.id;
    }
    EXPECT_EQ(TokenStore().get(60), 0.0); // an empty store holds nothing
}

TEST(DigitSelections, EveryRadioDigitStepsBothWays) {
    const std::pair<int32_t, std::pair<uint32_t, uint32_t>> expected[] = {
        {4, {0x10065, 0x10064}},  {5, {0x10067, 0x10066}},  {6, {0x10069, 0x10068}},
        {7, {0x1006B, 0x1006A}},  {8, {0x1006D, 0x1006C}},  {9, {0x1006F, 0x1006E}},
        {19, {0x10070, 0x10082}}, {20, {0x10071, 0x10083}}, {21, {0x10072, 0x10084}},
    };
    EXPECT_EQ(host::digit_selections().size(), std::size(expected));
    for (const auto& [id, events] : expected) {
        EXPECT_EQ(host::digit_step_event(id, 1), events.first) << id;
        EXPECT_EQ(host::digit_step_event(id, -1), events.second) << id;
    }
    EXPECT_EQ(host::digit_step_event(10, 1), std::nullopt);
}

} // namespace
