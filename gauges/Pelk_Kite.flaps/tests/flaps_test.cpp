// The flaps indicator through the host core: token 329 in degrees on the
// needle, the needle's angle from the calibration, and a map that gives a
// tooltip and nothing to click.
#include "host/core/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr const char* gauge_name = "Pelk_Kite.flaps";

class FlapsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host_.place(FLAPS_MODULE, gauge_name, 0, 0, 0, 0, error)) << error;
    }
    const host::ElementState& needle() { return *host_.element(0, "0"); }

    std::vector<host::TraceRecord> events_;
    host::Host host_{[this](const host::TraceRecord& r) {
                         if (r.type == "event") {
                             events_.push_back(r);
                         }
                     },
                     nullptr};
};

// Degrees of flap from the host's 0 ... 16384, limited to 0 ... 40, fractions
// kept; the needle straight up at UP, right at 20, down at DN (the dial points
// lie a pixel left of the pivot's vertical).
TEST_F(FlapsTest, NeedleShowsDegreesWithinTheDial) {
    constexpr double up = -90.54565759341573, down = 90.55090397921857;
    const struct {
        double position, degrees, angle;
    } cases[] = {
        {0, 0, up},
        {8192, 20, 0},
        {16384, 40, down},
        {4096, 10, up / 2},
        {5734.4, 14, up * 6 / 20}, // the take-off setting
        {1, 0.00244140625, up + 0.00244140625 / 20 * -up},
        {16384.5, 40, down},
        {20000, 40, down},
        {-0.5, 0, up},
        {-100, 0, up},
        {std::numeric_limits<double>::quiet_NaN(), 0, up},
        {std::numeric_limits<double>::infinity(), 40, down},
    };
    for (const auto& c : cases) {
        host_.tokens().set(329, c.position);
        host_.frame();
        EXPECT_NEAR(needle().value, c.degrees, 1e-12) << "token 329 = " << c.position;
        EXPECT_NEAR(needle().angle_deg, c.angle, 1e-9) << "token 329 = " << c.position;
        // The callback changes nothing: the record keeps the host's value.
        const double kept =
            reinterpret_cast<gauge::NeedleElement*>(needle().element)->source.value.number;
        EXPECT_TRUE(kept == c.position || (std::isnan(c.position) && std::isnan(kept)))
            << "token 329 = " << c.position << ": the record holds " << kept;
    }
}

// The whole gauge shows tooltip 40981; no rectangle answers a click.
TEST_F(FlapsTest, TooltipOnlyNothingToClick) {
    for (const auto& [x, y] : {std::pair{0, 0}, {125, 172}, {249, 299}}) {
        const host::MouseHit hit = host_.hit(0, x, y);
        EXPECT_EQ(hit.rect, nullptr) << x << "," << y;
        EXPECT_EQ(hit.help_id, 40981u) << x << "," << y;
        EXPECT_EQ(hit.cursor, gauge::cursor_none) << x << "," << y;
        host_.click(0, x, y, host::MouseButton::left, 0);
    }
    host_.frame();
    EXPECT_TRUE(events_.empty());
}

} // namespace
