// The host core's placed gauges drawn as the pilot sees them: each gauge's
// elements in tree order at its root-bitmap size, scaled to its size on
// screen at its panel position, and the whole panel on its ground.
#pragma once

#include "host/core/host.h"
#include "host/render/surface.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>

namespace render {

// Decoded element pictures, kept between frames: decoding a bitmap costs far
// more than drawing it, and a picture's bytes live as long as its module.
class PictureCache {
  public:
    // The picture, decoded on first use; null for bytes that are no usable
    // bitmap (the element is then left undrawn).
    cairo_surface_t* get(std::span<const uint8_t> dib, bool transparent_black);

  private:
    std::map<std::tuple<const uint8_t*, size_t, bool>, Surface> pictures_;
};

// Whether an element is drawn this frame. Not drawn: a hidden element (its
// children are drawn all the same), an element whose failure action is 3,
// and an icon that only shows or hides (switch_mode 0) under failure action
// 2, whose "zero" is to be off. A string under action 2 is drawn: its box
// with no text, as the core blanks it.
bool element_drawn(const host::ElementState& state);

// Draws gauge `index` at its root-bitmap size with its top-left corner at the
// origin of `cr`: every drawn element in tree order, bitmaps with their
// transparency, needles at their angle, strings with their highlight.
void draw_gauge_elements(cairo_t* cr, const host::Host& host, size_t index, PictureCache& cache);

// Draws gauge `index` at its panel position, scaled to its size on screen.
// A killed gauge draws nothing.
void draw_gauge(cairo_t* cr, const host::Host& host, size_t index, PictureCache& cache);

// The panel's size in pixels: from the panel origin to the far edges of
// every gauge, and a margin beyond.
gauge::PixelPoint panel_size(const host::Host& host);

// Every gauge in panel order on a dark panel-grey ground of panel_size().
Surface draw_panel(const host::Host& host, PictureCache& cache);

} // namespace render
