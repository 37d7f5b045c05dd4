#include "tools/art/bmp_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>

namespace art {

namespace {

constexpr int palette_entries = 256;
constexpr size_t file_header_size = 14;
constexpr size_t info_header_size = 40;

// The pixels of an ARGB image as 0x00RRGGBB, top row first. Art is drawn
// opaque on black, so the premultiplied channels are the colour over black.
std::vector<uint32_t> rgb_pixels(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + std::ptrdiff_t{stride} * y);
        for (int x = 0; x < width; ++x) {
            pixels.push_back(row[x] & 0xFFFFFF);
        }
    }
    return pixels;
}

int channel(uint32_t rgb, int c) {
    return (rgb >> (16 - 8 * c)) & 0xFF;
}

// A set of distinct colours with their pixel counts, cut in two along its
// widest channel until there are as many sets as palette entries.
struct ColourBox {
    std::vector<std::pair<uint32_t, size_t>> colours; // colour, count

    // The widest channel and its range.
    std::pair<int, int> widest() const {
        int best = 0, best_range = -1;
        for (int c = 0; c < 3; ++c) {
            const auto [low, high] = std::ranges::minmax(
                colours, {}, [&](const auto& entry) { return channel(entry.first, c); });
            const int range = channel(high.first, c) - channel(low.first, c);
            if (range > best_range) {
                best = c;
                best_range = range;
            }
        }
        return {best, best_range};
    }

    // The count-weighted mean colour; never black, which stays reserved.
    uint32_t mean() const {
        std::array<double, 3> sum{};
        double total = 0;
        for (const auto& [rgb, count] : colours) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += double(channel(rgb, c)) * count;
            }
            total += count;
        }
        uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c) {
            rgb = rgb << 8 | uint32_t(sum[c] / total + 0.5);
        }
        return rgb != 0 ? rgb : colours.front().first;
    }
};

// Median cut of the distinct colours into at most `limit` representatives.
std::vector<uint32_t> median_cut(const std::map<uint32_t, size_t>& histogram, size_t limit) {
    std::vector<ColourBox> boxes(1);
    boxes[0].colours.assign(histogram.begin(), histogram.end());
    while (boxes.size() < limit) {
        // The box with the widest channel range is cut; ties go to the first.
        size_t pick = boxes.size();
        int pick_range = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const int range = boxes[i].colours.size() > 1 ? boxes[i].widest().second : 0;
            if (range > pick_range) {
                pick = i;
                pick_range = range;
            }
        }
        if (pick == boxes.size()) {
            break;
        }
        ColourBox& box = boxes[pick];
        const int c = box.widest().first;
        std::ranges::sort(box.colours, [&](const auto& a, const auto& b) {
            return channel(a.first, c) != channel(b.first, c)
                       ? channel(a.first, c) < channel(b.first, c)
                       : a.first < b.first;
        });
        size_t total = 0;
        for (const auto& entry : box.colours) {
            total += entry.second;
        }
        // Cut at the weighted median, keeping at least one colour a side.
        size_t cut = 1, below = box.colours[0].second;
        while (cut + 1 < box.colours.size() && below * 2 < total) {
            below += box.colours[cut++].second;
        }
        ColourBox upper{{box.colours.begin() + cut, box.colours.end()}};
        box.colours.resize(cut);
        boxes.push_back(std::move(upper));
    }
    std::vector<uint32_t> representatives;
    for (const ColourBox& box : boxes) {
        representatives.push_back(box.mean());
    }
    return representatives;
}

int distance2(uint32_t a, uint32_t b) {
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = channel(a, c) - channel(b, c);
        sum += d * d;
    }
    return sum;
}

void put_u16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(value & 0xFF);
    out.push_back(value >> 8);
}
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back((value >> (8 * i)) & 0xFF);
    }
}

// BITMAPFILEHEADER and BITMAPINFOHEADER of a bottom-up, uncompressed bitmap.
std::vector<uint8_t> bmp_headers(int width, int height, uint16_t bit_count, size_t palette_bytes,
                                 size_t row_bytes) {
    const size_t pixels_at = file_header_size + info_header_size + palette_bytes;
    const size_t image_bytes = row_bytes * height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put_u32(out, uint32_t(pixels_at + image_bytes));
    put_u32(out, 0); // reserved
    put_u32(out, uint32_t(pixels_at));
    put_u32(out, info_header_size);
    put_u32(out, uint32_t(width));
    put_u32(out, uint32_t(height)); // positive: bottom-up
    put_u16(out, 1);                // planes
    put_u16(out, bit_count);
    put_u32(out, 0); // uncompressed
    put_u32(out, uint32_t(image_bytes));
    put_u32(out, 0); // pixels per metre, x and y: not given
    put_u32(out, 0);
    put_u32(out, 0); // colours used: all 2^bit_count (8-bit), none (24-bit)
    put_u32(out, 0); // colours important: all
    return out;
}

// Rows are padded to whole 32-bit words.
size_t padded(size_t bytes) {
    return (bytes + 3) / 4 * 4;
}

} // namespace

IndexedImage quantize(cairo_surface_t* image) {
    IndexedImage out = {.width = cairo_image_surface_get_width(image),
                        .height = cairo_image_surface_get_height(image),
                        .palette = {0},
                        .indexes = {}};
    const std::vector<uint32_t> pixels = rgb_pixels(image);
    std::map<uint32_t, size_t> histogram;
    for (const uint32_t rgb : pixels) {
        if (rgb != 0) {
            ++histogram[rgb];
        }
    }
    std::vector<uint32_t> colours;
    if (histogram.size() < palette_entries) {
        for (const auto& entry : histogram) {
            colours.push_back(entry.first);
        }
    } else {
        colours = median_cut(histogram, palette_entries - 1);
        std::ranges::sort(colours);
    }
    out.palette.insert(out.palette.end(), colours.begin(), colours.end());
    // Each distinct colour to its nearest entry, black excluded; ties to the lower index.
    std::map<uint32_t, uint8_t> index_of = {{0, 0}};
    for (const auto& entry : histogram) {
        size_t best = 1;
        for (size_t i = 2; i < out.palette.size(); ++i) {
            if (distance2(entry.first, out.palette[i]) <
                distance2(entry.first, out.palette[best])) {
                best = i;
            }
        }
        index_of[entry.first] = uint8_t(best);
    }
    out.indexes.reserve(pixels.size());
    for (const uint32_t rgb : pixels) {
        out.indexes.push_back(index_of[rgb]);
    }
    return out;
}

std::vector<uint8_t> encode_bmp(cairo_surface_t* image, Depth depth) {
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    if (depth == Depth::palette8) {
        const IndexedImage indexed = quantize(image);
        const size_t row_bytes = padded(width);
        std::vector<uint8_t> out = bmp_headers(width, height, 8, palette_entries * 4, row_bytes);
        for (int i = 0; i < palette_entries; ++i) {
            const uint32_t rgb = size_t(i) < indexed.palette.size() ? indexed.palette[i] : 0;
            put_u32(out, rgb); // blue, green, red, reserved: 0x00RRGGBB little-endian
        }
        for (int y = height - 1; y >= 0; --y) {
            const auto row = indexed.indexes.begin() + std::ptrdiff_t{width} * y;
            out.insert(out.end(), row, row + width);
            out.resize(out.size() + row_bytes - width, 0);
        }
        return out;
    }
    const std::vector<uint32_t> pixels = rgb_pixels(image);
    const size_t row_bytes = padded(size_t(width) * 3);
    std::vector<uint8_t> out = bmp_headers(width, height, 24, 0, row_bytes);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = pixels[size_t(width) * y + x];
            out.push_back(rgb & 0xFF);
            out.push_back((rgb >> 8) & 0xFF);
            out.push_back((rgb >> 16) & 0xFF);
        }
        out.resize(out.size() + row_bytes - size_t(width) * 3, 0);
    }
    return out;
}

} // namespace art
