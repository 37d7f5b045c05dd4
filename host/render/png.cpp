/*
 * Turns cairo images into PNG bytes or files and lays images out in captioned grids. Writing a
 * file goes through the in-memory encoder, whose callback collects cairo's output piece by piece.
 * A grid takes two passes: a throwaway 1x1 context measures the captions to fix one cell size,
 * then the sheet is allocated and painted. Both passes set the same caption font, so the measured
 * widths hold for the drawn text.
 */
#include "host/render/png.h"

#include "host/render/fonts.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace render {

namespace {

constexpr int sheet_gap = 8;      // pixels around and between cells
constexpr int label_height = 16;  // caption line under each image
constexpr double label_size = 11; // caption font size

// Appends cairo's PNG output to a byte vector.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Captions are DejaVu Sans at the label size.
void set_label_font(cairo_t* cr) {
    cairo_set_font_face(cr, resolve_font("DejaVu Sans", 400).face);
    cairo_set_font_size(cr, label_size);
}

// Measures with the font currently set on `cr`, so set_label_font must have run on that context
// first.
double label_width(cairo_t* cr, const std::string& label) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.c_str(), &extents);
    return extents.x_advance;
}

} // namespace

std::vector<uint8_t> encode_png(cairo_surface_t* image) {
    std::vector<uint8_t> bytes;
    const cairo_status_t status = cairo_surface_write_to_png_stream(image, append_bytes, &bytes);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("png: ") + cairo_status_to_string(status));
    }
    return bytes;
}

void write_png(cairo_surface_t* image, const std::string& path) {
    // Encoding finishes before the file is opened, so an encoding failure leaves an existing file
    // untouched.
    const std::vector<uint8_t> bytes = encode_png(image);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open or write stays in the stream's state, so this one test catches those too.
    if (!file.flush()) {
        throw std::runtime_error("png: cannot write " + path);
    }
}

Surface contact_sheet(std::span<const SheetCell> cells, int columns, int scale) {
    columns = std::max(columns, 1);
    scale = std::max(scale, 1);
    // Cells fit the largest image and the longest label.
    const Surface scratch = make_surface(1, 1);
    const Context measure = make_context(scratch.get());
    set_label_font(measure.get());
    int cell_width = 1;
    int cell_height = 1;
    for (const SheetCell& cell : cells) {
        cell_width =
            std::max({cell_width, cairo_image_surface_get_width(cell.image) * scale,
                      static_cast<int>(std::ceil(label_width(measure.get(), cell.label)))});
        cell_height = std::max(cell_height, cairo_image_surface_get_height(cell.image) * scale);
    }
    const int count = static_cast<int>(cells.size());
    // Fewer cells than columns narrow the sheet: 2 cells in 4 columns use 2. No cells still give a
    // one-cell grey sheet.
    const int used_columns = std::clamp(count, 1, columns);
    // Rounds up: 5 cells in 3 columns give (5 + 2) / 3 = 2 rows.
    const int rows = std::max((count + columns - 1) / columns, 1);
    const int pitch_x = cell_width + sheet_gap;
    const int pitch_y = cell_height + label_height + sheet_gap;
    Surface sheet = make_surface(sheet_gap + used_columns * pitch_x, sheet_gap + rows * pitch_y);
    const Context cr = make_context(sheet.get());
    cairo_set_source_rgb(cr.get(), 0.5, 0.5, 0.5);
    cairo_paint(cr.get());
    set_label_font(cr.get());
    for (int i = 0; i < count; ++i) {
        const int left = sheet_gap + i % columns * pitch_x;
        const int top = sheet_gap + i / columns * pitch_y;
        cairo_save(cr.get());
        cairo_translate(cr.get(), left, top);
        cairo_scale(cr.get(), scale, scale);
        cairo_set_source_surface(cr.get(), cells[i].image, 0, 0);
        // The filter belongs to the source pattern, so it must be set after the source.
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
        cairo_paint(cr.get());
        cairo_restore(cr.get());

        const std::string& label = cells[i].label;
        // Centred in the cell, the baseline 13 pixels below the image area, which leaves 3 of the
        // strip's 16 for descenders.
        cairo_move_to(cr.get(), left + (cell_width - label_width(cr.get(), label)) / 2,
                      top + cell_height + label_size + 2);
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_show_text(cr.get(), label.c_str());
    }
    return sheet;
}

} // namespace render
