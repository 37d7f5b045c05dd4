// Text boxes: font substitutes, background, centring, highlighted characters.
#include "host/render/fonts.h"
#include "host/render/surface.h"
#include "host/render/text_box.h"
#include "pixels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using render_test::opaque;
using render_test::pixel;

// Box colours keep red in the low byte and blue in the third, the reverse of the ARGB that
// opaque() builds. The same yellow is 0x0000FFFF here and 0xFFFFFF00 in a pixel.
constexpr uint32_t red = 0x000000FF;
constexpr uint32_t yellow = 0x0000FFFF;
constexpr uint32_t blue = 0x00FF0000;

// The radio readout box (115 x 25, bold "Tahoma", format 0x25) at (6, 16) of a
// panel painted green.
render::TextBox radio_box() {
    // The box covers columns 6 to 120 and rows 16 to 40. Tests change single fields of this copy,
    // and their probe coordinates depend on these numbers.
    return {.x = 6,
            .y = 16,
            .width = 115,
            .height = 25,
            .text_color = red,
            .back_color = 0,
            .highlight_color = yellow,
            .font_name = "Tahoma",
            .font_weight = 700,
            .text_format = 0x25,
            .max_chars = 6,
            .transparent_black = false};
}

// The box drawn on a 130 x 60 panel painted green.
render::Surface draw(const render::TextBox& box, std::string_view text,
                     std::initializer_list<render::CharRange> highlighted) {
    // The panel is larger than the box on every side, so drawing outside the box shows up against
    // the green.
    render::Surface panel = render::make_surface(130, 60);
    const render::Context cr = render::make_context(panel.get());
    cairo_set_source_rgb(cr.get(), 0, 1, 0);
    cairo_paint(cr.get());
    render::draw_text_box(cr.get(), box, text, highlighted);
    return panel;
}

// Columns of the panel that hold at least one pixel of exactly this colour.
std::vector<int> columns_of(cairo_surface_t* panel, uint32_t argb) {
    std::vector<int> columns;
    for (int x = 0; x < cairo_image_surface_get_width(panel); ++x) {
        for (int y = 0; y < cairo_image_surface_get_height(panel); ++y) {
            // Only an exact match counts, so blended glyph edges are left out. The break adds a
            // column once, and the list ascends: front() is the leftmost column and back() the
            // rightmost.
            if (pixel(panel, x, y) == argb) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

TEST(Fonts, MissingFacesGetTheirSubstitutes) {
    struct Case {
        const char* face;
        int32_t weight;
        const char* family;
        bool substituted;
    };
    // The last case differs from the installed name only in letter case and must not count as a
    // substitute. An unknown face falls back to DejaVu Sans.
    const Case cases[] = {
        {"Glass Gauge", 400, "DSEG7 Classic", true},
        {"Tahoma", 700, "DejaVu Sans", true},
        {"No Such Face", 400, "DejaVu Sans", true},
        {"dejavu sans mono", 400, "DejaVu Sans Mono", false},
    };
    for (const Case& c : cases) {
        const render::ResolvedFont& font = render::resolve_font(c.face, c.weight);
        EXPECT_EQ(font.family, c.family) << c.face;
        EXPECT_EQ(font.substituted, c.substituted) << c.face;
        EXPECT_EQ(cairo_font_face_status(font.face), CAIRO_STATUS_SUCCESS) << c.face;
    }
    // Equal addresses show that a repeated lookup returns the same stored font instead of making
    // another.
    EXPECT_EQ(&render::resolve_font("Tahoma", 700), &render::resolve_font("Tahoma", 700));
}

TEST(TextBox, HighlightedCharactersTakeTheHighlightColour) {
    // Selection of the whole MHz: characters 0-2 of "118.30".
    const render::Surface drawn = draw(radio_box(), "118.30", {{0, 2}});
    const std::vector<int> lit = columns_of(drawn.get(), opaque(255, 255, 0));
    const std::vector<int> plain = columns_of(drawn.get(), opaque(255, 0, 0));
    ASSERT_FALSE(lit.empty());
    ASSERT_FALSE(plain.empty());
    // Ranges include both ends, so {0, 2} covers three characters. Comparing the last yellow
    // column with the first red one shows that the colours don't interleave.
    EXPECT_LT(lit.back(), plain.front()) << "'118' yellow, '.30' red";
}

TEST(TextBox, EmptyRangeHighlightsNothing) {
    // The text has characters 0 to 5, so {7, 9} lies past its end, and {-1, -1} lies before its
    // start. The red check below makes sure that the text was still drawn.
    const render::Surface drawn = draw(radio_box(), "118.30", {{-1, -1}, {7, 9}});
    EXPECT_TRUE(columns_of(drawn.get(), opaque(255, 255, 0)).empty());
    EXPECT_FALSE(columns_of(drawn.get(), opaque(255, 0, 0)).empty());
}

TEST(TextBox, CentredInsideItsBoxOnTheBackColour) {
    render::TextBox box = radio_box();
    box.back_color = blue;
    const render::Surface drawn = draw(box, "118.30", {});
    cairo_surface_t* panel = drawn.get();
    // The back colour fills the box and nothing outside it changes.
    EXPECT_EQ(pixel(panel, 6, 16), opaque(0, 0, 255));
    // The last pixel inside is (6 + 115 - 1, 16 + 25 - 1) = (120, 40), so (121, 41) is the first
    // one outside, diagonally.
    EXPECT_EQ(pixel(panel, 120, 40), opaque(0, 0, 255));
    EXPECT_EQ(pixel(panel, 5, 16), opaque(0, 255, 0));
    EXPECT_EQ(pixel(panel, 121, 41), opaque(0, 255, 0));
    // The ink is centred both ways within a pixel or two.
    int left = 130, right = 0, top = 60, bottom = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 130; ++x) {
            const uint32_t p = pixel(panel, x, y);
            // Whatever is neither back colour nor panel is ink, blended edges included, so the
            // bounds enclose the whole glyphs.
            if (p != opaque(0, 0, 255) && p != opaque(0, 255, 0)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The box centre is 63.5 across and 28.5 down.
    EXPECT_NEAR((left + right) / 2.0, 6 + 115 / 2.0, 2.0);
    EXPECT_NEAR((top + bottom) / 2.0, 16 + 25 / 2.0, 3.0);
    // This also catches a box without ink: the starting bounds average 65 and 30, which pass both
    // centre checks, but bottom - top is then -60.
    EXPECT_GT(bottom - top, 12) << "digits fill most of the box height";
}

TEST(TextBox, TransparentBlackBackLeavesThePanel) {
    render::TextBox box = radio_box();
    box.transparent_black = true;
    const render::Surface transparent = draw(box, "1", {});
    // The probe is two pixels in from the box corner, well away from the centred digit, so it sees
    // only the background.
    EXPECT_EQ(pixel(transparent.get(), 8, 18), opaque(0, 255, 0));
    box.transparent_black = false;
    const render::Surface opaque_back = draw(box, "1", {});
    EXPECT_EQ(pixel(opaque_back.get(), 8, 18), opaque(0, 0, 0));
}

// The fuel flow readout: three characters of "Glass Gauge" in 42 x 28, at (37, 20).
render::TextBox segment_box() {
    return {.x = 37,
            .y = 20,
            .width = 42,
            .height = 28,
            .text_color = 0x007DFF,
            .back_color = 0x140A0A,
            .highlight_color = 0xFFFFFF,
            .font_name = "Glass Gauge",
            .font_weight = 400,
            .text_format = 0x25,
            .max_chars = 3,
            .transparent_black = true};
}
// The box's text colour 0x007DFF in ARGB order: red 0xFF, green 0x7D = 125, blue 0.
constexpr uint32_t segment_ink = render_test::opaque(255, 125, 0);

TEST(TextBox, SegmentFaceFitsItsReadout) {
    const render::Surface drawn = draw(segment_box(), "888", {});
    const std::vector<int> ink = columns_of(drawn.get(), segment_ink);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.front(), 37);
    // 37 + 41 = 78 is the last column of the 42-wide box.
    EXPECT_LE(ink.back(), 37 + 41);
    EXPECT_GT(ink.back() - ink.front(), 30) << "three digits spread over the box";
}

TEST(TextBox, SegmentFaceKeepsPaddedDigitsInTheirPlaces) {
    // A readout padded with spaces ("%3d") keeps its units digit where a full
    // one has it, so the digits don't move as the value grows.
    const render::Surface full = draw(segment_box(), "888", {});
    const std::vector<int> full_ink = columns_of(full.get(), segment_ink);
    ASSERT_FALSE(full_ink.empty());
    for (const char* text : {"  8", " 88"}) {
        const render::Surface drawn = draw(segment_box(), text, {});
        const std::vector<int> ink = columns_of(drawn.get(), segment_ink);
        ASSERT_FALSE(ink.empty()) << text;
        // Both texts end in the same digit, so their right edges must agree. If the leading blanks
        // were dropped, centring would pull the digits left.
        EXPECT_NEAR(ink.back(), full_ink.back(), 1) << '"' << text << '"';
        // A third of the box is 14 columns, so even one blank must move the left edge by more than
        // 8.
        EXPECT_GT(ink.front(), full_ink.front() + 8) << '"' << text << "\": the blanks take room";
    }
}

} // namespace
