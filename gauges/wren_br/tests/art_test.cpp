// The brake dial's pictures: the resources its gauge uses, the warning band
// and an opaque dial.
#include "tests/render/art_checks.h"
#include "tests/render/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

namespace {

const std::filesystem::path folder = GAUGE_FOLDER;

TEST(BrakeArt, HasTheResourcesItsGaugeUses) {
    constexpr art_test::Resource resources[] = {
        {.id = 0x1000, .width = 77, .height = 83, .bit_count = 8},
        {.id = 0x2000, .width = 23, .height = 5, .bit_count = 8},
    };
    art_test::expect_resources(folder / "wren_br.rc", resources);
}

// The brake dial is red just inside its graduations' outer end from 400 to
// 500 (but under the 450 graduation) and nowhere else on that ring; the needle's hub sits on its
// pivot pixel (4, 2), its tip at the right end, on black.
TEST(BrakeArt, BrakeDialWarnsFrom400To500AndTheNeedleTurnsOnItsHub) {
    const render::Surface dial = art_test::committed(folder / "art/dial.bmp");
    const auto red = [](uint32_t p) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return r > 150 && g < 80 && b < 80;
    };
    // Screen angles of 0 and 500 on this dial, and of 400 and 500, from the
    // pivot (38.5, 38.5) to the calibration points (17, 50), (58, 32), (58, 50).
    const double at_0 = std::atan2(12.0, -21.0) * 180 / std::numbers::pi; // lower left
    for (double angle = at_0; angle <= at_0 + 240; angle += 2) {
        const double a = angle * std::numbers::pi / 180;
        const int x = int(38.5 + 25 * std::cos(a)), y = int(38.5 + 25 * std::sin(a));
        const double to_400 = std::atan2(-6.0, 20.0) * 180 / std::numbers::pi + 360;
        const double to_500 = std::atan2(12.0, 20.0) * 180 / std::numbers::pi + 360;
        const bool tick_450 = std::abs(angle - (to_400 + to_500) / 2) < 3; // painted over red
        const bool band = angle > to_400 + 2 && angle < to_500 - 2 && !tick_450;
        const bool outside = angle < to_400 - 4;
        if (band) {
            EXPECT_TRUE(red(render_test::pixel(dial.get(), x, y))) << angle;
        } else if (outside) {
            EXPECT_FALSE(red(render_test::pixel(dial.get(), x, y))) << angle;
        }
    }
    const render::Surface needle = art_test::committed(folder / "art/needle.bmp");
    EXPECT_NE(render_test::pixel(needle.get(), 4, 2), render_test::opaque(0, 0, 0));
    EXPECT_NE(render_test::pixel(needle.get(), 21, 2), render_test::opaque(0, 0, 0));
    for (const auto& [x, y] : {std::pair{0, 0}, {22, 0}, {0, 4}, {22, 4}}) {
        EXPECT_EQ(render_test::pixel(needle.get(), x, y), render_test::opaque(0, 0, 0))
            << x << "," << y;
    }
}

// The brake dial is drawn with flags 0x5, without transparency: black would
// show as black, so the dial has none, its corners the plate's enamel.
TEST(BrakeArt, BrakeDialIsOpaqueToItsCorners) {
    const render::Surface dial = art_test::committed(folder / "art/dial.bmp");
    for (int y = 0; y < cairo_image_surface_get_height(dial.get()); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(dial.get()); ++x) {
            ASSERT_NE(render_test::pixel(dial.get(), x, y), render_test::opaque(0, 0, 0))
                << x << "," << y;
        }
    }
}

} // namespace
