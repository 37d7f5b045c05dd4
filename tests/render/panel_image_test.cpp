// Placed gauges drawn from the host core's state, probed pixel by pixel:
// needles through their calibration, hidden bits, transparency, failures,
// highlighted digits, scaling to the panel; and the frames a run samples.
#include "host/core/host.h"
#include "host/render/dib.h"
#include "host/render/panel_image.h"
#include "host/render/sheet_sampler.h"
#include "tests/render/panel_image_fixture.h"
#include "tests/render/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using render_test::channel;
using render_test::opaque;
using render_test::PanelImageTest;
using render_test::pixel;

constexpr uint32_t grey = opaque(64, 64, 64);
constexpr uint32_t blue = opaque(0, 0, 200);
constexpr uint32_t red = opaque(200, 0, 0);
constexpr uint32_t green = opaque(0, 200, 0);
constexpr uint32_t yellow = opaque(255, 255, 0);
constexpr uint32_t white = opaque(255, 255, 255);

// A .bmp file of two 24-bit pixels side by side, red and blue.
std::vector<uint8_t> red_blue_bmp() {
    std::vector<uint8_t> bmp(54 + 8, 0);
    const auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bmp[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, 62), put(10, 54), put(14, 40), put(18, 2), put(22, 1);
    bmp[26] = 1, bmp[28] = 24;
    const uint8_t pixels[] = {0, 0, 255, 255, 0, 0}; // blue, green, red bytes each
    std::copy(std::begin(pixels), std::end(pixels), bmp.begin() + 54);
    return bmp;
}

// The needle's tip (25 pixels from the pivot) lands on the dial point of its
// value, at the end points for values beyond them; past the tip lies the dial.
TEST_F(PanelImageTest, NeedleTipReachesTheDialPointOfItsValue) {
    const size_t dial = place(RENDER_FIXTURE_MODULE, "dial", 0, 0);
    const double diagonal = 32 - 25 * std::numbers::sqrt2 / 2; // 225 degrees, halfway to the top
    struct Case {
        double value;
        double tip_x, tip_y;
    };
    for (const Case c : {Case{0, 7, 32}, Case{50, 32, 7}, Case{100, 57, 32},
                         Case{25, diagonal, diagonal}, Case{-40, 7, 32}, Case{250, 57, 32}}) {
        host_.tokens().set(600, c.value);
        host_.frame();
        const render::Surface image = draw(dial);
        // The brightest pixel within one pixel of the tip is needle white.
        int brightest = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const uint32_t p = pixel(image.get(), int(std::lround(c.tip_x)) + dx,
                                         int(std::lround(c.tip_y)) + dy);
                brightest = std::max<int>(brightest, channel(p, 8));
            }
        }
        EXPECT_GT(brightest, 200) << "value " << c.value;
        const double beyond_x = 32 + (c.tip_x - 32) * 1.2, beyond_y = 32 + (c.tip_y - 32) * 1.2;
        EXPECT_EQ(pixel(image.get(), int(beyond_x), int(beyond_y)), grey) << "value " << c.value;
        EXPECT_EQ(pixel(image.get(), 32 - int(c.tip_x - 32) / 2, 32 - int(c.tip_y - 32) / 2), grey)
            << "behind the pivot, value " << c.value;
    }
}

// A hidden element leaves the pixels under it, and its children are drawn;
// a black pixel of a transparent element shows what lies beneath.
TEST_F(PanelImageTest, HiddenAndTransparentPixelsShowWhatLiesBeneath) {
    const size_t layers = place(RENDER_FIXTURE_MODULE, "layers", 0, 0);
    host_.frame();
    render::Surface image = draw(layers);
    EXPECT_EQ(pixel(image.get(), 2, 2), blue) << "the hidden cover";
    EXPECT_EQ(pixel(image.get(), 9, 9), blue);
    EXPECT_EQ(pixel(image.get(), 4, 4), green) << "the cover's child";
    EXPECT_EQ(pixel(image.get(), 14, 2), blue) << "the window's black ring";
    EXPECT_EQ(pixel(image.get(), 21, 9), blue);
    EXPECT_EQ(pixel(image.get(), 16, 4), yellow) << "the window's centre";

    gauge::ElementHeader& cover = element(layers, "0");
    cover.draw_flags &= ~uint32_t{gauge::draw_hidden};
    image = draw(layers);
    cover.draw_flags |= gauge::draw_hidden;
    EXPECT_EQ(pixel(image.get(), 2, 2), red);
    EXPECT_EQ(pixel(image.get(), 9, 9), red);
    EXPECT_EQ(pixel(image.get(), 4, 4), green);
}

// Failure action 2 puts out an icon that only shows or hides; action 3 takes
// an element off the panel, leaving what lies under it: the shutter's badge
// leaves its window and, through its transparent black ring, the panel ground.
TEST_F(PanelImageTest, FailuresTakeElementsOffThePanel) {
    const size_t layers = place(RENDER_FIXTURE_MODULE, "layers", 0, 0);
    place(RENDER_FIXTURE_MODULE, "shutter", 40, 0);
    host_.frame();
    EXPECT_EQ(pixel(draw(layers).get(), 27, 3), white) << "the lamp";
    render::Surface panel = render::draw_panel(host_, cache_);
    const uint32_t ground = pixel(panel.get(), 36, 2);
    EXPECT_EQ(pixel(panel.get(), 40, 0), ground) << "the shutter's black ring";
    EXPECT_EQ(pixel(panel.get(), 43, 3), yellow) << "the shutter's window";
    EXPECT_EQ(pixel(panel.get(), 44, 4), green) << "the badge over the window";
    EXPECT_EQ(pixel(panel.get(), 46, 6), green) << "the badge over the ring";

    host_.set_failure(20, true);
    host_.set_failure(1, true);
    host_.frame();
    EXPECT_EQ(pixel(draw(layers).get(), 27, 3), blue) << "the lamp is out";
    panel = render::draw_panel(host_, cache_);
    EXPECT_EQ(pixel(panel.get(), 44, 4), yellow) << "the badge is gone from the window";
    EXPECT_EQ(pixel(panel.get(), 46, 6), ground) << "the badge is gone from the ring";
}

// With selection 4 made, the upper readout paints its second character
// yellow and the others red; without a selection, or on the lower readout
// (no highlights), nothing is yellow.
TEST_F(PanelImageTest, SelectedDigitsTakeTheHighlightColour) {
    const size_t readout = place(RENDER_FIXTURE_MODULE, "readout", 0, 0);
    host_.tokens().set(610, 379);
    host_.frame();
    // Columns of a readout box (x 2 to 61) holding yellow, or red, ink.
    const auto columns = [](cairo_surface_t* image, int top, bool yellow_ink) {
        std::vector<int> found;
        for (int x = 2; x < 62; ++x) {
            for (int y = top; y < top + 24; ++y) {
                const uint32_t p = pixel(image, x, y);
                const bool green_lit = yellow_ink ? channel(p, 8) > 200 : channel(p, 8) < 60;
                if (channel(p, 16) > 200 && green_lit && channel(p, 0) < 60) {
                    found.push_back(x);
                    break;
                }
            }
        }
        return found;
    };
    host_.select(4);
    render::Surface image = draw(readout);
    const std::vector<int> yellow_columns = columns(image.get(), 4, true);
    const std::vector<int> red_columns = columns(image.get(), 4, false);
    ASSERT_FALSE(yellow_columns.empty());
    ASSERT_FALSE(red_columns.empty());
    EXPECT_LT(yellow_columns.back(), red_columns.front()) << "only the '3' of \" 379\" is yellow";
    EXPECT_TRUE(columns(image.get(), 34, true).empty()) << "the lower readout has no highlights";
    EXPECT_FALSE(columns(image.get(), 34, false).empty()) << "the lower readout is drawn";

    host_.select(0);
    image = draw(readout);
    EXPECT_TRUE(columns(image.get(), 4, true).empty());
}

// The panel drawn again with the images kept from earlier frames (only what
// changed drawn again on them) equals the panel drawn afresh, after each
// change a gauge can show: a needle's value, on a gauge shown at another size
// too, a hidden bit, a failure, a digit selection, a readout's text, a gauge
// killed. (The gauges' own folders add their readouts and scaled pictures.)
TEST_F(PanelImageTest, KeptGaugeImagesFollowEveryChange) {
    const size_t dial = place(RENDER_FIXTURE_MODULE, "dial", 0, 0, 50, 45);
    const size_t layers = place(RENDER_FIXTURE_MODULE, "layers", 70, 0, 64, 24);
    place(RENDER_FIXTURE_MODULE, "readout", 0, 70);
    host_.tokens().set(610, 379);
    const auto same_as_fresh = [&](const char* change) {
        host_.frame();
        EXPECT_TRUE(kept_panel_is_fresh()) << "after " << change;
    };
    same_as_fresh("the first frame");
    host_.tokens().set(600, 70);
    same_as_fresh("a needle's value, on a gauge shown smaller");
    element(layers, "0").draw_flags &= ~uint32_t{gauge::draw_hidden};
    same_as_fresh("a hidden bit");
    host_.set_failure(20, true);
    same_as_fresh("a failure");
    host_.select(4);
    same_as_fresh("a digit selection");
    host_.tokens().set(610, 412);
    same_as_fresh("a new text");
    host_.kill(dial);
    same_as_fresh("a gauge killed");
}

// How cairo resamples a turned needle depends on the area drawn, so a needle
// over an element that changes is drawn again whole: at each needle angle
// across the dial's spot, the spot shown or hidden alone leaves the panel as
// drawn afresh.
TEST_F(PanelImageTest, NeedleOverAChangedElementIsDrawnWhole) {
    const size_t dial = place(RENDER_FIXTURE_MODULE, "dial", 0, 0);
    gauge::ElementHeader& spot = element(dial, "0");
    for (double value = 50; value <= 100; value += 0.25) {
        host_.tokens().set(600, value);
        host_.frame();
        render::draw_panel(host_, cache_);
        spot.draw_flags ^= gauge::draw_hidden;
        host_.frame();
        ASSERT_TRUE(kept_panel_is_fresh()) << "value " << value;
    }
}

// A gauge shown at another size is laid on the panel as its image resampled
// straight onto the panel would be, its smoothed edges too: the image
// enlarged twice and three times, and made half as large, on a ground of
// graded colours.
TEST_F(PanelImageTest, ResampledGaugesMatchTheirImagePaintedToScale) {
    std::vector<host::PanelWindow> windows(1);
    windows[0].title = "One";
    windows[0].size_x = 320, windows[0].size_y = 200;
    windows[0].background_bmp = std::make_shared<const std::vector<uint8_t>>(red_blue_bmp());
    windows[0].background_width = 2, windows[0].background_height = 1;
    host_.set_windows(windows);
    const size_t layers = place(RENDER_FIXTURE_MODULE, "layers", 3, 5, 64, 24);
    const size_t dial = place(RENDER_FIXTURE_MODULE, "dial", 11, 40, 192, 128);
    const size_t small = place(RENDER_FIXTURE_MODULE, "readout", 230, 7, 32, 32);
    host_.tokens().set(600, 30);
    host_.frame();
    const render::Surface panel = render::draw_panel(host_, cache_);

    const render::Surface expected = render::make_surface(320, 200);
    const render::Context cr = render::make_context(expected.get());
    render::draw_window_ground(cr.get(), host_, 0, cache_);
    for (const size_t index : {layers, dial, small}) {
        const render::Surface image = draw(index);
        const host::PlacedGauge& g = host_.gauges()[index];
        const gauge::PixelPoint root = host_.root_size(index), screen = host_.screen_size(index);
        cairo_save(cr.get());
        cairo_translate(cr.get(), g.x, g.y);
        cairo_scale(cr.get(), double(screen.x) / root.x, double(screen.y) / root.y);
        cairo_set_source_surface(cr.get(), image.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
        cairo_paint(cr.get());
        cairo_restore(cr.get());
    }
    cairo_surface_flush(panel.get());
    cairo_surface_flush(expected.get());
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(pixel(panel.get(), x, y), pixel(expected.get(), x, y)) << x << "," << y;
        }
    }
}

// A gauge fills its size on screen at its panel position: the panel's size
// given, or size_x_mm pixels wide by default (the layers gauge asks for 32,
// its bitmap's width, the dial gauge 64).
TEST_F(PanelImageTest, GaugesAreScaledToTheirSizeOnThePanel) {
    const size_t dial = place(RENDER_FIXTURE_MODULE, "dial", 100, 8);
    place(RENDER_FIXTURE_MODULE, "layers", 10, 20, 64, 24);
    host_.frame();
    EXPECT_EQ(host_.screen_size(dial).x, 64);
    const render::Surface panel = render::draw_panel(host_, cache_);
    EXPECT_EQ(cairo_image_surface_get_width(panel.get()), 164 + 16);
    EXPECT_EQ(cairo_image_surface_get_height(panel.get()), 72 + 16);
    const uint32_t ground = pixel(panel.get(), 0, 0);
    EXPECT_NE(ground, blue);
    // Root pixel (x, y) of the layers gauge covers panel (10 + 2x, 20 + 2y)
    // and the pixel right and below it (probed where the neighbours share its
    // colour: the enlarged picture is smoothed).
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    for (const Probe p : {Probe{1, 1, blue}, Probe{17, 5, yellow}, Probe{5, 5, green},
                          Probe{27, 3, white}, Probe{30, 10, blue}}) {
        EXPECT_EQ(pixel(panel.get(), 10 + 2 * p.x, 20 + 2 * p.y), p.colour) << p.x << "," << p.y;
        EXPECT_EQ(pixel(panel.get(), 11 + 2 * p.x, 21 + 2 * p.y), p.colour) << p.x << "," << p.y;
    }
    EXPECT_EQ(pixel(panel.get(), 7, 30), ground);
    EXPECT_EQ(pixel(panel.get(), 76, 30), ground);
    EXPECT_EQ(pixel(panel.get(), 40, 46), ground);
    EXPECT_EQ(pixel(panel.get(), 100, 8), grey) << "the dial, unscaled";
    EXPECT_EQ(pixel(panel.get(), 163, 71), grey);
}

// Windows lie side by side under a title strip, each at its own origin: the
// first on its background bitmap scaled to its size_mm with a placeholder,
// the second as large as its gauge reaches, plus the margin.
TEST_F(PanelImageTest, WindowsLieSideBySideOnTheirBackgrounds) {
    std::vector<host::PanelWindow> windows(2);
    windows[0].title = "One";
    windows[0].size_x = 40, windows[0].size_y = 30;
    windows[0].background_bmp = std::make_shared<const std::vector<uint8_t>>(red_blue_bmp());
    windows[0].background_width = 2, windows[0].background_height = 1;
    windows[1].title = "Two";
    host_.set_windows(windows);
    std::string error;
    ASSERT_TRUE(host_.place(RENDER_FIXTURE_MODULE, "layers", 4, 4, 0, 0, error, 1)) << error;
    host_.add_placeholder({.module = "Foreign",
                           .gauge = "Gauge",
                           .x = 0,
                           .y = 20,
                           .width = 10,
                           .height = 10,
                           .parameters = {},
                           .install_parameter = {},
                           .line = 1,
                           .window = 0,
                           .problem = {}},
                          "not found");
    host_.frame();
    const render::Surface panel = render::draw_panel(host_, cache_);
    // 40 + 16 + (4 + 32 + 16) wide; the 22-pixel title strip over 30 and 4 + 12 + 16.
    EXPECT_EQ(cairo_image_surface_get_width(panel.get()), 108);
    EXPECT_EQ(cairo_image_surface_get_height(panel.get()), 54);
    constexpr int top = 22, second = 56;
    // The bitmap reaches the window's edges.
    EXPECT_EQ(pixel(panel.get(), 0, top), opaque(255, 0, 0));
    EXPECT_EQ(pixel(panel.get(), 39, top + 29), opaque(0, 0, 255));
    const uint32_t placeholder = pixel(panel.get(), 3, top + 23);
    EXPECT_NE(placeholder, opaque(255, 0, 0));
    EXPECT_NE(placeholder, opaque(0, 0, 255));
    EXPECT_EQ(pixel(panel.get(), second + 4 + 1, top + 4 + 1), blue) << "the layers gauge";
    const uint32_t between = pixel(panel.get(), 0, 0);
    EXPECT_EQ(pixel(panel.get(), 48, top + 10), between);
    EXPECT_NE(pixel(panel.get(), second + 50, top + 30), between) << "the second window's ground";
    EXPECT_EQ(pixel(panel.get(), 5, top + 31), between) << "below the first window";
}

// The frame observer sees every frame once, in order, until it is removed.
TEST_F(PanelImageTest, FrameObserverSeesEveryFrame) {
    std::vector<int64_t> seen;
    host_.on_frame([&](int64_t frame) { seen.push_back(frame); });
    host_.frame();
    host_.frame();
    host_.frame();
    host_.on_frame({});
    host_.frame();
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
}

// The frames kept for a sheet span the run evenly, however long it is.
TEST(SheetSampler, KeepsFramesSpreadOverTheRun) {
    struct Case {
        int64_t fixed_stride;
        int64_t frames;
        std::vector<int64_t> kept;
    };
    const Case cases[] = {
        {.fixed_stride = 0, .frames = 4, .kept = {1, 2, 3, 4}},
        {.fixed_stride = 0, .frames = 5, .kept = {2, 4}},
        {.fixed_stride = 0, .frames = 9, .kept = {2, 4, 6, 8}},
        {.fixed_stride = 0, .frames = 10, .kept = {4, 8}},
        {.fixed_stride = 0, .frames = 100, .kept = {32, 64, 96}},
        {.fixed_stride = 3, .frames = 20, .kept = {3, 6, 9, 12, 15, 18}},
    };
    for (const Case& c : cases) {
        render::SheetSampler sampler(c.fixed_stride, 4);
        for (int64_t frame = 1; frame <= c.frames; ++frame) {
            if (sampler.wants(frame)) {
                sampler.keep(frame, render::make_surface(1, 1));
            }
        }
        std::vector<int64_t> kept;
        for (const render::SheetSampler::Kept& k : sampler.kept()) {
            kept.push_back(k.frame);
        }
        EXPECT_EQ(kept, c.kept) << c.fixed_stride << " " << c.frames;
    }
}

} // namespace
