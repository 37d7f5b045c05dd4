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
#include <vector>

namespace render {

// Decoded element pictures, kept between frames: decoding a bitmap costs far
// more than drawing it. A picture is found by where its bytes lie and kept
// with a copy of them: a module loaded again (a new build) may put other
// bytes at the same address, and those are decoded afresh.
// Each gauge's drawn image is kept too; when something it shows changes, only
// the pixels of the elements that changed are drawn again.
class PictureCache {
  public:
    // The picture, decoded on first use and again when the bytes at that
    // place changed; null for bytes that are no usable bitmap (the element is
    // then left undrawn).
    cairo_surface_t* get(std::span<const uint8_t> dib, bool transparent_black);

    // Which decoding of those bytes get() gives: a number that changes
    // whenever the picture is decoded afresh.
    uint64_t version(std::span<const uint8_t> dib, bool transparent_black);

    // What one element shows: where its bytes (those its drawing depends on,
    // of its record and of the host's state of it) end in GaugeShown::bytes,
    // and the root-bitmap pixels its drawing may touch (empty when it is not
    // drawn). A turned element (a needle) is drawn whole or not at all.
    struct ElementShown {
        size_t end = 0;
        cairo_rectangle_int_t bounds{};
        bool turned = false;
    };
    // What a gauge shows: its root-bitmap and on-screen sizes, and each element.
    struct GaugeShown {
        gauge::PixelPoint root{}, screen{};
        std::vector<uint8_t> bytes;
        std::vector<ElementShown> elements;
    };
    // A gauge's drawing as last made and what it showed then. `scaled` is the
    // image resampled to the gauge's size on screen, with a transparent
    // margin the smoothing reaches into; made only for a gauge shown at
    // another size than its root bitmap's.
    struct GaugeImage {
        GaugeShown shown;
        Surface image;
        Surface scaled;
    };
    GaugeImage& gauge_image(const gauge::GaugeHeader* header) { return gauges_[header]; }

  private:
    // A decoded picture, the bytes it was decoded from and its version.
    struct Picture {
        std::vector<uint8_t> bytes;
        Surface surface;
        uint64_t version = 0;
    };
    Picture& picture(std::span<const uint8_t> dib, bool transparent_black);

    std::map<std::tuple<const uint8_t*, size_t, bool>, Picture> pictures_;
    uint64_t decoded_ = 0; // pictures decoded so far: the next version
    std::map<const gauge::GaugeHeader*, GaugeImage> gauges_;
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

// A gauge that could not be placed: a dashed box of its panel size with its
// "module!gauge" label, at its position in its window.
void draw_placeholder(cairo_t* cr, const host::Placeholder& placeholder);

// What window `w` shows under its gauges, at the origin of `cr` in window
// coordinates: the panel-grey ground, the background bitmap scaled to the
// window, and the placeholders.
void draw_window_ground(cairo_t* cr, const host::Host& host, size_t w, PictureCache& cache);

// Window `w` at the origin of `cr`: its ground, then its gauges in panel
// order, clipped to the window.
void draw_window(cairo_t* cr, const host::Host& host, size_t w, PictureCache& cache);

// Where each window lies in the panel picture: left to right in panel order,
// 16 pixels apart; with several windows each has its title in a strip above
// it. A panel of one window is that window alone.
struct WindowPlace {
    int x = 0, y = 0;          // the window's origin in the picture
    int width = 0, height = 0; // Host::window_size
    int title_y = 0;           // the title strip's top (several windows only)
};
std::vector<WindowPlace> window_places(const host::Host& host);

// The panel picture's size in pixels (every window_places entry).
gauge::PixelPoint panel_size(const host::Host& host);

// Every window side by side (window_places) on a darker ground, each titled
// when there are several; hidden windows are drawn too, their title saying so.
Surface draw_panel(const host::Host& host, PictureCache& cache);

} // namespace render
