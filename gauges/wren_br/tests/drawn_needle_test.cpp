// The BRK gauge placed on the host core and drawn from its state, its
// needle probed pixel by pixel through the calibration.
#include "tests/render/panel_image_fixture.h"
#include "tests/render/pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using render_test::channel;
using render_test::pixel;
using BrakeDrawing = render_test::PanelImageTest;

// The brake dial's needle turns on its pivot and points along each
// calibration direction: orange 14 pixels out towards the dial point, and
// not 25 degrees to either side. Braking at 200 kt shows 100 degrees more
// every 1000 frames (the host releases the brakes at the failure, frame
// 4000, and the needle still climbs to its target, 500).
TEST_F(BrakeDrawing, NeedleMeetsItsCalibrationPoints) {
    const size_t brk = place(WREN_BR_MODULE, "BRK", 0, 0);
    for (const auto& [token, value] : {std::pair{60, 1.0},
                                       {61, 200.0},
                                       {322, 16384.0},
                                       {323, 0.0},
                                       {331, 16384.0},
                                       {341, 15.0}}) {
        host_.tokens().set(token, value);
    }
    // Whether the needle's orange covers a pixel next to (x, y).
    const auto orange_near = [](cairo_surface_t* image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const uint32_t p = pixel(image, x + dx, y + dy);
                if (channel(p, 16) > 150 && channel(p, 0) < 100 && channel(p, 16) > channel(p, 8)) {
                    return true;
                }
            }
        }
        return false;
    };
    constexpr gauge::PixelPoint dial_points[] = {{17, 50}, {17, 32}, {29, 20},
                                                 {47, 20}, {58, 32}, {58, 50}};
    for (int k = 0; k < 6; ++k) {
        while (host_.frame_number() < std::max(1, k * 1000)) {
            host_.frame();
        }
        ASSERT_EQ(host_.element(brk, "0")->value, 100.0 * k);
        const render::Surface image = draw(brk);
        const double toward = std::atan2(dial_points[k].y - 38.0, dial_points[k].x - 38.0);
        for (const double off : {0.0, -0.44, 0.44}) {
            const int x = static_cast<int>(std::floor(38.5 + 14 * std::cos(toward + off)));
            const int y = static_cast<int>(std::floor(38.5 + 14 * std::sin(toward + off)));
            EXPECT_EQ(orange_near(image.get(), x, y), off == 0.0)
                << 100 * k << " degrees, " << off << " rad off: " << x << "," << y;
        }
    }
}

} // namespace
