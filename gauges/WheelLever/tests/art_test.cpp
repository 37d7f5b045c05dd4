// The lever's pictures: the ids, sizes and depths its icon relies on (picture
// k at 0x2000 + 3k), and a backing of plain black.
#include "tests/render/art_checks.h"
#include "tests/render/pixels.h"

#include <gtest/gtest.h>

namespace {

const std::filesystem::path folder = GAUGE_FOLDER;

TEST(LeverArt, HasTheResourcesItsIconUses) {
    constexpr art_test::Resource resources[] = {
        {.id = 0x1000, .width = 35, .height = 113, .bit_count = 8},
        {.id = 0x2000, .width = 35, .height = 113, .bit_count = 8},
        {.id = 0x2003, .width = 35, .height = 113, .bit_count = 8},
    };
    art_test::expect_resources(folder / "WheelLever.rc", resources);
}

TEST(LeverArt, BackingIsSolidBlack) {
    const render::Surface image = art_test::committed(folder / "art/background.bmp");
    for (int y = 0; y < cairo_image_surface_get_height(image.get()); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(image.get()); ++x) {
            ASSERT_EQ(render_test::pixel(image.get(), x, y), render_test::opaque(0, 0, 0))
                << x << "," << y;
        }
    }
}

} // namespace
