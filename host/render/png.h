// Images out: PNG files and bytes, and contact sheets that lay many frames
// side by side for a person to look at.
#pragma once

#include "host/render/surface.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace render {

// The image as PNG bytes. Throws std::runtime_error if cairo cannot encode it.
std::vector<uint8_t> encode_png(cairo_surface_t* image);

// Writes the image as a PNG file. Throws std::runtime_error on failure.
void write_png(cairo_surface_t* image, const std::string& path);

// One picture of a contact sheet and the caption under it ("frame 12").
struct SheetCell {
    cairo_surface_t* image;
    std::string label;
};

// A grid of `columns` cells, row by row, on a mid-grey ground so black and
// transparent parts stay visible; each image enlarged `scale` times without
// smoothing, its label below it. Cells are as large as the largest image.
Surface contact_sheet(std::span<const SheetCell> cells, int columns, int scale);

} // namespace render
