// A host core to place gauges on and draw them from its state, for the render
// tests and a module folder's own.
#pragma once

#include "host/core/host.h"
#include "host/render/panel_image.h"

#include <gtest/gtest.h>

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
    gauge::ElementHeader& element(size_t index, const char* path) {
        return *host_.element(index, path)->element;
    }

    host::Host host_{nullptr, nullptr};
    render::PictureCache cache_;
};

} // namespace render_test
