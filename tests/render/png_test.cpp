// PNG output and contact sheets.
#include "host/render/png.h"
#include "pixels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

using render_test::opaque;
using render_test::pixel;

// A w x h image of one colour.
render::Surface solid(int width, int height, double red, double green, double blue) {
    render::Surface image = render::make_surface(width, height);
    const render::Context cr = render::make_context(image.get());
    cairo_set_source_rgb(cr.get(), red, green, blue);
    cairo_paint(cr.get());
    return image;
}

TEST(Png, WrittenFileReadsBackTheSame) {
    // Half green has no exact 8-bit value, so the file is compared with the image it came from,
    // not with a computed colour.
    const render::Surface image = solid(4, 3, 1, 0.5, 0);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "render_png_test.png";
    render::write_png(image.get(), path.string());
    const render::Surface back(cairo_image_surface_create_from_png(path.c_str()));
    // Cairo has loaded the pixels by now, so the file goes before the checks and a failed
    // assertion leaves nothing behind.
    std::filesystem::remove(path);
    // On failure cairo returns an error surface, not null, and it has no pixels to read, so the
    // test must stop here.
    ASSERT_EQ(cairo_surface_status(back.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back.get()), 4);
    EXPECT_EQ(pixel(back.get(), 3, 2), pixel(image.get(), 3, 2));
    EXPECT_THROW(render::write_png(image.get(), "/nonexistent-dir/x.png"), std::runtime_error);
}

TEST(ContactSheet, LaysFramesOutInRowsWithLabels) {
    const render::Surface red = solid(10, 6, 1, 0, 0);
    const render::Surface blue = solid(6, 10, 0, 0, 1);
    const render::Surface green = solid(10, 10, 0, 1, 0);
    const render::SheetCell cells[] = {{red.get(), "0"}, {blue.get(), "1"}, {green.get(), "2"}};
    // Three frames in two columns give two rows, the second with one frame.
    const render::Surface sheet = render::contact_sheet(cells, 2, 3);
    // Cells are 30 x 30 (the largest image, tripled), 8 apart, 16 for a label.
    EXPECT_EQ(cairo_image_surface_get_width(sheet.get()), 8 + 2 * (30 + 8));
    EXPECT_EQ(cairo_image_surface_get_height(sheet.get()), 8 + 2 * (30 + 16 + 8));
    EXPECT_EQ(pixel(sheet.get(), 8, 8), opaque(255, 0, 0));
    // Red is 10 x 6, so tripled it ends at row offset 17 and the ground shows from 18.
    EXPECT_EQ(pixel(sheet.get(), 8 + 29, 8 + 17), opaque(255, 0, 0));
    EXPECT_EQ(pixel(sheet.get(), 8 + 29, 8 + 18), opaque(128, 128, 128)) << "below the red frame";
    // The second column starts at 8 + 30 + 8 = 46.
    EXPECT_EQ(pixel(sheet.get(), 46, 8 + 29), opaque(0, 0, 255));
    // The second row starts at 8 + 30 + 16 + 8 = 62.
    EXPECT_EQ(pixel(sheet.get(), 8, 62), opaque(0, 255, 0));
    // Some white label ink lies under the first frame (the ground is mid-grey).
    bool label = false;
    // The label strip is rows 38 to 53, right under the 30-row cell. The ground's blue is 128, so
    // a value above 200 takes lighter ink.
    for (int y = 38; y < 54; ++y) {
        for (int x = 8; x < 38; ++x) {
            label = label || (pixel(sheet.get(), x, y) & 0xFF) > 200;
        }
    }
    EXPECT_TRUE(label);
    // A label wider than the images widens every cell.
    const render::SheetCell long_label[] = {{red.get(), "a label far wider than thirty pixels"}};
    // Two columns of 30 would give 84, so passing 106 takes wider cells.
    EXPECT_GT(cairo_image_surface_get_width(render::contact_sheet(long_label, 2, 3).get()),
              8 + 30 + 8 + 60);
}

} // namespace
