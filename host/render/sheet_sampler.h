// The frames of a run picked for its contact sheet while it runs, without
// knowing how long it will be.
#pragma once

#include "host/render/surface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace render {

// Keeps every `stride`-th frame. With a fixed stride that is all. Otherwise
// the stride starts at 1 and doubles whenever more than `max_kept` frames
// would be kept, dropping the kept frames that are no longer on it, so the
// kept frames always span the run evenly: with max_kept 4, frames 1-4 are
// kept, at frame 5 the stride becomes 2 (2, 4 kept), at 10 it becomes 4.
class SheetSampler {
  public:
    // fixed_stride > 0 fixes the stride; 0 lets it grow.
    SheetSampler(int64_t fixed_stride, size_t max_kept);

    // Whether `frame` is to be offered to keep() (callers draw it only then).
    bool wants(int64_t frame) const { return frame % stride_ == 0; }
    // Keeps the picture of a wanted frame.
    void keep(int64_t frame, Surface picture);

    // A kept frame and its picture.
    struct Kept {
        int64_t frame;
        Surface picture;
    };
    const std::vector<Kept>& kept() const { return kept_; }
    int64_t stride() const { return stride_; }

  private:
    bool fixed_;
    size_t max_kept_;
    int64_t stride_;
    std::vector<Kept> kept_;
};

// The contact sheet of the kept frames and, when it is not among them, the
// run's last frame `last` with its picture: cells labelled "frame N" at most
// `cell_width` pixels wide (larger pictures are shrunk), in a grid about as
// wide as it is high.
Surface sheet_of(const SheetSampler& sampler, int64_t last_frame, cairo_surface_t* last_picture,
                 int cell_width);

} // namespace render
