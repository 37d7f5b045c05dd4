// Placed gauges drawn from the host core's state, probed pixel by pixel:
// needles through their calibration, hidden bits, transparency, failures,
// highlighted digits, scaling to the panel; and the frames a run samples.
#include "host/core/host.h"
#include "host/render/dib.h"
#include "host/render/panel_image.h"
#include "host/render/sheet_sampler.h"
#include "pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using render_test::opaque;
using render_test::pixel;

constexpr uint32_t grey = opaque(64, 64, 64);
constexpr uint32_t blue = opaque(0, 0, 200);
constexpr uint32_t red = opaque(200, 0, 0);
constexpr uint32_t green = opaque(0, 200, 0);
constexpr uint32_t yellow = opaque(255, 255, 0);
constexpr uint32_t white = opaque(255, 255, 255);

uint8_t channel(uint32_t argb, int shift) {
    return static_cast<uint8_t>(argb >> shift & 0xFF);
}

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

class PanelImageTest : public ::testing::Test {
  protected:
    // Places a gauge; w and h 0 take the gauge's default size.
    size_t place(const char* module, const char* gauge, int x, int y, int w = 0, int h = 0) {
        std::string error;
        EXPECT_TRUE(host_.place(module, gauge, x, y, w, h, error)) << error;
        return host_.gauges().size() - 1;
    }
    // Gauge `index` at its root-bitmap size.
    render::Surface draw(size_t index) {
        const gauge::PixelPoint size = host_.root_size(index);
        render::Surface image = render::make_surface(size.x, size.y);
        render::draw_gauge_elements(render::make_context(image.get()).get(), host_, index, cache_);
        return image;
    }
    // Whether the panel drawn with the images kept from earlier frames is,
    // byte for byte, the panel drawn afresh.
    bool kept_panel_is_fresh() {
        const render::Surface kept = render::draw_panel(host_, cache_);
        render::PictureCache fresh_cache;
        const render::Surface fresh = render::draw_panel(host_, fresh_cache);
        cairo_surface_flush(kept.get());
        cairo_surface_flush(fresh.get());
        const size_t bytes = size_t(cairo_image_surface_get_stride(kept.get())) *
                             size_t(cairo_image_surface_get_height(kept.get()));
        return std::memcmp(cairo_image_surface_get_data(kept.get()),
                           cairo_image_surface_get_data(fresh.get()), bytes) == 0;
    }
    gauge::ElementHeader& element(size_t index, const char* path) {
        return *host_.element(index, path)->element;
    }

    host::Host host_{nullptr, nullptr};
    render::PictureCache cache_;
};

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
// the gear lever away, leaving the panel ground (its backing is all black,
// and transparent).
TEST_F(PanelImageTest, FailuresTakeElementsOffThePanel) {
    const size_t layers = place(RENDER_FIXTURE_MODULE, "layers", 0, 0);
    const size_t lever = place(WHEEL_LEVER_MODULE, "WheelLever by Stavemark", 40, 0);
    host_.frame();
    EXPECT_EQ(pixel(draw(layers).get(), 27, 3), white) << "the lamp";

    // A lever pixel and a pixel black in both the backing and the lever.
    const render::Surface lever_up =
        render::decode_dib(host_.element(lever, "0")->pictures[0], false);
    const render::Surface backing =
        render::decode_dib(host_.element(lever, "")->pictures[0], false);
    int lever_x = -1, lever_y = -1, black_x = -1, black_y = -1;
    for (int y = 0; y < 113; ++y) {
        for (int x = 0; x < 35; ++x) {
            const bool drawn = pixel(lever_up.get(), x, y) != opaque(0, 0, 0);
            ASSERT_EQ(pixel(backing.get(), x, y), opaque(0, 0, 0));
            (drawn ? lever_x : black_x) = x;
            (drawn ? lever_y : black_y) = y;
        }
    }
    ASSERT_GE(lever_x, 0);
    ASSERT_GE(black_x, 0);
    render::Surface panel = render::draw_panel(host_, cache_);
    const uint32_t ground = pixel(panel.get(), 0, 40);
    EXPECT_EQ(pixel(panel.get(), 40 + lever_x, lever_y), pixel(lever_up.get(), lever_x, lever_y));
    EXPECT_EQ(pixel(panel.get(), 40 + black_x, black_y), ground);

    host_.set_failure(20, true);
    host_.set_failure(1, true);
    host_.frame();
    EXPECT_EQ(pixel(draw(layers).get(), 27, 3), blue) << "the lamp is out";
    panel = render::draw_panel(host_, cache_);
    EXPECT_EQ(pixel(panel.get(), 40 + lever_x, lever_y), ground) << "the lever is gone";
}

// With the hundreds selected (19), the ADF's upper readout paints its
// hundreds digit yellow and the other digits red; without a selection, or on
// the lower readout, nothing is yellow.
TEST_F(PanelImageTest, SelectedDigitsTakeTheHighlightColour) {
    const size_t adf = place(ADF_MODULE, "TOVRIN_CORVANE_ADF", 0, 0);
    host_.tokens().set_word(16, 0x379);
    host_.frame();
    // Columns of a readout box (x 6 to 121) holding yellow, or red, ink.
    const auto columns = [](cairo_surface_t* image, int top, bool yellow_ink) {
        std::vector<int> found;
        for (int x = 6; x < 121; ++x) {
            for (int y = top; y < top + 25; ++y) {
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
    host_.select(19);
    render::Surface image = draw(adf);
    const std::vector<int> yellow_columns = columns(image.get(), 16, true);
    const std::vector<int> red_columns = columns(image.get(), 16, false);
    ASSERT_FALSE(yellow_columns.empty());
    ASSERT_FALSE(red_columns.empty());
    EXPECT_LT(yellow_columns.back(), red_columns.front()) << "only the '3' of \" 379\" is yellow";
    EXPECT_TRUE(columns(image.get(), 48, true).empty()) << "the lower readout has no highlights";

    host_.select(0);
    image = draw(adf);
    EXPECT_TRUE(columns(image.get(), 16, true).empty());
}

// The panel drawn again with the images kept from earlier frames (only what
// changed drawn again on them) equals the panel drawn afresh, after each
// change a gauge can show: a needle's value, on a gauge shown at another size
// too, a hidden bit, a failure, a digit selection, a readout's text, a
// readout under a needle that stays, a gauge killed.
TEST_F(PanelImageTest, KeptGaugeImagesFollowEveryChange) {
    const size_t dial = place(RENDER_FIXTURE_MODULE, "dial", 0, 0, 50, 45);
    const size_t layers = place(RENDER_FIXTURE_MODULE, "layers", 70, 0, 64, 24);
    place(ADF_MODULE, "TOVRIN_CORVANE_ADF", 0, 70);
    const size_t fuel = place(FUEL_FLOW_MODULE, "Lark_fuel_flow", 160, 0);
    place(FLAPS_MODULE, "Pelk_Kite.flaps", 160, 110, 125, 150);
    host_.tokens().set_word(16, 0x379);
    host_.tokens().set(138, 5);
    const auto same_as_fresh = [&](const char* change) {
        host_.frame();
        EXPECT_TRUE(kept_panel_is_fresh()) << "after " << change;
    };
    same_as_fresh("the first frame");
    host_.tokens().set(600, 70);
    same_as_fresh("a needle's value, on a gauge shown smaller");
    host_.tokens().set(329, 9000);
    same_as_fresh("the flap needle, on a gauge shown at half size");
    element(layers, "0").draw_flags &= ~uint32_t{gauge::draw_hidden};
    same_as_fresh("a hidden bit");
    host_.set_failure(20, true);
    same_as_fresh("a failure");
    host_.select(19);
    same_as_fresh("a digit selection");
    host_.tokens().set_word(16, 0x412);
    same_as_fresh("a new frequency");
    host_.tokens().set(138, 35);
    same_as_fresh("a fuel flow readout and its needle");
    reinterpret_cast<gauge::StringElement&>(element(fuel, "0")).text_color = 0x0000FF;
    same_as_fresh("a readout's colour, its needle over it unchanged");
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
    const size_t flaps = place(FLAPS_MODULE, "Pelk_Kite.flaps", 190, 7, 125, 150);
    host_.tokens().set(600, 30);
    host_.frame();
    const render::Surface panel = render::draw_panel(host_, cache_);

    const render::Surface expected = render::make_surface(320, 200);
    const render::Context cr = render::make_context(expected.get());
    render::draw_window_ground(cr.get(), host_, 0, cache_);
    for (const size_t index : {layers, dial, flaps}) {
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

// The brake dial's needle turns on its pivot and points along each
// calibration direction: orange 14 pixels out towards the dial point, and
// not 25 degrees to either side. Braking at 200 kt shows 100 degrees more
// every 1000 frames (the host releases the brakes at the failure, frame
// 4000, and the needle still climbs to its target, 500).
TEST_F(PanelImageTest, BrakeNeedleMeetsItsCalibrationPoints) {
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
