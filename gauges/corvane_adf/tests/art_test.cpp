// The ADF's pictures: the resources its gauge uses, and black only where
// the panel shows.
#include "tests/render/art_checks.h"
#include "tests/render/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

const std::filesystem::path folder = GAUGE_FOLDER;

TEST(AdfArt, HasTheResourcesItsGaugeUses) {
    constexpr art_test::Resource resources[] = {
        {.id = 0x1000, .width = 154, .height = 163, .bit_count = 8},
        {.id = 0x3000, .width = 60, .height = 54, .bit_count = 8},
    };
    art_test::expect_resources(folder / "corvane_adf.rc", resources);
}

// Both ADF pictures are drawn with black as transparent: the face may let the
// panel through only at its rounded corners, and the pulled knob, laid over
// the face's knob, must cover all of it and show the face everywhere else.
TEST(AdfArt, AdfPicturesAreBlackOnlyWhereThePanelShows) {
    const render::Surface face = art_test::committed(folder / "art/face.bmp");
    for (int y = 3; y < 160; ++y) {
        for (int x = 3; x < 151; ++x) {
            ASSERT_NE(render_test::pixel(face.get(), x, y), render_test::opaque(0, 0, 0))
                << "face " << x << "," << y;
        }
    }
    const render::Surface knob = art_test::committed(folder / "art/knob_pulled.bmp");
    for (const auto& [x, y] : {std::pair{0, 0}, {59, 0}, {0, 53}, {59, 53}}) {
        EXPECT_EQ(render_test::pixel(knob.get(), x, y), render_test::opaque(0, 0, 0))
            << "pulled knob corner " << x << "," << y;
    }
    // The face's knob: centre (120, 114), 23 in radius, 4 deep; (90, 90) on the face.
    for (int y = 0; y < 54; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (std::hypot(x + 90 - 120.0, y + 90 - 116.0) <= 25) {
                ASSERT_NE(render_test::pixel(knob.get(), x, y), render_test::opaque(0, 0, 0))
                    << "pulled knob " << x << "," << y;
            }
        }
    }
}

} // namespace
