// The pictures a run writes: the panel at the end of the script (--png),
// numbered frames while it runs (--png-every), and a contact sheet of the
// run (--sheet).
#pragma once

#include "host/core/host.h"
#include "host/render/panel_image.h"
#include "host/render/sheet_sampler.h"

#include <optional>
#include <string>

namespace cli {

// What to write; empty paths and 0 strides write nothing.
struct ImageOptions {
    std::string png;
    int every = 0; // with every_dir: every N frames, DIR/frame-000123.png
    std::string every_dir;
    std::string sheet;
    int sheet_every = 0; // 0: as many frames as fit a sheet, spread over the run
};

// Draws the panel from the host's frame observer while it is alive.
class PanelImages {
  public:
    PanelImages(host::Host& host, const ImageOptions& options);
    ~PanelImages();
    PanelImages(const PanelImages&) = delete;
    PanelImages& operator=(const PanelImages&) = delete;

    // Writes the pictures of the end of the run; false with the first error
    // of the run or of these writes.
    bool finish(std::string& error);

  private:
    void on_frame(int64_t frame);

    host::Host& host_;
    ImageOptions options_;
    render::PictureCache cache_;
    std::optional<render::SheetSampler> sampler_;
    std::string error_; // the first write that failed
};

} // namespace cli
