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
        // Out of the band (token 0 is 100.00): from the nearest edge.
        {.token = 23, .before = 0x0000, .event = 0x10065, .after = 0x1900},
        // NAV: 108-117 MHz, 50 kHz; an off-grid frequency steps from below.
        {.token = 24, .before = 0x1795, .event = 0x10069, .after = 0x0895},
        {.token = 24, .before = 0x1082, .event = 0x1006B, .after = 0x1085},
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
