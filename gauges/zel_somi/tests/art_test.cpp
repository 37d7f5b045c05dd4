// The marker lamps' pictures: each lit lamp covers its dark face.
#include "tests/render/art_checks.h"
#include "tests/render/pixels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::filesystem::path folder = GAUGE_FOLDER;

// A lit marker lamp, laid at (2, 2) over its dark picture with black as
// transparent, covers every pixel of the dark glass.
TEST(LampArt, LitLampsCoverTheirDarkFaces) {
    const uint32_t black = render_test::opaque(0, 0, 0);
    for (const char* lamp : {"outer", "middle", "inner"}) {
        const std::string name = std::string("art/") + lamp;
        const render::Surface dark = art_test::committed(folder / (name + "_dark.bmp"));
        const render::Surface lit = art_test::committed(folder / (name + "_lit.bmp"));
        int glass = 0;
        for (int y = 0; y < 34; ++y) {
            for (int x = 0; x < 34; ++x) {
                if (render_test::pixel(dark.get(), x, y) == black) {
                    continue;
                }
                ++glass;
                ASSERT_TRUE(x >= 2 && y >= 2 &&
                            render_test::pixel(lit.get(), x - 2, y - 2) != black)
                    << lamp << ": dark glass at " << x << "," << y << " shows round the lit lamp";
            }
        }
        EXPECT_GT(glass, 25 * 25) << lamp << ": the dark lamp shows its glass";
    }
}

} // namespace
