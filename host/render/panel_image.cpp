#include "host/render/panel_image.h"

#include "host/render/color.h"
#include "host/render/dib.h"
#include "host/render/needle.h"
#include "host/render/text_box.h"

#include "host/core/ansi_text.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

constexpr Rgb panel_ground = {0.2, 0.21, 0.22};   // dark panel grey
constexpr Rgb between_windows = {0.1, 0.1, 0.11}; // behind and between the windows
constexpr Rgb title_color = {0.78, 0.8, 0.82};    // window titles
constexpr Rgb placeholder_fill = {0.11, 0.13, 0.15};
constexpr Rgb placeholder_line = {0.45, 0.5, 0.55};
constexpr int window_gap = 16;   // pixels between windows side by side
constexpr int title_height = 22; // the title strip above each window
const char* const label_font = "DejaVu Sans";

void set_source(cairo_t* cr, Rgb color) {
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
}

// The font size, from `size` down to 6 points in half points, at which
// `text` (the panel's bytes, shown by display_text) is no wider than `width`.
double fitting_size(cairo_t* cr, const std::string& text, double width, double size) {
    cairo_select_font_face(cr, label_font, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const std::string shown = host::display_text(text);
    for (;; size -= 0.5) {
        cairo_set_font_size(cr, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, shown.c_str(), &extents);
        if (extents.x_advance <= width || size <= 6.0) {
            return size;
        }
    }
}

// `text` centred on (cx, y baseline) at `size` points (fitting_size).
void draw_label(cairo_t* cr, const std::string& text, double cx, double y, double size) {
    cairo_select_font_face(cr, label_font, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    const std::string shown = host::display_text(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, shown.c_str(), &extents);
    cairo_move_to(cr, cx - extents.x_advance / 2, y);
    cairo_show_text(cr, shown.c_str());
}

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

// Appends the bytes of `value` to `out`.
template <typename T> void append_bytes(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Everything gauge `index`'s drawing depends on, as bytes: its root and
// screen size, and for each element what of its record is drawn (place,
// pivot, flags; a string's box, colours, font and format) and what the host
// shows of it (drawn or not, picture, where its bitmaps lie, angle, text,
// highlight). Two equal results draw the same pixels.
std::vector<uint8_t> what_gauge_shows(const host::Host& host, size_t index) {
    std::vector<uint8_t> shown;
    append_bytes(shown, host.root_size(index));
    append_bytes(shown, host.screen_size(index));
    for (const host::ElementState* state : host.gauges()[index].elements) {
        const gauge::ElementHeader& e = *state->element;
        append_bytes(shown, &e);
        append_bytes(shown, e.kind);
        append_bytes(shown, e.position);
        append_bytes(shown, e.pivot_offset);
        append_bytes(shown, e.draw_flags);
        append_bytes(shown, element_drawn(*state));
        append_bytes(shown, state->index);
        append_bytes(shown, state->angle_deg);
        for (const std::span<const uint8_t> picture : state->pictures) {
            append_bytes(shown, picture.data());
        }
        if (e.kind == gauge::kind_string) {
            const auto& string = reinterpret_cast<const gauge::StringElement&>(e);
            append_bytes(shown, string.box_size);
            append_bytes(shown, string.text_color);
            append_bytes(shown, string.back_color);
            append_bytes(shown, string.highlight_color);
            append_bytes(shown, string.font_name);
            append_bytes(shown, string.font_weight);
            append_bytes(shown, string.text_format);
            append_bytes(shown, string.max_chars);
            append_bytes(shown, host.highlight(*state));
            append_bytes(shown, state->text.size());
            shown.insert(shown.end(), state->text.begin(), state->text.end());
        }
    }
    return shown;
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

// The gauge is drawn into an image of its root bitmap (or the one drawn in an
// earlier frame is taken, when the gauge shows the same), which is then laid
// on the panel at its on-screen size, smoothly resampled when that differs.
void draw_gauge(cairo_t* cr, const host::Host& host, size_t index, PictureCache& cache) {
    const gauge::PixelPoint root = host.root_size(index);
    const gauge::PixelPoint screen = host.screen_size(index);
    if (root.x <= 0 || root.y <= 0 || screen.x <= 0 || screen.y <= 0) {
        return;
    }
    const host::PlacedGauge& g = host.gauges()[index];
    PictureCache::GaugeImage& kept = cache.gauge_image(g.header);
    std::vector<uint8_t> shown = what_gauge_shows(host, index);
    if (!kept.image || shown != kept.shown) {
        kept.image = make_surface(root.x, root.y);
        draw_gauge_elements(make_context(kept.image.get()).get(), host, index, cache);
        kept.shown = std::move(shown);
    }
    cairo_surface_t* image = kept.image.get();

    cairo_save(cr);
    cairo_translate(cr, g.x, g.y);
    cairo_scale(cr, double(screen.x) / root.x, double(screen.y) / root.y);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), screen.x == root.x && screen.y == root.y
                                                       ? CAIRO_FILTER_NEAREST
                                                       : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void draw_placeholder(cairo_t* cr, const host::Placeholder& p) {
    if (p.width <= 0 || p.height <= 0) {
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    cairo_clip(cr);
    set_source(cr, placeholder_fill);
    cairo_paint(cr);
    const double dashes[] = {4.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, p.x + 0.5, p.y + 0.5, p.width - 1.0, p.height - 1.0);
    set_source(cr, placeholder_line);
    cairo_stroke(cr);
    // One line when it fits at 8 points or more, else module and gauge on
    // a line each.
    const double largest = std::clamp(p.height / 4.0, 6.0, 11.0), width = p.width - 4.0;
    std::vector<std::string> lines{p.label};
    if (const size_t bang = p.label.find('!');
        fitting_size(cr, p.label, width, largest) < 8.0 && bang != std::string::npos) {
        lines = {p.label.substr(0, bang + 1), p.label.substr(bang + 1)};
    }
    double size = largest;
    for (const std::string& line : lines) {
        size = std::min(size, fitting_size(cr, line, width, largest));
    }
    const double step = size * 1.25;
    double y = p.y + p.height / 2.0 - step * (lines.size() - 1) / 2.0 + size * 0.35;
    for (const std::string& line : lines) {
        draw_label(cr, line, p.x + p.width / 2.0, y, size);
        y += step;
    }
    cairo_restore(cr);
}

void draw_window_ground(cairo_t* cr, const host::Host& host, size_t w, PictureCache& cache) {
    const gauge::PixelPoint size = host.window_size(w);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, size.x, size.y);
    cairo_clip(cr);
    set_source(cr, panel_ground);
    cairo_paint(cr);
    const host::PanelWindow* window = w < host.windows().size() ? &host.windows()[w] : nullptr;
    if (window != nullptr && window->background_bmp && window->background_width > 0) {
        if (cairo_surface_t* bitmap = cache.get(*window->background_bmp, false)) {
            cairo_save(cr);
            cairo_scale(cr, double(size.x) / window->background_width,
                        double(size.y) / window->background_height);
            cairo_set_source_surface(cr, bitmap, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD); // no faded edges
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    for (const host::Placeholder& p : host.placeholders()) {
        if (p.window == w && p.drawn) {
            draw_placeholder(cr, p);
        }
    }
    cairo_restore(cr);
}

void draw_window(cairo_t* cr, const host::Host& host, size_t w, PictureCache& cache) {
    const gauge::PixelPoint size = host.window_size(w);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, size.x, size.y);
    cairo_clip(cr);
    draw_window_ground(cr, host, w, cache);
    for (size_t i = 0; i < host.gauges().size(); ++i) {
        if (host.gauges()[i].window == w) {
            draw_gauge(cr, host, i, cache);
        }
    }
    cairo_restore(cr);
}

std::vector<WindowPlace> window_places(const host::Host& host) {
    const size_t count = host.window_count();
    const int top = count > 1 ? title_height : 0;
    std::vector<WindowPlace> places;
    int x = 0;
    for (size_t w = 0; w < count; ++w) {
        const gauge::PixelPoint size = host.window_size(w);
        places.push_back({.x = x, .y = top, .width = size.x, .height = size.y, .title_y = 0});
        x += size.x + window_gap;
    }
    return places;
}

gauge::PixelPoint panel_size(const host::Host& host) {
    gauge::PixelPoint size{0, 0};
    for (const WindowPlace& place : window_places(host)) {
        size.x = std::max(size.x, place.x + place.width);
        size.y = std::max(size.y, place.y + place.height);
    }
    return size;
}

Surface draw_panel(const host::Host& host, PictureCache& cache) {
    const gauge::PixelPoint size = panel_size(host);
    Surface panel = make_surface(std::max(size.x, 1), std::max(size.y, 1));
    const Context cr = make_context(panel.get());
    const std::vector<WindowPlace> places = window_places(host);
    // The darker ground only where no window lies: each window paints its
    // own ground, opaque, over its whole area.
    cairo_save(cr.get());
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr.get(), 0, 0, size.x, size.y);
    for (const WindowPlace& place : places) {
        cairo_rectangle(cr.get(), place.x, place.y, place.width, place.height);
    }
    set_source(cr.get(), between_windows);
    cairo_fill(cr.get());
    cairo_restore(cr.get());
    for (size_t w = 0; w < places.size(); ++w) {
        const WindowPlace& place = places[w];
        if (places.size() > 1 && w < host.windows().size()) {
            const host::PanelWindow& window = host.windows()[w];
            cairo_save(cr.get());
            cairo_rectangle(cr.get(), place.x, place.title_y, place.width, title_height);
            cairo_clip(cr.get());
            set_source(cr.get(), title_color);
            const std::string title = window.title + (window.visible ? "" : " (hidden)");
            draw_label(cr.get(), title, place.x + place.width / 2.0,
                       place.title_y + title_height - 7.0,
                       fitting_size(cr.get(), title, place.width - 4.0, 12.0));
            cairo_restore(cr.get());
        }
        cairo_save(cr.get());
        cairo_translate(cr.get(), place.x, place.y);
        draw_window(cr.get(), host, w, cache);
        cairo_restore(cr.get());
    }
    return panel;
}

} // namespace render
