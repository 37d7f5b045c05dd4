#include "host/render/panel_image.h"

#include "host/render/color.h"
#include "host/render/dib.h"
#include "host/render/needle.h"
#include "host/render/text_box.h"

#include "host/core/ansi_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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

// The root-bitmap pixels an element's drawing may touch, within the root
// bitmap (`root` pixels); empty when it is not drawn.
cairo_rectangle_int_t element_bounds(const host::ElementState& state, gauge::PixelPoint root,
                                     PictureCache& cache) {
    if (!element_drawn(state)) {
        return {};
    }
    const gauge::ElementHeader& e = *state.element;
    cairo_rectangle_int_t bounds{};
    if (e.kind == gauge::kind_string) {
        const auto& string = reinterpret_cast<const gauge::StringElement&>(e);
        bounds = {e.position.x, e.position.y, string.box_size.x, string.box_size.y};
    } else if (cairo_surface_t* picture = picture_of(state, cache)) {
        const gauge::PixelPoint size = {cairo_image_surface_get_width(picture),
                                        cairo_image_surface_get_height(picture)};
        bounds = e.kind == gauge::kind_needle
                     ? needle_bounds(size, e.position, e.pivot_offset, state.angle_deg)
                     : cairo_rectangle_int_t{e.position.x, e.position.y, size.x, size.y};
    }
    const int64_t left = std::max<int64_t>(bounds.x, 0), top = std::max<int64_t>(bounds.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{bounds.x} + bounds.width, root.x);
    const int64_t bottom = std::min<int64_t>(int64_t{bounds.y} + bounds.height, root.y);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {int(left), int(top), int(right - left), int(bottom - top)};
}

// What gauge `index` shows: its sizes, and for each element what of its
// record is drawn (place, pivot, flags; a string's box, colours, font and
// format) and what the host shows of it (drawn or not, picture, where its
// bitmaps lie, angle, text, highlight), with its bounds. Equal bytes draw
// the same pixels.
PictureCache::GaugeShown what_gauge_shows(const host::Host& host, size_t index,
                                          PictureCache& cache) {
    PictureCache::GaugeShown shown{.root = host.root_size(index),
                                   .screen = host.screen_size(index),
                                   .bytes = {},
                                   .elements = {}};
    std::vector<uint8_t>& bytes = shown.bytes;
    for (const host::ElementState* state : host.gauges()[index].elements) {
        const gauge::ElementHeader& e = *state->element;
        append_bytes(bytes, &e);
        append_bytes(bytes, e.kind);
        append_bytes(bytes, e.position);
        append_bytes(bytes, e.pivot_offset);
        append_bytes(bytes, e.draw_flags);
        append_bytes(bytes, element_drawn(*state));
        append_bytes(bytes, state->index);
        append_bytes(bytes, state->angle_deg);
        for (const std::span<const uint8_t> picture : state->pictures) {
            append_bytes(bytes, cache.version(picture, black_is_transparent(e.draw_flags)));
        }
        if (e.kind == gauge::kind_string) {
            const auto& string = reinterpret_cast<const gauge::StringElement&>(e);
            append_bytes(bytes, string.box_size);
            append_bytes(bytes, string.text_color);
            append_bytes(bytes, string.back_color);
            append_bytes(bytes, string.highlight_color);
            append_bytes(bytes, string.font_name);
            append_bytes(bytes, string.font_weight);
            append_bytes(bytes, string.text_format);
            append_bytes(bytes, string.max_chars);
            append_bytes(bytes, host.highlight(*state));
            append_bytes(bytes, state->text.size());
            bytes.insert(bytes.end(), state->text.begin(), state->text.end());
        }
        shown.elements.push_back({.end = bytes.size(),
                                  .bounds = element_bounds(*state, shown.root, cache),
                                  .turned = e.kind == gauge::kind_needle});
    }
    return shown;
}

// Releases a cairo region.
struct RegionRelease {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using Region = std::unique_ptr<cairo_region_t, RegionRelease>;

// The root-bitmap pixels of `kept` to draw again for what the gauge shows
// `now`: all of them for a new image, or when its size or element count
// changed; else where each element whose bytes changed was and is. How cairo
// resamples a turned element depends on the area drawn, so a turned element
// that reaches into the region widens it to its whole bounds (and the panel
// drawn bit by bit stays the one drawn afresh).
Region changed_pixels(const PictureCache::GaugeImage& kept, const PictureCache::GaugeShown& now) {
    Region region(cairo_region_create());
    const PictureCache::GaugeShown& was = kept.shown;
    if (!kept.image || was.root.x != now.root.x || was.root.y != now.root.y ||
        was.elements.size() != now.elements.size()) {
        const cairo_rectangle_int_t all{0, 0, now.root.x, now.root.y};
        cairo_region_union_rectangle(region.get(), &all);
        return region;
    }
    const auto element_bytes = [](const PictureCache::GaugeShown& shown, size_t i) {
        const size_t start = i == 0 ? 0 : shown.elements[i - 1].end;
        return std::span(shown.bytes).subspan(start, shown.elements[i].end - start);
    };
    for (size_t i = 0; i < now.elements.size(); ++i) {
        if (!std::ranges::equal(element_bytes(was, i), element_bytes(now, i))) {
            cairo_region_union_rectangle(region.get(), &was.elements[i].bounds);
            cairo_region_union_rectangle(region.get(), &now.elements[i].bounds);
        }
    }
    for (bool widened = true; widened;) {
        widened = false;
        for (const PictureCache::ElementShown& element : now.elements) {
            if (element.turned && cairo_region_contains_rectangle(region.get(), &element.bounds) ==
                                      CAIRO_REGION_OVERLAP_PART) {
                cairo_region_union_rectangle(region.get(), &element.bounds);
                widened = true;
            }
        }
    }
    return region;
}

// Clips `cr` to `region`.
void clip_to(cairo_t* cr, const cairo_region_t* region) {
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
}

// Gauge `index`'s drawn elements that reach into `region` (every one when it
// is null), in tree order.
void draw_elements(cairo_t* cr, const host::Host& host, size_t index, PictureCache& cache,
                   const PictureCache::GaugeShown* shown, const cairo_region_t* region) {
    const std::vector<host::ElementState*>& elements = host.gauges()[index].elements;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (element_drawn(*elements[i]) &&
            (region == nullptr ||
             cairo_region_contains_rectangle(region, &shown->elements[i].bounds) !=
                 CAIRO_REGION_OVERLAP_OUT)) {
            draw_element(cr, host, *elements[i], cache);
        }
    }
}

// How far past a gauge's on-screen edges its resampled image may reach, in
// screen pixels: the smoothing blends in less than a root pixel beyond the
// edge, which is at most ceil(scale) screen pixels; two more for rounding.
gauge::PixelPoint scaled_margin(gauge::PixelPoint root, gauge::PixelPoint screen) {
    return {int32_t(std::ceil(double(screen.x) / root.x)) + 2,
            int32_t(std::ceil(double(screen.y) / root.y)) + 2};
}

} // namespace

PictureCache::Picture& PictureCache::picture(std::span<const uint8_t> dib, bool transparent_black) {
    Picture& kept = pictures_[std::make_tuple(dib.data(), dib.size(), transparent_black)];
    if (kept.version == 0 || !std::ranges::equal(kept.bytes, dib)) {
        kept.bytes.assign(dib.begin(), dib.end());
        kept.surface.reset();
        kept.version = ++decoded_;
        try {
            kept.surface = decode_dib(dib, transparent_black);
        } catch (const DibError&) {
            // Left undrawn; the core warns of resources it cannot read.
        }
    }
    return kept;
}

cairo_surface_t* PictureCache::get(std::span<const uint8_t> dib, bool transparent_black) {
    return picture(dib, transparent_black).surface.get();
}

uint64_t PictureCache::version(std::span<const uint8_t> dib, bool transparent_black) {
    return picture(dib, transparent_black).version;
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
    draw_elements(cr, host, index, cache, nullptr, nullptr);
}

// The gauge's image of its root bitmap is kept between frames: what changed
// since the last frame is drawn again on it (changed_pixels), the rest stays.
// A gauge shown at another size keeps its image resampled to that size too,
// made again whenever the image changes. The one shown is then laid on the
// panel pixel for pixel.
void draw_gauge(cairo_t* cr, const host::Host& host, size_t index, PictureCache& cache) {
    const gauge::PixelPoint root = host.root_size(index);
    const gauge::PixelPoint screen = host.screen_size(index);
    if (root.x <= 0 || root.y <= 0 || screen.x <= 0 || screen.y <= 0) {
        return;
    }
    const host::PlacedGauge& g = host.gauges()[index];
    PictureCache::GaugeImage& kept = cache.gauge_image(g.header);
    PictureCache::GaugeShown now = what_gauge_shows(host, index, cache);
    const Region changed = changed_pixels(kept, now);
    const bool new_image =
        !kept.image || kept.shown.root.x != root.x || kept.shown.root.y != root.y;
    const bool rescale = new_image || kept.shown.screen.x != screen.x ||
                         kept.shown.screen.y != screen.y || !cairo_region_is_empty(changed.get());
    if (new_image) {
        kept.image = make_surface(root.x, root.y);
    }
    if (!cairo_region_is_empty(changed.get())) {
        const Context image = make_context(kept.image.get());
        clip_to(image.get(), changed.get());
        cairo_set_operator(image.get(), CAIRO_OPERATOR_CLEAR);
        cairo_paint(image.get());
        cairo_set_operator(image.get(), CAIRO_OPERATOR_OVER);
        draw_elements(image.get(), host, index, cache, &now, changed.get());
    }
    kept.shown = std::move(now);

    const bool same_size = screen.x == root.x && screen.y == root.y;
    const gauge::PixelPoint margin =
        same_size ? gauge::PixelPoint{0, 0} : scaled_margin(root, screen);
    if (same_size) {
        kept.scaled.reset();
    } else if (rescale) {
        // Resampled whole: how cairo resamples depends on the area drawn.
        kept.scaled = make_surface(screen.x + 2 * margin.x, screen.y + 2 * margin.y);
        const Context scaled = make_context(kept.scaled.get());
        cairo_translate(scaled.get(), margin.x, margin.y);
        cairo_scale(scaled.get(), double(screen.x) / root.x, double(screen.y) / root.y);
        cairo_set_source_surface(scaled.get(), kept.image.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(scaled.get()), CAIRO_FILTER_GOOD);
        cairo_paint(scaled.get());
    }
    cairo_save(cr);
    cairo_set_source_surface(cr, same_size ? kept.image.get() : kept.scaled.get(), g.x - margin.x,
                             g.y - margin.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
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
