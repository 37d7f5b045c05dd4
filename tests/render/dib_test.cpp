// Bitmap decoding: both depths and row orders, with and without the file
// header, must give the same pixels; pure black turns transparent on request.
#include "host/render/dib.h"
#include "host/render/panel_image.h"
#include "pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using render_test::opaque;
using render_test::pixel;

// A plain colour in red, green, blue order; encode turns it round, as bitmaps store blue first.
struct Rgb8 {
    uint8_t red, green, blue;
};

// 3 x 2, so 8-bit and 24-bit rows both need padding. (1, 0) is pure black,
// (2, 0) the darkest blue, which must stay opaque.
constexpr int width = 3;
constexpr int height = 2;
// Indexed [y][x] with the top row first, whatever row order a layout stores.
constexpr Rgb8 picture[height][width] = {
    {{200, 10, 20}, {0, 0, 0}, {0, 0, 1}},
    {{255, 255, 255}, {90, 91, 92}, {0, 160, 0}},
};

// Writes the low byte first, as bitmap headers need, over bytes that must already exist: the
// vector is not grown.
void put_u16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = value & 0xFF;
    bytes[at + 1] = value >> 8;
}
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = (value >> (8 * i)) & 0xFF;
    }
}

// The tests fill this by position: {24, false, true} is 24 bits, bottom-up, with a file header.
struct Layout {
    uint16_t bits;
    bool top_down;
    bool file_header;
};

// The picture encoded by hand; the 8-bit palette lists the pixels in order.
std::vector<uint8_t> encode(const Layout& layout) {
    const size_t dib_at = layout.file_header ? 14 : 0;
    const uint32_t palette_entries = layout.bits == 8 ? width * height : 0;
    // Rows are padded to a multiple of 4 bytes: 3 bytes become 4 at 8 bits, and 9 become 12 at 24
    // bits.
    const size_t stride = (width * layout.bits / 8 + 3) / 4 * 4;
    const size_t pixels_at = dib_at + 40 + palette_entries * 4;
    // Zero-filled, so the fields and padding not written below read 0, among them the compression
    // field, where 0 means uncompressed.
    std::vector<uint8_t> bytes(pixels_at + stride * height, 0);
    if (layout.file_header) {
        bytes[0] = 'B';
        bytes[1] = 'M';
        put_u32(bytes, 2, static_cast<uint32_t>(bytes.size()));
        // This offset counts from the start of the file, so it includes the 14 bytes of the file
        // header: 78 at 8 bits, 54 at 24.
        put_u32(bytes, 10, static_cast<uint32_t>(pixels_at));
    }
    put_u32(bytes, dib_at, 40);
    put_u32(bytes, dib_at + 4, width);
    // A negative height marks rows stored top-down; -2 is written as 0xFFFFFFFE.
    put_u32(bytes, dib_at + 8, layout.top_down ? -height : height);
    put_u16(bytes, dib_at + 12, 1);
    put_u16(bytes, dib_at + 14, layout.bits);
    put_u32(bytes, dib_at + 32, palette_entries);
    for (int y = 0; y < height; ++y) {
        const size_t row_at = pixels_at + stride * (layout.top_down ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const Rgb8 c = picture[y][x];
            if (layout.bits == 8) {
                // Each pixel has a palette entry of its own, 4 bytes long with the last left 0;
                // pixel (2, 1) uses entry 5.
                const size_t entry = dib_at + 40 + (y * width + x) * 4;
                bytes[entry] = c.blue;
                bytes[entry + 1] = c.green;
                bytes[entry + 2] = c.red;
                bytes[row_at + x] = static_cast<uint8_t>(y * width + x);
            } else {
                bytes[row_at + 3 * x] = c.blue;
                bytes[row_at + 3 * x + 1] = c.green;
                bytes[row_at + 3 * x + 2] = c.red;
            }
        }
    }
    return bytes;
}

class EveryLayout : public testing::TestWithParam<Layout> {};

TEST_P(EveryLayout, DecodesThePicture) {
    const std::vector<uint8_t> bytes = encode(GetParam());
    const render::DibInfo info = render::read_dib_info(bytes);
    EXPECT_EQ(info.width, width);
    // The height comes back positive for top-down files too, though their header holds -2.
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(info.bit_count, GetParam().bits);
    const render::Surface image = render::decode_dib(bytes, false);
    // A wrong size must end the test here, before the loop reads pixels outside the image.
    ASSERT_EQ(cairo_image_surface_get_width(image.get()), width);
    ASSERT_EQ(cairo_image_surface_get_height(image.get()), height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb8 c = picture[y][x];
            EXPECT_EQ(pixel(image.get(), x, y), opaque(c.red, c.green, c.blue)) << x << "," << y;
        }
    }
}

// All eight combinations of depth, row order and file header.
INSTANTIATE_TEST_SUITE_P(Dib, EveryLayout,
                         testing::Values(Layout{8, false, true}, Layout{8, true, true},
                                         Layout{8, false, false}, Layout{8, true, false},
                                         Layout{24, false, true}, Layout{24, true, true},
                                         Layout{24, false, false}, Layout{24, true, false}));

TEST(Dib, TransparentBlackShowsWhatLiesBelow) {
    for (const uint16_t bits : {8, 24}) {
        const render::Surface image = render::decode_dib(encode({bits, false, true}), true);
        const render::Surface panel = render::make_surface(width, height);
        const render::Context cr = render::make_context(panel.get());
        cairo_set_source_rgb(cr.get(), 0, 0, 1);
        cairo_paint(cr.get());
        render::draw_bitmap(cr.get(), image.get(), 0, 0);
        EXPECT_EQ(pixel(panel.get(), 1, 0), opaque(0, 0, 255)) << bits;
        // The ground is blue 255 and this pixel blue 1, so had it been taken for black, the ground
        // would show here instead.
        EXPECT_EQ(pixel(panel.get(), 2, 0), opaque(0, 0, 1)) << bits;
        EXPECT_EQ(pixel(panel.get(), 0, 1), opaque(255, 255, 255)) << bits;
    }
}

// A module built again may load at the same address with other art there:
// the cache decodes the bytes it finds, not those it found before.
TEST(Dib, CacheDecodesOtherBytesAtTheSamePlaceAfresh) {
    std::vector<uint8_t> bytes = encode({24, false, false});
    render::PictureCache cache;
    EXPECT_EQ(pixel(cache.get(bytes, false), 0, 0), opaque(200, 10, 20));
    const uint64_t first = cache.version(bytes, false);
    EXPECT_EQ(cache.version(bytes, false), first);
    const size_t top_left = 40 + 12; // bottom-up rows of 12 bytes: the top row is the second
    // The bytes change in place, so the address and size stay as they were and the content alone
    // tells the two pictures apart. Blue comes first: 7, 6, 5 reads back as (5, 6, 7).
    bytes[top_left] = 7;
    bytes[top_left + 1] = 6;
    bytes[top_left + 2] = 5;
    EXPECT_EQ(pixel(cache.get(bytes, false), 0, 0), opaque(5, 6, 7));
    EXPECT_NE(cache.version(bytes, false), first);
}

TEST(Dib, TransparencyFollowsTheDrawFlag) {
    // In both lists the 0x2 bit decides, whatever other bits are set: 0x3 is transparent, 0x1 and
    // 0x5 are not.
    for (const uint32_t flags : {0x2u, 0x3u, 0x6u, 0x7u, 0x40000002u}) {
        EXPECT_TRUE(render::black_is_transparent(flags)) << flags;
    }
    for (const uint32_t flags : {0x0u, 0x1u, 0x5u, 0x40000001u}) {
        EXPECT_FALSE(render::black_is_transparent(flags)) << flags;
    }
}

TEST(Dib, IndexPastThePaletteReadsBlack) {
    std::vector<uint8_t> bytes = encode({8, true, false});
    // The rows now start at 40 + 2 * 4 = 48 instead of 64, so the pixel is written through
    // info.pixel_offset. Top-down order makes that byte pixel (0, 0).
    put_u32(bytes, 32, 2); // two palette entries; the rows now start earlier
    const render::DibInfo info = render::read_dib_info(bytes);
    EXPECT_EQ(info.palette_size, 2u);
    bytes[info.pixel_offset] = 5;
    EXPECT_EQ(pixel(render::decode_dib(bytes, false).get(), 0, 0), opaque(0, 0, 0));
    EXPECT_EQ(pixel(render::decode_dib(bytes, true).get(), 0, 0), 0u);
}

TEST(Dib, RejectsWhatItCannotRead) {
    const std::vector<uint8_t> good = encode({24, false, true});
    struct Damage {
        // One change to a good file. The planes and depth fields are 2 bytes wide and adjacent, so
        // a 4-byte write to the planes would also clear the depth and blur which fault was caught.
        const char* what;
        size_t at; // 0: cut the last byte instead
        uint32_t value;
        bool wide;
    };
    const Damage cases[] = {
        {"truncated rows", 0, 0, false},       {"zero width", 14 + 4, 0, true},
        {"zero height", 14 + 8, 0, true},      {"RLE compression", 14 + 16, 1, true},
        {"4 bits a pixel", 14 + 14, 4, false}, {"two planes", 14 + 12, 2, false},
        {"old 12-byte header", 14, 12, true},  {"palette of 300", 14 + 32, 300, true},
        {"rows past the end", 10, 4000, true},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> bytes = good;
        if (d.at == 0) {
            // The file ends with the top row's padding, so the lost byte holds no colour: rows
            // must be complete, padding included.
            bytes.pop_back();
        } else if (d.wide) {
            put_u32(bytes, d.at, d.value);
        } else {
            put_u16(bytes, d.at, static_cast<uint16_t>(d.value));
        }
        EXPECT_THROW(render::decode_dib(bytes, false), render::DibError) << d.what;
    }
    // Empty input must throw as well, before a header field is read.
    EXPECT_THROW(render::read_dib_info({}), render::DibError);
}

} // namespace
