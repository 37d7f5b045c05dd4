// A host core to place gauges on and draw them from its state, for the render
// tests and a module folder's own.
#pragma once

#include "host/core/host.h"
#include "host/render/panel_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace render_test {

class PanelImageTest : public ::testing::Test {
  protected:
    // Places a gauge; w and h 0 take the gauge's default size.
    size_t place(const char* module, const char* gauge, int x, int y, int w = 0, int h = 0) {
        std::string error;
        EXPECT_TRUE(host_.place(module, gauge, x, y, w, h, error)) << error;
        return host_.gauges().size() - 1;
    }
    // Gauge `index` at its root-bitmap size.
    render::Surface draw(size_t index) {
        const gauge::PixelPoint size = host_.root_size(index);
        render::Surface image = render::make_surface(size.x, size.y);
        render::draw_gauge_elements(render::make_context(image.get()).get(), host_, index, cache_);
        return image;
    }
    // Whether the panel drawn with the images kept from earlier frames is,
    // byte for byte, the panel drawn afresh.
    bool kept_panel_is_fresh() {
        const render::Surface kept = render::draw_panel(host_, cache_);
        render::PictureCache fresh_cache;
        const render::Surface fresh = render::draw_panel(host_, fresh_cache);
        cairo_surface_flush(kept.get());
        cairo_surface_flush(fresh.get());
        const size_t bytes = size_t(cairo_image_surface_get_stride(kept.get())) *
                             size_t(cairo_image_surface_get_height(kept.get()));
        return std::memcmp(cairo_image_surface_get_data(kept.get()),
                           cairo_image_surface_get_data(fresh.get()), bytes) == 0;
    }
    gauge::ElementHeader& element(size_t index, const char* path) {
        return *host_.element(index, path)->element;
    }

    host::Host host_{nullptr, nullptr};
    render::PictureCache cache_;
};

} // namespace render_test
