// Needles turn about their pivot by the screen angle: 0 along +x, clockwise
// positive with y down.
#include "host/render/needle.h"
#include "host/render/surface.h"
#include "pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using render_test::pixel;

// A 24 x 5 needle on transparent ground: a white bar along row 2 from its
// pivot (3, 2) to a tip at x = 22, 19 pixels away.
render::Surface make_needle() {
    render::Surface needle = render::make_surface(24, 5);
    const render::Context cr = render::make_context(needle.get());
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_rectangle(cr.get(), 3, 2, 20, 1);
    cairo_fill(cr.get());
    return needle;
}

// Green channel of a pixel, 0 to 255.
int brightness(cairo_surface_t* image, double x, double y) {
    return (pixel(image, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))) >> 8) &
           0xFF;
}

TEST(Needle, TipLiesWhereTheAngleSays) {
    const render::Surface needle = make_needle();
    constexpr double tip = 19;
    for (const double angle : {0.0, 90.0, -90.0, 180.0, 45.0, -135.0, 200.0}) {
        const render::Surface dial = render::make_surface(100, 100);
        const render::Context cr = render::make_context(dial.get());
        render::draw_needle(cr.get(), needle.get(), {50, 40}, {3, 2}, angle);
        const double radians = angle * std::numbers::pi / 180;
        const double dx = std::cos(radians), dy = std::sin(radians);
        // Pixel centres: the pivot pixel (50, 40) is the centre of turning.
        EXPECT_GT(brightness(dial.get(), 50.5 + (tip - 1) * dx, 40.5 + (tip - 1) * dy), 128)
            << angle;
        EXPECT_GT(brightness(dial.get(), 50.5 + tip / 2 * dx, 40.5 + tip / 2 * dy), 128) << angle;
        EXPECT_EQ(brightness(dial.get(), 50.5 + (tip + 3) * dx, 40.5 + (tip + 3) * dy), 0) << angle;
        EXPECT_EQ(brightness(dial.get(), 50.5 - tip / 2 * dx, 40.5 - tip / 2 * dy), 0) << angle;
    }
}

TEST(Needle, AtZeroTheBitmapLandsPixelForPixel) {
    const render::Surface needle = make_needle();
    const render::Surface dial = render::make_surface(100, 100);
    const render::Context cr = render::make_context(dial.get());
    render::draw_needle(cr.get(), needle.get(), {50, 40}, {3, 2}, 0);
    EXPECT_EQ(pixel(dial.get(), 50, 40), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(dial.get(), 69, 40), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(dial.get(), 70, 40), 0u);
    EXPECT_EQ(pixel(dial.get(), 49, 40), 0u);
    EXPECT_EQ(pixel(dial.get(), 60, 39), 0u);
}

} // namespace
