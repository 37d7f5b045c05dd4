// The art tool's palette reduction and drawing kit.
#include "host/render/surface.h"
#include "pixels.h"
#include "tools/art/bmp_writer.h"
#include "tools/art/draw.h"
#include "tools/art/radio_face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using render_test::opaque;
using render_test::pixel;

// A w x h opaque image whose pixel (x, y) is colour(x, y) (0x00RRGGBB).
render::Surface image_of(int width, int height, const std::function<uint32_t(int, int)>& colour) {
    render::Surface image = render::make_surface(width, height);
    // Writing pixels directly needs cairo's pending drawing finished first, and
    // cairo_surface_mark_dirty afterwards, so that later use through cairo sees the new values.
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are found by the stride in bytes, which may exceed width * 4. Alpha is forced
            // to 255, so the premultiplied pixel holds the plain colour.
            reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(image.get()))[x] =
                0xFF000000u | colour(x, y);
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

// The largest difference in one colour channel, alpha ignored: 0x102030 against 0x132010 differs
// by 3, 0 and 32, so the error is 32. The casts to int keep a negative difference from wrapping
// round.
int channel_error(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return worst;
}

TEST(Quantize, FlatArtKeepsEveryColour) {
    // Black and 255 other colours: the most a palette holds exactly.
    const auto colour = [](int i) {
        // Red equals i, so the 256 colours all differ; i = 1 gives 0x01FE07. At i = 0 the formula
        // would give 0x00FF00, so black is put there by hand.
        return i == 0 ? 0u : uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i * 7 & 0xFF);
    };
    const render::Surface image =
        image_of(16, 16, [&](int x, int y) { return colour(y * 16 + x); });
    const art::IndexedImage indexed = art::quantize(image.get());
    ASSERT_EQ(indexed.palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        // The lookup goes through the index, so the palette may be in another order than the
        // pixels; the colour is what must match.
        EXPECT_EQ(indexed.palette[indexed.indexes[i]], colour(i)) << i;
    }
}

TEST(Quantize, ShadedArtKeepsBlackApartAndStaysClose) {
    // A smooth field of thousands of colours, with pure black and the darkest
    // colours of all, which must not fall to black (the host's transparent colour).
    const render::Surface image = image_of(64, 64, [](int x, int y) -> uint32_t {
        if (x == 0 && y < 4) {
            return y == 0 ? 0 : 1u << (8 * (y - 1)); // black, then 0x000001, 0x000100, 0x010000
        }
        // Red is 4x and green 4y, so no two pixels share a colour, and the 4096 of them overrun a
        // 256-entry palette sixteen times. The largest channel value is 252 (63 * 4, or 126 * 2),
        // which fits its byte.
        return uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2);
    });
    const art::IndexedImage indexed = art::quantize(image.get());
    ASSERT_LE(indexed.palette.size(), 256u);
    EXPECT_EQ(indexed.palette[0], 0u);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint8_t index = indexed.indexes[y * 64 + x];
            const uint32_t original = pixel(image.get(), x, y) & 0xFFFFFF;
            if (original == 0) {
                EXPECT_EQ(index, 0);
                continue;
            }
            ASSERT_NE(index, 0) << x << "," << y;
            // A nonzero index is not enough: a second black entry further up the palette would
            // still turn the pixel black.
            ASSERT_NE(indexed.palette[index], 0u) << x << "," << y;
            EXPECT_LE(channel_error(indexed.palette[index], original), 24) << x << "," << y;
        }
    }
}

// The brake temperature dial: pivot (38, 38), 0 at (17, 50), 100 at (17, 32),
// 500 at (58, 50); its scale crosses the left, where screen angles wrap at 180.
constexpr art::ScaleNode brake_nodes[] = {
    {0, {17, 50}},   {100, {17, 32}}, {200, {29, 20}},
    {300, {47, 20}}, {400, {58, 32}}, {500, {58, 50}},
};
// The graduations fall on the calibration nodes and run from radius 20 to the scale's outer radius
// of 30, so a probe at 25 is midway along them.
constexpr art::Ticks brake_ticks[] = {
    {.first = 0, .last = 500, .step = 100, .inner_radius = 20, .width = 2}};

art::Scale brake_scale() {
    return {.pivot = {38, 38},
            .nodes = brake_nodes,
            .outer_radius = 30,
            .ticks = brake_ticks,
            .figures = {},
            .figure_radius = 0,
            .figure_size = 0,
            .color = art::rgb8(255, 255, 255)};
}

TEST(Scale, FollowsTheCalibrationTheShortWayRound) {
    const art::Scale scale = brake_scale();
    const double at_0 = art::screen_angle_deg({38, 38}, {17, 50});
    // Value 0 lies at about 150.26 degrees and value 100 at about -164.05, which is 195.95 going
    // on clockwise. Value 50 must then be at 173.10; averaging the raw angles would give about
    // -6.9, on the opposite side of the dial.
    const double at_100 = art::screen_angle_deg({38, 38}, {17, 32}) + 360; // past 180, clockwise
    EXPECT_DOUBLE_EQ(art::scale_angle_deg(scale, 0), at_0);
    EXPECT_NEAR(art::scale_angle_deg(scale, 50), (at_0 + at_100) / 2, 1e-9);
    // The two angles may differ by whole turns: 390.96 and 30.96 degrees are the same direction.
    // std::remainder brings the difference to the nearest turn, so a rounding error to either side
    // of it stays near 0.
    EXPECT_NEAR(
        std::remainder(art::scale_angle_deg(scale, 500) - art::screen_angle_deg({38, 38}, {58, 50}),
                       360),
        0, 1e-9);
    EXPECT_DOUBLE_EQ(art::scale_angle_deg(scale, -20), at_0) << "stops at the first node";
    EXPECT_DOUBLE_EQ(art::scale_angle_deg(scale, 900), art::scale_angle_deg(scale, 500))
        << "and at the last";
}

TEST(Scale, GraduationsLieOnTheNeedlesPath) {
    const render::Surface dial = render::make_surface(77, 83);
    const render::Context cr = render::make_context(dial.get());
    art::draw_scale(cr.get(), brake_scale());
    // Each graduation crosses the line from the pivot to its calibration point,
    // 25 pixels out; halfway between two of them there is none.
    for (const art::ScaleNode& node : brake_nodes) {
        const double angle = art::screen_angle_deg({38, 38}, node.dial_point);
        const art::Point on = art::along({38, 38}, angle, 25);
        // The top byte is alpha, so the pixel must be more than half covered, whatever its colour.
        EXPECT_GT(pixel(dial.get(), int(on.x), int(on.y)) >> 24, 128u) << node.value;
        const art::Point between =
            art::along({38, 38}, art::scale_angle_deg(brake_scale(), node.value + 50), 25);
        // The last node has no graduation after it: 550 is held at the angle of 500, so its probe
        // would land on the graduation itself.
        if (node.value < 500) {
            EXPECT_EQ(pixel(dial.get(), int(between.x), int(between.y)), 0u) << node.value + 50;
        }
    }
}

TEST(Kit, PartsStayInsideTheirBounds) {
    using Draw = std::function<void(cairo_t*)>;
    const art::Shade metal = {.base = art::rgb8(150, 150, 155),
                              .light = art::rgb8(240, 240, 245),
                              .dark = art::rgb8(60, 60, 65)};
    // One drawing call and the box of pixels it may touch on a 64 x 64 canvas; the box's right and
    // bottom edges are excluded. A bezel of outer radius 26 about (32, 32) spans 6 to 58, hence
    // its box of 52.
    struct Part {
        const char* name;
        Draw draw;
        art::Box bounds; // the knob's drop shadow reaches a little past its radius
    };
    const Part parts[] = {
        {"dial face",
         [](cairo_t* cr) {
             art::draw_dial_face(cr, {32, 32}, 20, art::rgb8(40, 40, 40));
         },
         {12, 12, 40, 40}},
        {"bezel",
         [&](cairo_t* cr) {
             art::draw_bezel(cr, {32, 32}, 20, 26, metal);
         },
         {6, 6, 52, 52}},
        {"knob",
         [&](cairo_t* cr) {
             art::draw_knob(cr, {32, 32}, 20, 24, metal);
         },
         {12, 12, 43, 44}},
        {"readout window",
         [](cairo_t* cr) {
             art::draw_readout_window(cr, {10, 20, 40, 14}, 2, art::rgb8(8, 8, 8));
         },
         {8, 18, 44, 18}},
        {"lamp lens",
         [](cairo_t* cr) {
             art::draw_lamp_lens(cr, {17, 17, 30, 30}, art::rgb8(60, 120, 255), true, "O");
         },
         {17, 17, 30, 30}},
        {"dark lamp lens",
         [](cairo_t* cr) {
             art::draw_lamp_lens(cr, {17, 17, 30, 30}, art::rgb8(255, 170, 0), false, "M");
         },
         {17, 17, 30, 30}},
        {"toggle bat up",
         [&](cairo_t* cr) {
             art::draw_toggle_bat(cr, {32, 50}, 40, true, metal);
         },
         {26, 4, 12, 51}},
        {"toggle bat down",
         [&](cairo_t* cr) {
             art::draw_toggle_bat(cr, {32, 10}, 40, false, metal);
         },
         {26, 5, 12, 51}},
        {"screw",
         [&](cairo_t* cr) {
             art::draw_screw(cr, {32, 32}, 4, metal);
         },
         {28, 28, 8, 8}},
        {"label",
         [](cairo_t* cr) {
             art::draw_label(cr, "FLAPS", {32, 32}, 10, true, art::rgb8(255, 255, 255));
         },
         {12, 26, 40, 12}},
    };
    for (const Part& part : parts) {
        const render::Surface canvas = render::make_surface(64, 64);
        const render::Context cr = render::make_context(canvas.get());
        part.draw(cr.get());
        int inside = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // A faint smoothed edge counts as paint too, since a pixel left alone is exactly
                // 0.
                const bool painted = pixel(canvas.get(), x, y) != 0;
                const bool within = x >= part.bounds.x && x < part.bounds.x + part.bounds.width &&
                                    y >= part.bounds.y && y < part.bounds.y + part.bounds.height;
                EXPECT_FALSE(painted && !within) << part.name << " paints " << x << "," << y;
                inside += painted;
            }
        }
        // Without this a part that draws nothing would pass. A quarter is low enough for hollow
        // parts: the bezel's ring covers about 867 pixels, and its box asks for more than 676.
        EXPECT_GT(inside, part.bounds.width * part.bounds.height / 4) << part.name;
    }
}

} // namespace

// Selector legends read as words of their own: clear of the bitmap's edge,
// two on one row a word space and more apart, others not touching. A
// selector drawn with crowded legends stops the art tool.
TEST(Kit, SelectorLegendsAreKeptApart) {
    using art::Box;
    // Boxes are x, y, width, height on a 100 x 100 bitmap. On one row a gap of 6 (20 to 26) passes
    // and a gap of 4 is crowded, even with the second box a pixel lower. On two rows, 2 pixels
    // clear both ways pass and 1 pixel does not. A box 2 pixels from the edge is too near it.
    const struct {
        const char* what;
        std::vector<Box> boxes;
        bool crowded;
    } cases[] = {
        {"apart on one row", {{10, 50, 10, 5}, {26, 50, 20, 5}}, false},
        {"a word space apart on one row", {{10, 50, 10, 5}, {24, 51, 20, 5}}, true},
        {"on two rows, close", {{10, 50, 10, 5}, {22, 57, 20, 5}}, false},
        {"on two rows, touching", {{10, 50, 10, 5}, {21, 56, 20, 5}}, true},
        {"at the left edge", {{2, 50, 10, 5}}, true},
        {"at the bottom edge", {{10, 93, 10, 5}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!art::radio_face::crowded_legends(c.boxes, 100, 100).empty(), c.crowded)
            << c.what;
    }
    const render::Surface image = render::make_surface(60, 60);
    const render::Context cr = render::make_context(image.get());
    const art::radio_face::SelectorPosition crowded[] = {{.legend = "ON", .angle_deg = -120},
                                                         {.legend = "SD OFF", .angle_deg = -60}};
    // The same rule met through the drawing call: these two legends do not fit apart on a 60-pixel
    // bitmap, and the call must throw instead of returning normally.
    EXPECT_THROW(art::radio_face::draw_selector(cr.get(), {30, 40}, crowded, 0),
                 std::runtime_error);
}
