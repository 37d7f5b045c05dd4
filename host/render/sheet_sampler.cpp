/*
 * Picks frames of a run by a stride and turns them into one contact sheet. Pictures are stored as
 * they arrive, and a growing stride prunes the store whenever it exceeds its limit. The sheet step
 * works on shrunken copies, adds the last frame if needed and chooses the column count.
 */
#include "host/render/sheet_sampler.h"

#include "host/render/png.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace render {

namespace {

// The picture shrunk to at most `width` pixels wide, smoothly; smaller
// pictures are copied as they are.
Surface fit_width(cairo_surface_t* picture, int width) {
    const int w = cairo_image_surface_get_width(picture);
    const int h = cairo_image_surface_get_height(picture);
    const double scale = w > width ? double(width) / w : 1.0;
    // A very flat picture could round to 0: 2000 x 4 at width 200 gives height 0.4, held at 1.
    Surface cell = make_surface(std::max(1, int(std::lround(w * scale))),
                                std::max(1, int(std::lround(h * scale))));
    const Context cr = make_context(cell.get());
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_surface(cr.get(), picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_paint(cr.get());
    return cell;
}

} // namespace

// The stride starts at 1 or more because wants() divides by it.
SheetSampler::SheetSampler(int64_t fixed_stride, size_t max_kept)
    : fixed_(fixed_stride > 0), max_kept_(std::max<size_t>(max_kept, 1)),
      stride_(fixed_stride > 0 ? fixed_stride : 1) {}

void SheetSampler::keep(int64_t frame, Surface picture) {
    kept_.push_back({frame, std::move(picture)});
    while (!fixed_ && kept_.size() > max_kept_) {
        stride_ *= 2;
        // The frame just added can go too: with max_kept 4, frame 5 is dropped along with 1 and 3.
        std::erase_if(kept_, [this](const Kept& k) { return k.frame % stride_ != 0; });
    }
}

Surface sheet_of(const SheetSampler& sampler, int64_t last_frame, cairo_surface_t* last_picture,
                 int cell_width) {
    std::vector<Surface> pictures;
    std::vector<std::string> labels;
    for (const SheetSampler::Kept& k : sampler.kept()) {
        pictures.push_back(fit_width(k.picture.get(), cell_width));
        labels.push_back("frame " + std::to_string(k.frame));
    }
    // Comparing only the newest entry relies on frames being kept in ascending order. With nothing
    // kept, this adds the picture that pictures[0] needs below.
    if (sampler.kept().empty() || sampler.kept().back().frame != last_frame) {
        pictures.push_back(fit_width(last_picture, cell_width));
        labels.push_back("frame " + std::to_string(last_frame));
    }
    std::vector<SheetCell> cells;
    for (size_t i = 0; i < pictures.size(); ++i) {
        cells.push_back({pictures[i].get(), labels[i]});
    }
    // Columns that make the grid about square: n cells of w x h in c columns
    // take c * w by n / c * h.
    const double w = cairo_image_surface_get_width(pictures[0].get());
    const double h = cairo_image_surface_get_height(pictures[0].get());
    // 12 cells of 400 x 300 give sqrt(12 * 300 / 400) = 3 columns and 4 rows, 1200 by 1200 before
    // gaps and captions.
    const int columns =
        std::clamp(int(std::ceil(std::sqrt(cells.size() * h / w))), 1, int(cells.size()));
    return contact_sheet(cells, columns, 1);
}

} // namespace render
