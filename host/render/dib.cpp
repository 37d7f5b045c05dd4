/*
 * Turns bitmap bytes into cairo images in two stages, checking first and copying pixels
 * afterwards. read_dib_info throws DibError at the first header, palette or row check that fails,
 * so decode_dib can index palette and rows without checking bounds again. decode_dib builds a full
 * 256-entry table for 8-bit images and converts 24-bit pixels directly, both through argb, which
 * applies the black rule. draw_bitmap paints a finished image unturned.
 */
#include "host/render/dib.h"

#include "framework/records.h"

#include <array>
#include <string>

namespace render {

namespace {

constexpr size_t file_header_size = 14;
constexpr size_t info_header_size = 40; // BITMAPINFOHEADER; later versions extend it
constexpr int32_t max_side = 32767;     // larger sides are not gauge art

// Little-endian fields at a byte offset (the caller has checked the length).
uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
    // The top byte is widened to unsigned first; as a plain int, a value of 128 or more would
    // shift into the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}
uint16_t read_u16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Bytes per stored row: rows are padded to whole 32-bit words.
size_t row_stride(const DibInfo& info) {
    // A 24-bit row of 5 pixels has 120 bits: (120 + 31) / 32 * 4 gives 16 bytes, 15 of pixels and
    // 1 of padding.
    return (static_cast<size_t>(info.width) * info.bit_count + 31) / 32 * 4;
}

// One opaque or transparent ARGB pixel from its channels.
uint32_t argb(uint8_t red, uint8_t green, uint8_t blue, bool transparent_black) {
    if (transparent_black && (red | green | blue) == 0) {
        // Cairo's ARGB pixels hold premultiplied colour, so full transparency is all zero bits.
        return 0;
    }
    return 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

} // namespace

DibInfo read_dib_info(std::span<const uint8_t> bytes) {
    // A packed DIB starts with its header size instead, so a 40-byte header begins with 0x28, not
    // 'B'.
    const bool has_file_header = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    const size_t dib_at = has_file_header ? file_header_size : 0;
    // Covers the fixed offsets read below, the last of which ends at byte 36 of the header.
    if (bytes.size() < dib_at + info_header_size) {
        throw DibError("bitmap: truncated header");
    }
    const std::span<const uint8_t> dib = bytes.subspan(dib_at);
    const uint32_t header_size = read_u32(dib, 0);
    if (header_size < info_header_size || header_size > dib.size()) {
        throw DibError("bitmap: unsupported header size " + std::to_string(header_size));
    }
    const auto width = static_cast<int32_t>(read_u32(dib, 4));
    const auto height = static_cast<int32_t>(read_u32(dib, 8));
    const uint16_t planes = read_u16(dib, 12);
    const uint16_t bit_count = read_u16(dib, 14);
    const uint32_t compression = read_u32(dib, 16);
    const uint32_t colors_used = read_u32(dib, 32);
    if (planes != 1 || compression != 0 || (bit_count != 8 && bit_count != 24)) {
        throw DibError("bitmap: only uncompressed 8-bit palette and 24-bit bitmaps are supported");
    }
    // Bounding the height before it is negated below keeps the lowest int32_t, which has no
    // positive counterpart, from overflowing.
    if (width < 1 || width > max_side || height == 0 || height < -max_side || height > max_side) {
        throw DibError("bitmap: bad size " + std::to_string(width) + "x" + std::to_string(height));
    }
    // decode_dib copies the palette into an array of 256, so more entries would run past its end.
    if (colors_used > 256) {
        throw DibError("bitmap: palette of " + std::to_string(colors_used) + " entries");
    }
    // Zero means a full table for 8-bit but no table for 24-bit. A packed 8-bit DIB with a 40-byte
    // header then has its rows at 40 + 256 * 4 = 1064.
    const uint32_t table_entries = bit_count == 8 && colors_used == 0 ? 256 : colors_used;
    const size_t palette_offset = dib_at + header_size;
    const size_t palette_end = palette_offset + size_t{table_entries} * 4;
    if (palette_end > bytes.size()) {
        throw DibError("bitmap: truncated palette");
    }
    DibInfo info = {
        .width = width,
        .height = height < 0 ? -height : height,
        .bit_count = bit_count,
        .top_down = height < 0,
        .palette_size = bit_count == 8 ? table_entries : 0, // 24-bit may carry a hint table
        .palette_offset = palette_offset,
        // A file header says where the rows start; a packed DIB has them
        // right after the colour table.
        .pixel_offset = has_file_header ? read_u32(bytes, 10) : palette_end,
    };
    // The offset is tested first because the unsigned subtraction would wrap. A packed 24-bit 5x2
    // bitmap needs 40 + 2 * 16 = 72 bytes; with 71, 31 / 16 leaves one whole row and it is
    // refused.
    if (info.pixel_offset > bytes.size() ||
        (bytes.size() - info.pixel_offset) / row_stride(info) < size_t(info.height)) {
        throw DibError("bitmap: truncated rows");
    }
    return info;
}

bool black_is_transparent(uint32_t draw_flags) {
    return (draw_flags & gauge::draw_transparent) != 0;
}

Surface decode_dib(std::span<const uint8_t> bytes, bool transparent_black) {
    const DibInfo info = read_dib_info(bytes);
    Surface image = make_surface(info.width, info.height);
    // Cairo reports failure through an error surface, so the status must be checked before the
    // pixel pointer is used.
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        throw DibError("bitmap: cannot make an image of that size");
    }
    // The palette as ARGB pixels; indexes past its end read as black.
    std::array<uint32_t, 256> palette{};
    palette.fill(argb(0, 0, 0, transparent_black));
    for (uint32_t i = 0; i < info.palette_size; ++i) {
        const size_t at = info.palette_offset + size_t{i} * 4; // blue, green, red, reserved
        palette[i] = argb(bytes[at + 2], bytes[at + 1], bytes[at], transparent_black);
    }
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int data_stride = cairo_image_surface_get_stride(image.get());
    const size_t stride = row_stride(info);
    for (int32_t row = 0; row < info.height; ++row) {
        const uint8_t* in = bytes.data() + info.pixel_offset + stride * row;
        // Bottom-up rows are flipped: with height 3, stored row 0 goes to y = 2.
        const int32_t y = info.top_down ? row : info.height - 1 - row;
        // Cairo chooses its own stride, which can differ from the file's.
        auto* out = reinterpret_cast<uint32_t*>(data + ptrdiff_t{data_stride} * y);
        for (int32_t x = 0; x < info.width; ++x) {
            out[x] = info.bit_count == 8
                         ? palette[in[x]]
                         : argb(in[3 * x + 2], in[3 * x + 1], in[3 * x], transparent_black);
        }
    }
    // Pixels were written behind cairo's back; this and the flush above keep its view of the
    // surface current.
    cairo_surface_mark_dirty(image.get());
    return image;
}

void draw_bitmap(cairo_t* cr, cairo_surface_t* image, int32_t x, int32_t y) {
    cairo_save(cr);
    cairo_set_source_surface(cr, image, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace render
