#include "host/render/panel_image.h"

#include "host/render/color.h"
#include "host/render/dib.h"
#include "host/render/needle.h"
#include "host/render/text_box.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

constexpr int panel_margin = 16;                // pixels of ground beyond the farthest gauge
constexpr Rgb panel_ground = {0.2, 0.21, 0.22}; // dark panel grey

// A string element's box as its record gives it.
TextBox text_box_of(const gauge::StringElement& string) {
    return {.x = string.header.position.x,
            .y = string.header.position.y,
            .width = string.box_size.x,
            .height = string.box_size.y,
            .text_color = string.text_color,
            .back_color = string.back_color,
            .highlight_color = string.highlight_color,
            .font_name = std::string_view(string.font_name,
                                          strnlen(string.font_name, sizeof string.font_name)),
            .font_weight = static_cast<int32_t>(string.font_weight),
            .text_format = string.text_format,
            .max_chars = static_cast<int32_t>(string.max_chars),
            .transparent_black = black_is_transparent(string.header.draw_flags)};
}

// The picture an element shows: its image, or the icon's selected picture.
cairo_surface_t* picture_of(const host::ElementState& state, PictureCache& cache) {
    const size_t k = state.element->kind == gauge::kind_icon ? static_cast<size_t>(state.index) : 0;
    if (k >= state.pictures.size()) {
        return nullptr;
    }
    return cache.get(state.pictures[k], black_is_transparent(state.element->draw_flags));
}

// One element of a gauge, in root-bitmap pixels.
void draw_element(cairo_t* cr, const host::Host& host, const host::ElementState& state,
                  PictureCache& cache) {
    const gauge::ElementHeader& e = *state.element;
    if (e.kind == gauge::kind_string) {
        const auto [first, last] = host.highlight(state);
        const CharRange lit[] = {{.first = first, .last = last}};
        draw_text_box(cr, text_box_of(reinterpret_cast<const gauge::StringElement&>(e)), state.text,
                      first >= 0 ? std::span(lit) : std::span<const CharRange>());
        return;
    }
    cairo_surface_t* picture = picture_of(state, cache);
    if (picture == nullptr) {
        return;
    }
    if (e.kind == gauge::kind_needle) {
        draw_needle(cr, picture, e.position, e.pivot_offset, state.angle_deg);
    } else {
        draw_bitmap(cr, picture, e.position.x, e.position.y);
    }
}

} // namespace

cairo_surface_t* PictureCache::get(std::span<const uint8_t> dib, bool transparent_black) {
    const auto key = std::make_tuple(dib.data(), dib.size(), transparent_black);
    auto it = pictures_.find(key);
    if (it == pictures_.end()) {
        Surface picture;
        try {
            picture = decode_dib(dib, transparent_black);
        } catch (const DibError&) {
            // Left undrawn; the core warns of resources it cannot read.
        }
        it = pictures_.emplace(key, std::move(picture)).first;
    }
    return it->second.get();
}

bool element_drawn(const host::ElementState& state) {
    const gauge::ElementHeader& e = *state.element;
    if ((e.draw_flags & gauge::draw_hidden) != 0 ||
        state.failure_action == gauge::failure_no_draw) {
        return false;
    }
    return !(state.failure_action == gauge::failure_zero && e.kind == gauge::kind_icon &&
             reinterpret_cast<const gauge::IconElement&>(e).switch_mode == 0);
}

void draw_gauge_elements(cairo_t* cr, const host::Host& host, size_t index, PictureCache& cache) {
    for (const host::ElementState* state : host.gauges()[index].elements) {
        if (element_drawn(*state)) {
            draw_element(cr, host, *state, cache);
        }
    }
}

// The gauge is drawn into an image of its root bitmap, which is then laid on
// the panel at its on-screen size, smoothly resampled when that differs.
void draw_gauge(cairo_t* cr, const host::Host& host, size_t index, PictureCache& cache) {
    const gauge::PixelPoint root = host.root_size(index);
    const gauge::PixelPoint screen = host.screen_size(index);
    if (root.x <= 0 || root.y <= 0 || screen.x <= 0 || screen.y <= 0) {
        return;
    }
    const Surface image = make_surface(root.x, root.y);
    draw_gauge_elements(make_context(image.get()).get(), host, index, cache);

    const host::PlacedGauge& g = host.gauges()[index];
    cairo_save(cr);
    cairo_translate(cr, g.x, g.y);
    cairo_scale(cr, double(screen.x) / root.x, double(screen.y) / root.y);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), screen.x == root.x && screen.y == root.y
                                                       ? CAIRO_FILTER_NEAREST
                                                       : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

gauge::PixelPoint panel_size(const host::Host& host) {
    gauge::PixelPoint size{0, 0};
    for (size_t i = 0; i < host.gauges().size(); ++i) {
        const host::PlacedGauge& g = host.gauges()[i];
        const gauge::PixelPoint screen = host.screen_size(i);
        if (screen.x <= 0 || screen.y <= 0) {
            continue; // killed: nothing to draw
        }
        size.x = std::max(size.x, g.x + screen.x);
        size.y = std::max(size.y, g.y + screen.y);
    }
    return {size.x + panel_margin, size.y + panel_margin};
}

Surface draw_panel(const host::Host& host, PictureCache& cache) {
    const gauge::PixelPoint size = panel_size(host);
    Surface panel = make_surface(size.x, size.y);
    const Context cr = make_context(panel.get());
    cairo_set_source_rgb(cr.get(), panel_ground.red, panel_ground.green, panel_ground.blue);
    cairo_paint(cr.get());
    for (size_t i = 0; i < host.gauges().size(); ++i) {
        draw_gauge(cr.get(), host, i, cache);
    }
    return panel;
}

} // namespace render
